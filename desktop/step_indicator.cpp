// Painting and spinner of a report step's glyph.
#include "desktop/step_indicator.h"

#include "desktop/palette.h"

#include <QPainter>
#include <QPolygonF>
#include <QTimer>

namespace {

// Paints the glyph of a report step and turns it while the step runs. setState stores the state
// and starts or stops the timer; a tick advances the angle and asks for a repaint, and paintEvent
// hands state and angle to paintStepIndicator. That function keeps nothing between calls, so other
// code can paint the same glyph with its own painter.
const QColor kWaitingColor = Palette::color(Palette::kWaitingGrey);
const QColor kSpinnerColor = Palette::color(Palette::kBlue);
const QColor kDoneColor = Palette::color(Palette::kGreen);
const QColor kFailedColor = Palette::color(Palette::kRed);

constexpr int kSide = 26;
// 12 degrees every 40 ms make 30 steps, a full turn in 1.2 seconds.
constexpr int kSpinnerStepDegrees = 12;
constexpr int kSpinnerIntervalMs = 40;

void paintSpinner(QPainter& painter, const QRectF& r, int angle)
{
    const QPointF c = r.center();
    const double radius = r.width() / 2;
    // Moving the origin to the centre, rotating and moving back turns the drawing about its own
    // centre rather than about the widget's corner.
    painter.translate(c);
    painter.rotate(angle);
    painter.translate(-c);
    painter.setPen(QPen(kSpinnerColor, 3, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
    painter.setBrush(Qt::NoBrush);
    // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. This one starts
    // at twelve o'clock and sweeps 280 degrees clockwise, ending 10 degrees above nine o'clock.
    painter.drawArc(r, 90 * 16, -280 * 16);

    const double x0 = c.x() - radius;
    // The arrow head sits at the open end of the arc: sin 10° is about 0.17, hence the offset
    // above the centre. It points up, the way a clockwise turn moves on the left side.
    const double y0 = c.y() - 0.17 * radius;
    const QPolygonF head({QPointF(x0 - 4.5, y0 + 1.5), QPointF(x0 + 4.5, y0 + 1.5), QPointF(x0, y0 - 5)});
    painter.setPen(Qt::NoPen);
    painter.setBrush(kSpinnerColor);
    painter.drawPolygon(head);
}

void paintGlyph(QPainter& painter, const QRectF& r, StepState state)
{
    const QPointF c = r.center();
    if (state == StepState::Waiting) {
        painter.setPen(QPen(kWaitingColor, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(r);
        return;
    }
    // WithoutAi shares the grey of Waiting but is a filled disc with a white dash, where Waiting
    // is only an outline.
    const QColor disc = state == StepState::Done ? kDoneColor : state == StepState::Failed ? kFailedColor : kWaitingColor;
    painter.setPen(Qt::NoPen);
    painter.setBrush(disc);
    painter.drawEllipse(r);

    painter.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    if (state == StepState::Done) {
        const QPointF check[] = {c + QPointF(-5, 0), c + QPointF(-1.5, 4), c + QPointF(5.5, -4)};
        painter.drawPolyline(check, 3);
    } else if (state == StepState::WithoutAi) {
        painter.drawLine(c + QPointF(-5, 0), c + QPointF(5, 0));
    } else if (state == StepState::Failed) {
        painter.drawLine(c + QPointF(-4, -4), c + QPointF(4, 4));
        painter.drawLine(c + QPointF(-4, 4), c + QPointF(4, -4));
    }
}

} // namespace

void paintStepIndicator(QPainter& painter, StepState state, int angle)
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The inset of 2.5 leaves a 21 by 21 square, so that half the width of the 3-wide pen still
    // falls inside the widget.
    const QRectF r = QRectF(0, 0, kSide, kSide).adjusted(2.5, 2.5, -2.5, -2.5);
    if (state == StepState::Running)
        paintSpinner(painter, r, angle);
    else
        paintGlyph(painter, r, state);
}

StepIndicator::StepIndicator(QWidget* parent)
    : QWidget(parent)
    , timer(new QTimer(this))
{
    setFixedSize(kSide, kSide);
    connect(timer, &QTimer::timeout, this, [this] { advanceSpinner(); });
}

void StepIndicator::setState(StepState newState)
{
    state = newState;
    if (state == StepState::Running) {
        // Starting an active timer would restart its interval, so repeated Running calls could
        // hold the spinner still.
        if (!timer->isActive())
            timer->start(kSpinnerIntervalMs);
    } else {
        timer->stop();
    }
    update();
}

void StepIndicator::advanceSpinner()
{
    angle = (angle + kSpinnerStepDegrees) % 360;
    update();
}

void StepIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintStepIndicator(painter, state, angle);
}
