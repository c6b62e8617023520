// The 56 × 56 painted icon of a status card: a phone, a computer or the AI sparkle.
#pragma once

#include <QPainterPath>
#include <QWidget>

class QPainter;

enum class CardKind { Phone, Computer, Ai };

// A four-pointed star with inward-curving sides.
QPainterPath sparklePath(QPointF centre, double size);
// Paints the icon of a kind in (0, 0, 56, 56).
void paintCardIcon(QPainter& painter, CardKind kind);

class CardIcon final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CardIcon)
public:
    CardIcon(CardKind kind, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CardKind kind = CardKind::Phone;
};
