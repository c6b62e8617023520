// Painting of the dashboard banner.
#include "desktop/banner.h"

#include "desktop/palette.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

// Paints back to front: a rounded gradient, a translucent wave clipped to it, then the three
// texts. The wave's points are fractions of the size, so it stretches with the widget, while the
// text boxes have fixed vertical offsets that fit the 92-pixel height set by Banner.
// Banner::paintEvent passes its current size and font at each repaint.
void paintBanner(QPainter& painter, const QSize& size, const QFont& font)
{
    const int w = size.width();
    const int h = size.height();
    painter.setRenderHint(QPainter::Antialiasing, true);

    QPainterPath background;
    background.addRoundedRect(QRectF(0, 0, w, h), 12, 12);
    QLinearGradient gradient(QPointF(0, 0), QPointF(w - 1, h - 1));
    gradient.setColorAt(0, Palette::color(Palette::kBannerStart));
    gradient.setColorAt(0.55, Palette::color(Palette::kBannerMiddle));
    gradient.setColorAt(1, Palette::color(Palette::kBannerEnd));
    painter.fillPath(background, gradient);

    // The curve leaves the bottom edge at 45 % of the width and reaches the right edge at a
    // quarter of the height: for 1000 × 92 it runs from (450, 92) to (1000, 23), then closes
    // through the bottom right corner.
    QPainterPath wave(QPointF(0.45 * w, h));
    wave.cubicTo(QPointF(0.6 * w, 0.35 * h), QPointF(0.75 * w, 0.55 * h), QPointF(0.85 * w, 0.3 * h));
    wave.cubicTo(QPointF(0.92 * w, 0.15 * h), QPointF(0.97 * w, 0.35 * h), QPointF(w, 0.25 * h));
    wave.lineTo(QPointF(w, h));
    wave.closeSubpath();
    // Without this clip the wave would fill the corner outside the 12-pixel rounding.
    painter.setClipPath(background, Qt::ReplaceClip);
    painter.fillPath(wave, QColor(255, 255, 255, 28));

    painter.setPen(Qt::white);
    QFont title = font;
    title.setPointSize(16);
    title.setWeight(QFont::Bold);
    painter.setFont(title);
    painter.drawText(QRect(24, 14, w - 48, 36), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Transformez vos réunions en comptes rendus professionnels"));

    QFont text = font;
    text.setPointSize(10);
    painter.setFont(text);
    painter.drawText(QRect(24, 56, w / 2, 24), Qt::AlignLeft | Qt::AlignTop,
                     QStringLiteral("Enregistrez. Transcrivez. Structurez. Partagez."));

    text.setItalic(true);
    painter.setFont(text);
    painter.drawText(QRect(w / 2, 46, w / 2 - 24, 40), Qt::AlignRight | Qt::AlignVCenter,
                     QStringLiteral("« Moins de prise de notes,\nplus d'actions. »"));
}

Banner::Banner(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(92);
}

void Banner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintBanner(painter, size(), font());
}
