// Painting of the status cards' icons.
#include "desktop/card_icon.h"

#include "desktop/palette.h"

#include <QLinearGradient>
#include <QPainter>

namespace {

// Draws the icons from vector shapes: paintCardIcon lays down the rounded background, then hands
// the painter to the glyph function of the kind. Glyph coordinates are absolute within the
// 56-pixel square, so changing kSide alone would leave them off centre. Each glyph function sets
// its own pen and brush, since none restores the painter's state.
const QColor kGlyphColor = Palette::color(Palette::kBlue);
const QColor kGradientEnd = Palette::color(Palette::kViolet);
const QColor kBackground = Palette::color(Palette::kIconBackground);

constexpr int kSide = 56;

void paintPhone(QPainter& painter)
{
    painter.setPen(QPen(kGlyphColor, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    // Body, screen and button share the centre line x = 28, half of kSide: 19 + 18 / 2, 22.5 + 11
    // / 2 and 25 + 6 / 2.
    painter.drawRoundedRect(QRectF(19, 11, 18, 34), 4, 4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::color(Palette::kBlue, 60));
    painter.drawRoundedRect(QRectF(22.5, 15, 11, 23), 1.5, 1.5);
    painter.setBrush(kGlyphColor);
    painter.drawRoundedRect(QRectF(25, 40.5, 6, 2), 1, 1);
}

void paintComputer(QPainter& painter)
{
    painter.setPen(QPen(kGlyphColor, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(11, 13, 34, 23), 3, 3);
    // The stand starts at y = 36, the lower edge of the screen (13 + 23), and ends just above the
    // base line.
    painter.drawLine(QPointF(28, 36), QPointF(28, 42));
    painter.drawLine(QPointF(21, 43), QPointF(35, 43));
    painter.setPen(QPen(Palette::color(Palette::kBlue, 120), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
    painter.drawLine(QPointF(16, 21), QPointF(32, 21));
    painter.drawLine(QPointF(16, 27), QPointF(26, 27));
}

void paintAi(QPainter& painter)
{
    // The gradient is laid out in icon coordinates, not per shape, so the three stars share one
    // diagonal colour sweep.
    QLinearGradient gradient(QPointF(14, 12), QPointF(42, 44));
    gradient.setColorAt(0, kGlyphColor);
    gradient.setColorAt(1, kGradientEnd);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawPath(sparklePath(QPointF(25, 30), 13));
    painter.drawPath(sparklePath(QPointF(40, 16), 6));
    painter.drawPath(sparklePath(QPointF(41, 39), 4));
}

} // namespace

QPainterPath sparklePath(QPointF c, double size)
{
    // Each side's control point lies k from the centre on both axes. At 0.5 the sides would be
    // straight; 0.28 pulls them inward. For size 13, k is 3.64.
    const double k = 0.28 * size;
    QPainterPath path(QPointF(c.x(), c.y() - size));
    path.quadTo(QPointF(c.x() + k, c.y() - k), QPointF(c.x() + size, c.y()));
    path.quadTo(QPointF(c.x() + k, c.y() + k), QPointF(c.x(), c.y() + size));
    path.quadTo(QPointF(c.x() - k, c.y() + k), QPointF(c.x() - size, c.y()));
    path.quadTo(QPointF(c.x() - k, c.y() - k), QPointF(c.x(), c.y() - size));
    return path;
}

void paintCardIcon(QPainter& painter, CardKind kind)
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kBackground);
    painter.drawRoundedRect(QRectF(0, 0, kSide, kSide), 14, 14);
    switch (kind) {
    case CardKind::Phone:
        paintPhone(painter);
        break;
    case CardKind::Computer:
        paintComputer(painter);
        break;
    case CardKind::Ai:
    // A value outside the enum still gets a glyph instead of a bare background.
    default:
        paintAi(painter);
        break;
    }
}

CardIcon::CardIcon(CardKind kind, QWidget* parent)
    : QWidget(parent)
    , kind(kind)
{
    // The size is fixed because the painting does not scale.
    setFixedSize(kSide, kSide);
}

void CardIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintCardIcon(painter, kind);
}
