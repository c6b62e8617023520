// Layout of a dashboard tile.
#include "desktop/tile.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QTextDocumentFragment>

Tile::Tile(const QString& captionText, QWidget* parent, bool horizontal)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("tile"));
    value = new QLabel(QStringLiteral("—"), this);
    value->setObjectName(QStringLiteral("tileValue"));
    value->setTextFormat(Qt::RichText);
    value->setWordWrap(true);   // between the figure and its note; the figure keeps one line
    caption = new QLabel(captionText, this);
    caption->setObjectName(QStringLiteral("hint"));
    caption->setWordWrap(true);

    auto* layout = new QBoxLayout(horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, this);
    layout->setContentsMargins(10, 4, 10, 4);
    layout->setSpacing(2);
    if (horizontal) {
        layout->addWidget(caption, 1);
        layout->addWidget(value, 0);
    } else {
        layout->addWidget(caption, 0);
        layout->addWidget(value, 1, Qt::AlignVCenter);
    }
}

void Tile::setCaption(const QString& text)
{
    caption->setText(text);
}

void Tile::setValue(const QString& text)
{
    value->setText(text);
    // A figure split over two lines reads as two figures: the label is never narrower than the
    // text before the note that may follow it in a span.
    const QString figure =
        QTextDocumentFragment::fromHtml(text.section(QStringLiteral("<span"), 0, 0)).toPlainText().trimmed();
    value->ensurePolished();
    value->setMinimumWidth(QFontMetrics(value->font()).horizontalAdvance(figure) + 1);
}
