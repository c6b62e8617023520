// A dashboard panel with a painted icon, a title, a hint line and a coloured status dot.
#pragma once

#include "desktop/card_icon.h"
#include "desktop/status_level.h"

#include <QFrame>

class QLabel;

class StatusCard final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StatusCard)
public:
    // The card starts at the Idle level with an empty hint.
    StatusCard(CardKind kind, const QString& title, QWidget* parent);

    void setStatus(StatusLevel level, const QString& title, const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* titleLabel = nullptr;
    QLabel* hintLabel = nullptr;
    QLabel* dot = nullptr;      // in no layout: kept at the top right
};
