// The dashboard's widgets, painted offscreen into images.
#include "desktop/banner.h"
#include "desktop/card_icon.h"
#include "desktop/meeting_activity.h"
#include "desktop/status_card.h"
#include "desktop/status_level.h"
#include "desktop/step_indicator.h"
#include "desktop/tile.h"

#include "image_checks.h"
#include "support/case_table.h"
#include "support/qt_printers.h"

#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Finds the status dot by its text, because the card holds several labels and the dot is told
// apart here only by its "●". Returns null when no label carries it, so each caller asserts on the
// result before using it.
QLabel* dotOf(StatusCard& card)
{
    for (QLabel* label : card.findChildren<QLabel*>())
        if (label->text() == QStringLiteral("●"))
            return label;
    return nullptr;
}

struct LevelCase {
    const char* name;
    StatusLevel level;
    const char* colour;
};

// The last two rows cast numbers that no other row uses, one above and one below the named levels.
// Both must fall back to the grey of Idle instead of failing or picking another level's colour.
const LevelCase kLevels[] = {
    {"ok", StatusLevel::Ok, "#22b35e"},         {"warning", StatusLevel::Warning, "#f0a020"},
    {"error", StatusLevel::Error, "#e5484d"},   {"idle", StatusLevel::Idle, "#9aa3b5"},
    {"unknown_level", static_cast<StatusLevel>(7), "#9aa3b5"},
    {"negative_level", static_cast<StatusLevel>(-1), "#9aa3b5"},
};

class StatusCardLevelTest : public ::testing::TestWithParam<LevelCase> {};

TEST_P(StatusCardLevelTest, DotTakesTheLevelColour)
{
    const LevelCase& c = GetParam();
    // The colour function is checked alone first, then the painted card, so a failure tells a
    // wrong colour table from a card that does not apply it.
    EXPECT_EQ(statusLevelColor(c.level), QString::fromLatin1(c.colour));

    StatusCard card(CardKind::Computer, QStringLiteral("Serveur"), nullptr);
    card.resize(400, 90);
    card.setStatus(c.level, QStringLiteral("Connexion serveur Plenora"), QStringLiteral("Adresse IP Tailscale · 100.64.0.2:8765"));
    QLabel* dot = dotOf(card);
    ASSERT_NE(dot, nullptr);
    // The card is never shown, so its resize and layout are still pending here. QWidget::render()
    // carries them out first, which is why the dot's geometry is read only after this line.
    const QImage image = renderWidget(card);
    // Searches the dot's whole rectangle because the exact pixels of the glyph depend on the font.
    // One nearly opaque pixel within 16 of the colour on each channel is enough.
    EXPECT_TRUE(anyPixelCloseTo(image, dot->geometry(), QColor(QString::fromLatin1(c.colour)), 16));
}

INSTANTIATE_TEST_SUITE_P(Levels, StatusCardLevelTest, ::testing::ValuesIn(kLevels),
                         rowName);

TEST(StatusCardTest, StartsIdleAndKeepsTheDotTopRight)
{
    StatusCard card(CardKind::Phone, QStringLiteral("Téléphone mobile"), nullptr);
    QLabel* dot = dotOf(card);
    ASSERT_NE(dot, nullptr);
    // Read before any setStatus() call: a new card already has the Idle grey, an empty hint and
    // its own name as the status title.
    EXPECT_TRUE(dot->styleSheet().contains(QStringLiteral("#9aa3b5")));
    EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("hint"))->text(), QString());
    EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("statusTitle"))->text(), QStringLiteral("Téléphone mobile"));

    card.resize(400, 90);
    // Qt holds back the resize event of a hidden widget until it is shown, so without show() the
    // dot would not have been placed yet.
    card.show();
    // The dot keeps 40 pixels between its left side and the card's right edge: 400 - 40 = 360
    // here, and 520 - 40 = 480 after the second resize, which must move it again.
    EXPECT_EQ(dot->pos(), QPoint(360, 6));
    card.resize(520, 90);
    EXPECT_EQ(dot->pos(), QPoint(480, 6));
}

TEST(TileTest, ValueIsADashThenRichText)
{
    Tile tile(QStringLiteral("Réunions"), nullptr, true);
    QLabel* value = tile.findChild<QLabel*>(QStringLiteral("tileValue"));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->text(), QStringLiteral("—"));
    tile.setValue(QStringLiteral("<b>3</b>"));
    tile.setCaption(QStringLiteral("Heures traitées"));
    EXPECT_EQ(value->textFormat(), Qt::RichText);
    EXPECT_EQ(tile.findChild<QLabel*>(QStringLiteral("hint"))->text(), QStringLiteral("Heures traitées"));

    // Rich text: painted as a plain label in a bold face would paint a 3.
    QLabel plain(QStringLiteral("3"));
    // The plain label borrows the tile's own font and changes only the weight, so family and size
    // cannot cause a difference between the two images.
    QFont bold = value->font();
    bold.setBold(true);
    plain.setFont(bold);
    plain.setTextFormat(Qt::PlainText);
    // Both labels get the same size and alignment because the images are compared whole:
    // renderWidget() makes an image as large as the widget, and a shifted digit would break the
    // equality.
    value->setFixedSize(40, 30);
    plain.setFixedSize(40, 30);
    value->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    plain.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    EXPECT_EQ(renderWidget(*value), renderWidget(plain));
    // Counter-check: without the tags the same digit must no longer match the bold label. This
    // shows that the equality above came from the markup being interpreted, not from a tile font
    // that was bold anyway.
    value->setText(QStringLiteral("3"));
    EXPECT_NE(renderWidget(*value), renderWidget(plain));
}

// A glyph state, and two pixels of its image with their colours (nullptr: transparent).
struct GlyphCase {
    const char* name;
    StepState state;
    QPoint first;
    const char* firstColour;
    QPoint second;
    const char* secondColour;
};

// In most rows the first point lies on the coloured disc and the second on the white mark over it.
// The waiting row instead takes the top of the ring and its hollow centre. The last row casts a
// number outside the named states and expects the same grey at both points, that is, a disc
// without a mark.
const GlyphCase kGlyphs[] = {
    {"waiting_ring", StepState::Waiting, QPoint(13, 2), "#b4bccb", QPoint(13, 13), nullptr},
    {"done_check", StepState::Done, QPoint(13, 6), "#22b35e", QPoint(15, 13), "#ffffff"},
    {"without_ai_dash", StepState::WithoutAi, QPoint(13, 6), "#b4bccb", QPoint(13, 13), "#ffffff"},
    {"failed_cross", StepState::Failed, QPoint(13, 6), "#e5484d", QPoint(13, 13), "#ffffff"},
    {"unknown_state_grey_disc", static_cast<StepState>(9), QPoint(13, 6), "#b4bccb", QPoint(13, 13), "#b4bccb"},
};

class StepGlyphTest : public ::testing::TestWithParam<GlyphCase> {};

TEST_P(StepGlyphTest, PaintsTheStateGlyph)
{
    const GlyphCase& c = GetParam();
    StepIndicator indicator(nullptr);
    indicator.setState(c.state);
    // The indicator sizes itself, and the pixel positions in the table hold only for this 26 by 26
    // square.
    EXPECT_EQ(indicator.size(), QSize(26, 26));
    const QImage image = renderWidget(indicator);
    // The tolerance of 40 leaves room for smoothed edges, but closeTo() also wants an alpha above
    // 200, so a faint trace of the right colour does not pass. A null colour asks for a fully
    // transparent pixel.
    const auto check = [&image](QPoint point, const char* colour) {
        if (colour)
            EXPECT_TRUE(closeTo(image.pixelColor(point), QColor(QString::fromLatin1(colour)), 40))
                << point.x() << "," << point.y() << " " << image.pixelColor(point).name().toStdString();
        else
            EXPECT_EQ(image.pixelColor(point).alpha(), 0);
    };
    check(c.first, c.firstColour);
    check(c.second, c.secondColour);
}

INSTANTIATE_TEST_SUITE_P(States, StepGlyphTest, ::testing::ValuesIn(kGlyphs),
                         rowName);

// Reference image for the spinner, drawn straight through the paint function at a known angle.
// Size, pixel format and transparent background match what renderWidget() gives for an indicator,
// so the two can be compared with ==.
QImage spinnerAt(int angle)
{
    QImage image(26, 26, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintStepIndicator(painter, StepState::Running, angle);
    return image;
}

TEST(StepIndicatorTest, SpinnerTimerRunsOnlyWhileRunning)
{
    StepIndicator indicator(nullptr);
    QTimer* timer = indicator.findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    EXPECT_FALSE(timer->isActive());
    indicator.setState(StepState::Running);
    ASSERT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 40);
    // The id is compared because isActive() and interval() would look the same after a restart.
    // Setting Running again must leave the ticking timer alone.
    const int id = timer->timerId();
    indicator.setState(StepState::Running);
    EXPECT_EQ(timer->timerId(), id);   // not restarted
    indicator.setState(StepState::Done);
    EXPECT_FALSE(timer->isActive());
}

TEST(StepIndicatorTest, SpinnerTurnsTwelveDegreesPerTick)
{
    StepIndicator indicator(nullptr);
    QTimer* timer = indicator.findChild<QTimer*>();
    int ticks = 0;
    int stopAt = 29;
    // Stopping inside the tick that reaches stopAt leaves no room for an extra tick before the
    // test looks at the angle. Qt calls slots in the order they were connected, so one connected
    // by the constructor runs before this one. stopAt is captured by reference, so raising it
    // later reuses the same connection.
    QObject::connect(timer, &QTimer::timeout, &indicator, [&] {
        if (++ticks == stopAt)
            indicator.setState(StepState::Waiting);
    });
    EXPECT_EQ(renderWidget(indicator).pixelColor(13, 3).alpha() > 0, true);

    indicator.setState(StepState::Running);
    // No event loop has run since setState(), so no tick can have come in and the angle is still
    // 0.
    EXPECT_EQ(renderWidget(indicator), spinnerAt(0));
    // 29 ticks of 40 ms take about 1.2 seconds, and the 5 second limit leaves room for a slow
    // machine.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks == 29; }, 5000));
    indicator.setState(StepState::Running);   // resumes where it stopped
    // 29 ticks of 12 degrees make 348. Passing through Waiting must not have reset the angle.
    EXPECT_EQ(renderWidget(indicator), spinnerAt(348));
    // Makes sure the angle changes the picture at all, otherwise the comparisons with spinnerAt()
    // would prove nothing.
    EXPECT_NE(spinnerAt(348), spinnerAt(0));

    // One more tick brings 348 + 12 = 360, a full turn, so the picture must be that of angle 0
    // again.
    stopAt = 30;
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks == 30; }, 5000));
    indicator.setState(StepState::Running);
    EXPECT_EQ(renderWidget(indicator), spinnerAt(0));
}

QImage iconOf(CardKind kind)
{
    CardIcon icon(kind, nullptr);
    EXPECT_EQ(icon.size(), QSize(56, 56));
    return renderWidget(icon);
}

TEST(CardIconTest, KindsDrawTheirGlyphs)
{
    const QImage phone = iconOf(CardKind::Phone);
    const QImage computer = iconOf(CardKind::Computer);
    const QImage ai = iconOf(CardKind::Ai);
    EXPECT_NE(phone, computer);
    EXPECT_NE(phone, ai);
    EXPECT_NE(computer, ai);
    // Numbers outside the named kinds, above or below, are drawn as the Ai icon.
    EXPECT_EQ(iconOf(static_cast<CardKind>(5)), ai);
    EXPECT_EQ(iconOf(static_cast<CardKind>(-1)), ai);

    for (const QImage& image : {phone, computer, ai}) {
        EXPECT_TRUE(closeTo(image.pixelColor(28, 3), QColor(QStringLiteral("#eaf0ff")), 4));
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);   // rounded corner
    }
    EXPECT_TRUE(closeTo(phone.pixelColor(19, 28), QColor(QStringLiteral("#2f6bff")), 40));      // phone's left side
    EXPECT_TRUE(closeTo(computer.pixelColor(28, 39), QColor(QStringLiteral("#2f6bff")), 40));   // monitor's foot
    EXPECT_TRUE(anyPixelCloseTo(ai, QRect(23, 28, 4, 4), QColor(QStringLiteral("#2f6bff")), 80));  // big star's centre
    EXPECT_TRUE(closeTo(ai.pixelColor(25, 44), QColor(QStringLiteral("#eaf0ff")), 4));          // between the points
}

TEST(SparklePathTest, FourPointedStarWithinItsSize)
{
    const QPainterPath star = sparklePath(QPointF(25, 30), 13);
    // The second argument is the distance from the centre to a point, not the full width: 25 - 13
    // = 12 and 30 - 13 = 17 give the corner, and 2 × 13 = 26 the side.
    EXPECT_EQ(star.boundingRect(), QRectF(12, 17, 26, 26));
    EXPECT_TRUE(star.contains(QPointF(25, 30)));
    EXPECT_TRUE(star.contains(QPointF(25, 19)));      // near the top point
    // This point is 6 right of the centre and 6 above it. A diamond with straight sides would
    // contain it, since 6 + 6 = 12 is below 13, so only sides that curve inwards leave it out.
    EXPECT_FALSE(star.contains(QPointF(31, 24)));     // the sides curve inwards
}

// Rightmost pure white pixel of the rows, -1 when none.
int rightmostWhite(const QImage& image, int top, int bottom)
{
    // Both row limits are included. With a tolerance of 12 each channel must reach 243, which
    // keeps merely lightened background out of the result.
    int right = -1;
    for (int y = top; y <= bottom; ++y)
        for (int x = 0; x < image.width(); ++x)
            if (closeTo(image.pixelColor(x, y), Qt::white, 12))
                right = qMax(right, x);
    return right;
}

TEST(BannerTest, GradientWaveAndRightAlignedQuote)
{
    // Declared before the banner so that it is destroyed after it. In the other order the parent
    // would try to delete a child that lives on the stack.
    QWidget parent;
    Banner banner(&parent);
    EXPECT_EQ(banner.maximumHeight(), 92);
    banner.resize(801, 92);
    const QImage image = renderWidget(banner);

    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);                                   // rounded corner
    EXPECT_TRUE(closeTo(image.pixelColor(6, 6), QColor(QStringLiteral("#1b2a6b")), 12));
    // This sample lies where the wave lightens the banner, so it may stray further from the
    // gradient's end colour than the upper left one: 40 per channel against 12.
    EXPECT_TRUE(closeTo(image.pixelColor(794, 86), QColor(QStringLiteral("#8a5cf6")), 40));
    // The wave lightens the right part of the lower edge, not the left.
    const QColor under = image.pixelColor(760, 88);
    const QColor over = image.pixelColor(200, 88);
    // Both samples are on row 88 and differ only in their column. The end colour has a lightness
    // of (246 + 92) / 2 = 169, so the right one must be above 157, and the left one darker than
    // it.
    EXPECT_GT(under.lightness(), QColor(QStringLiteral("#8a5cf6")).lightness() - 12);
    EXPECT_LT(over.lightness(), under.lightness());

    // The quote (rows 56 to 86) ends at the right edge of its box, 400 + 376.
    const int right = rightmostWhite(image, 56, 86);
    EXPECT_LE(right, 776);
    // Leaves 16 pixels for the blank edge of the last glyph. It also fails when no white was
    // found, since the result is then -1.
    EXPECT_GE(right, 760);
}

} // namespace
