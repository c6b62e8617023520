// The values of a Word template's placeholders and the rows of its action table.
#pragma once

#include "common/report_summary.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

struct TemplateFields {
    QHash<QString, QStringList> values;     // placeholder name (no braces) to its lines
    QList<SummaryAction> actions;           // one action-table row each
};
