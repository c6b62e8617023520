// Layout of a dashboard tile.
#include "desktop/tile.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QTextDocumentFragment>

// Shows a caption beside or above a rich-text value whose leading figure must not wrap. The value
// may wrap before its note, so its minimum width is measured from the figure alone, both when the
// text is set and when the label's font changes, which the event filter reports.
Tile::Tile(const QString& captionText, QWidget* parent, bool horizontal)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("tile"));
    value = new QLabel(QStringLiteral("—"), this);
    value->setObjectName(QStringLiteral("tileValue"));
    value->setTextFormat(Qt::RichText);
    value->setWordWrap(true);   // between the figure and its note; the figure keeps one line
    value->installEventFilter(this);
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
    keepFigureOnOneLine();
}

void Tile::keepFigureOnOneLine()
{
    // The text before the first span is the figure: "12 min<span>note</span>" gives "12 min".
    // Going through plain text drops tags and decodes entities, so that the width is that of the
    // characters shown.
    const QString figure =
        QTextDocumentFragment::fromHtml(value->text().section(QStringLiteral("<span"), 0, 0)).toPlainText().trimmed();
    value->setMinimumWidth(QFontMetrics(value->font()).horizontalAdvance(figure) + 1);
}

bool Tile::eventFilter(QObject* watched, QEvent* event)
{
    // The style sheet gives the value its size once the tile is in the window.
    if (watched == value && event->type() == QEvent::FontChange)
        keepFigureOnOneLine();
    // The event is only observed; passing it on lets the label handle its font change as usual.
    return QFrame::eventFilter(watched, event);
}
