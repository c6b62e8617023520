// Layout of a dashboard card.
#include "desktop/card.h"

#include <QLabel>
#include <QVBoxLayout>

// Stacks the title over the body; the stretch factors 0 and 1 give the body the height left over.
Card::Card(const QString& title, QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("card"));
    titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("cardTitle"));
    titleLabel->setWordWrap(true);
    // Created without a parent because addLayout below makes the card's layout its owner.
    body = new QVBoxLayout;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 14, 18, 14);
    layout->setSpacing(8);
    layout->addWidget(titleLabel, 0);
    layout->addLayout(body, 1);
    body->setSpacing(4);
}
