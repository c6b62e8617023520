// The 26 × 26 glyph of one report step, with a turning spinner while the step runs.
#pragma once

#include <QWidget>

class QPainter;
class QTimer;

// Paints the glyph of a StepState (the spinner at angle degrees for Running) in (0, 0, 26, 26).
void paintStepIndicator(QPainter& painter, int state, int angle);

class StepIndicator final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StepIndicator)
public:
    explicit StepIndicator(QWidget* parent);

    // The spinner timer runs exactly while the state is Running.
    void setState(int state);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void advanceSpinner();

    int state = 0;
    int angle = 0;              // degrees; kept when the spinner stops
    QTimer* timer = nullptr;
};
