// The 26 × 26 glyph of one report step, with a turning spinner while the step runs.
#pragma once

#include "desktop/meeting_activity.h"

#include <QWidget>

class QPainter;
class QTimer;

// Paints the glyph of a StepState (the spinner at angle degrees for Running) in (0, 0, 26, 26).
void paintStepIndicator(QPainter& painter, StepState state, int angle);

class StepIndicator final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StepIndicator)
public:
    explicit StepIndicator(QWidget* parent);

    // The spinner timer runs exactly while the state is Running.
    void setState(StepState state);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void advanceSpinner();

    StepState state = StepState::Waiting;
    int angle = 0;              // degrees; kept when the spinner stops
    QTimer* timer = nullptr;
};
