// A white dashboard panel with a bold title over a body layout that its owner fills.
#pragma once

#include <QFrame>

class QLabel;
class QVBoxLayout;

class Card final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Card)
public:
    Card(const QString& title, QWidget* parent);

    QLabel* titleLabel = nullptr;
    QVBoxLayout* body = nullptr;
};
