// Paints Plenora's application icon (a speech bubble turning into a page) into a PNG file.
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

// Draws a 256 by 256 icon on a transparent image and saves it to the path given as first argument,
// returning 0 on success and 1 when the path is missing or the save fails.
int main(int argc, char** argv)
{
    // The platform is read when the application object is built, so it is set before; offscreen
    // needs no display, and a platform already chosen in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 2)
        return 1;
    QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    QLinearGradient background(0, 0, 256, 256);
    background.setColorAt(0, QColor(0x2f, 0x6b, 0xff));
    background.setColorAt(1, QColor(0x7b, 0x5c, 0xf6));
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawRoundedRect(QRectF(8, 8, 240, 240), 48, 48);

    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(48, 52, 160, 120), 28, 28);
    bubble.moveTo(88, 168);
    bubble.lineTo(72, 208);
    bubble.lineTo(124, 170);
    painter.setBrush(Qt::white);
    painter.drawPath(bubble.simplified());

    painter.setBrush(QColor(0x2f, 0x6b, 0xff));
    // The bars start at y 80, 106 and 132; the last is 64 wide instead of 104, like the end of a
    // text block.
    for (int line = 0; line < 3; ++line)
        painter.drawRoundedRect(QRectF(76, 80 + line * 26, line == 2 ? 64 : 104, 12), 6, 6);
    painter.end();
    return image.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
