// The fixed regular expressions that find mail addresses, bank, card, social-security and
// telephone numbers and street addresses in a text.
#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>

struct MaskPattern {
    QRegularExpression regex;       // Unicode properties on, case-sensitive
    QString category;               // category word of every match
};

// The seven rows in the order they are applied (built once, then only read).
const QList<MaskPattern>& maskPatterns();
