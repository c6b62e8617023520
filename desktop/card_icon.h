// The 56 × 56 painted icon of a status card: phone (0), computer (1) or AI (any other kind).
#pragma once

#include <QPainterPath>
#include <QWidget>

class QPainter;

// A four-pointed star with inward-curving sides.
QPainterPath sparklePath(QPointF centre, double size);
// Paints the icon of a kind in (0, 0, 56, 56).
void paintCardIcon(QPainter& painter, int kind);

class CardIcon final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CardIcon)
public:
    CardIcon(int kind, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int kind = 0;
};
