// The gradient banner at the top of the dashboard.
#pragma once

#include <QWidget>

class QPainter;

// Paints the banner in (0, 0, size) with the texts in faces derived from font.
void paintBanner(QPainter& painter, const QSize& size, const QFont& font);

class Banner final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Banner)
public:
    explicit Banner(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};
