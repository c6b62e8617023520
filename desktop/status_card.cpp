// Layout and status of a dashboard status card.
#include "desktop/status_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QVBoxLayout>

// Shows a titled status with a painted icon and a coloured dot. The icon and the two texts sit in
// a layout, while the dot floats above it and is moved at each resize. The constructor ends in
// setStatus, which later calls use too to change the texts and the colour together.
StatusCard::StatusCard(CardKind kind, const QString& title, QWidget* parent)
    : QFrame(parent)
{
    titleLabel = new QLabel(title, this);
    hintLabel = new QLabel(this);
    dot = new QLabel(QStringLiteral("●"), this);
    setObjectName(QStringLiteral("card"));
    titleLabel->setObjectName(QStringLiteral("statusTitle"));
    hintLabel->setObjectName(QStringLiteral("hint"));
    titleLabel->setWordWrap(true);
    hintLabel->setWordWrap(true);
    titleLabel->setTextFormat(Qt::PlainText);   // may carry a model name from the settings
    hintLabel->setTextFormat(Qt::PlainText);
    dot->setFixedSize(34, 34);
    dot->setAlignment(Qt::AlignCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(titleLabel);
    texts->addWidget(hintLabel);

    auto* layout = new QHBoxLayout(this);
    // The right margin of 50 keeps the texts clear of the dot, which is 34 wide and starts 40 from
    // the right edge, so it ends 6 before it.
    layout->setContentsMargins(16, 14, 50, 14);
    layout->setSpacing(14);
    layout->addWidget(new CardIcon(kind, this), 0, Qt::AlignTop);
    layout->addLayout(texts, 1);

    setStatus(StatusLevel::Idle, title, QString());
}

void StatusCard::setStatus(StatusLevel level, const QString& title, const QString& text)
{
    titleLabel->setText(title);
    hintLabel->setText(text);
    dot->setStyleSheet(QStringLiteral("color: %1; font-size: 26pt;").arg(statusLevelColor(level)));
    dot->raise();
}

void StatusCard::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    dot->move(width() - 40, 6);
}
