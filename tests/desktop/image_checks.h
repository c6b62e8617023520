// Pixel checks on widgets rendered into images.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

// The widget painted on a transparent image of its own size.
inline QImage renderWidget(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // PLENORA_TEST_IMAGES names a folder where the images are kept for a look.
    const QString folder = qEnvironmentVariable("PLENORA_TEST_IMAGES");
    static int saved = 0;
    if (!folder.isEmpty())
        image.save(folder + QLatin1Char('/') + widget.metaObject()->className() + QLatin1Char('_')
                   + QString::number(++saved) + QStringLiteral(".png"));
    return image;
}

// Opaque and within tolerance of the expected colour on each channel.
inline bool closeTo(QColor actual, QColor expected, int tolerance = 24)
{
    return actual.alpha() > 200 && qAbs(actual.red() - expected.red()) <= tolerance
           && qAbs(actual.green() - expected.green()) <= tolerance && qAbs(actual.blue() - expected.blue()) <= tolerance;
}

// Whether some pixel of the rectangle is close to the colour.
inline bool anyPixelCloseTo(const QImage& image, const QRect& rect, QColor expected, int tolerance = 24)
{
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (image.rect().contains(x, y) && closeTo(image.pixelColor(x, y), expected, tolerance))
                return true;
    return false;
}
