// The dashboard page on a real meetings.db, driven by the meeting activity's lines and fields.
#include "desktop/dashboard_page.h"
#include "desktop/format_duration.h"
#include "desktop/meeting_activity.h"
#include "desktop/status_card.h"
#include "desktop/tile.h"

#include "common/meeting_store.h"
#include "common/store_connection.h"

#include "image_checks.h"
#include "support/case_table.h"
#include "support/qt_printers.h"

#include <QDateTime>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Short names that keep the rows of kKpiCases readable.
constexpr StepState Waiting = StepState::Waiting;
constexpr StepState Running = StepState::Running;
constexpr StepState Done = StepState::Done;
constexpr StepState WithoutAi = StepState::WithoutAi;
constexpr StepState Failed = StepState::Failed;

// What a tile shows when its figure isn't known, as opposed to a true zero.
const QString kDash = QStringLiteral("—");
const QString kUsualTrust = QStringLiteral("🔒 Audio traité sur votre PC · données personnelles masquées avant l'IA");
const QString kRawTrust = QStringLiteral("🔒 Audio traité sur votre PC · texte brut : rien n'a été envoyé à une IA");
// Only the opening tag: the expected texts add the grey words and the closing tag themselves.
const QString kGrey = QStringLiteral("<span style='font-size:10pt; color:#6b7489'>");

struct DurationCase {
    const char* name;
    qint64 seconds;
    const char* text;
};

class FormatDurationTest : public ::testing::TestWithParam<DurationCase> {};

// Below zero is shown as zero. The hours appear from 3600 s on, without a leading zero, and don't
// turn into days: 90061 s is 25 * 3600 + 60 + 1, hence 25:01:01.
TEST_P(FormatDurationTest, ClockForm)
{
    EXPECT_EQ(formatDuration(GetParam().seconds), QString::fromLatin1(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Durations, FormatDurationTest,
                         ::testing::Values(DurationCase{"negative", -5, "00:00"}, DurationCase{"zero", 0, "00:00"},
                                           DurationCase{"under_a_minute", 59, "00:59"},
                                           DurationCase{"under_an_hour", 3599, "59:59"},
                                           DurationCase{"one_hour", 3600, "1:00:00"},
                                           DurationCase{"ten_hours", 36000, "10:00:00"},
                                           DurationCase{"over_a_day", 90061, "25:01:01"}),
                         rowName);

// A test writes meetings into the store, drives the page through the activity's log lines or
// fields, then reads the labels back from the widget tree. The helpers find widgets by object name
// and position, so renaming or reordering them in the page breaks the tests.
class DashboardPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        connection = std::make_unique<StoreConnection>(meetingsDbPath(dir.path()), QStringLiteral("page_fixture"));
        ASSERT_TRUE(connection->open());
        ASSERT_TRUE(MeetingStore(connection->database()).migrateSchema());
    }

    // Built at the first call, not in SetUp(), so that a test can fill the database first.
    // Meetings written earlier are there when the page first reads; later ones show only after a
    // reload. The text helpers call this too, so the first of them may be what builds the page.
    DashboardPage& page()
    {
        if (!pageWidget) {
            pageWidget = std::make_unique<DashboardPage>(dir.path(), &activity, nullptr);
            pageWidget->resize(1280, 900);
        }
        return *pageWidget;
    }

    // A meeting of the given age written through the store; returns its id.
    int64_t addMeeting(const QString& reference, const char* status, bool useAi, int chunks)
    {
        MeetingStore store(connection->database());
        int64_t id = 0;
        bool inserted = false;
        EXPECT_TRUE(store.insertMeeting(reference, QStringLiteral("autre"), QString(), id, inserted));
        EXPECT_TRUE(store.setUseAi(id, useAi));
        // One transaction around the chunks instead of a commit for each: a single case writes
        // 1851 of them.
        EXPECT_TRUE(store.execStatements({QStringLiteral("BEGIN")}));
        for (int idx = 1; idx <= chunks; ++idx) {
            int64_t chunkId = 0;
            EXPECT_TRUE(store.insertChunk(id, idx, QStringLiteral("bloc_%1.ogg").arg(idx), 100, chunkId, inserted));
        }
        EXPECT_TRUE(store.execStatements({QStringLiteral("COMMIT")}));
        // Set directly, without the steps of transitionMeeting(), so a meeting can start out in
        // any state, ERROR included.
        sql(QStringLiteral("UPDATE meeting SET status = ? WHERE id = ?"), {QString::fromLatin1(status), qlonglong(id)});
        return id;
    }

    // A reference in local time. The seconds go further back, so two meetings of the same day can
    // be told apart.
    static QString daysAgo(int days, int seconds = 0)
    {
        return QDateTime::currentDateTime().addDays(-days).addSecs(-seconds).toString(QStringLiteral("yyyyMMdd_HHmmss"));
    }

    // Mailed generationSecs after its last chunk reception.
    void setGeneration(int64_t id, int generationSecs)
    {
        // Only the distance between the two times matters, so the date is fixed. The meeting's age
        // still comes from its reference, and a date outside the thirty days does no harm.
        const QDateTime received(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
        sql(QStringLiteral("UPDATE chunk SET received_at = ? WHERE meeting_id = ?"),
            {received.toString(Qt::ISODateWithMs), qlonglong(id)});
        sql(QStringLiteral("UPDATE meeting SET updated_at = ? WHERE id = ?"),
            {received.addSecs(generationSecs).toString(Qt::ISODateWithMs), qlonglong(id)});
    }

    // A failed ASSERT leaves only this helper; the test that called it continues and is reported
    // as failed.
    void sql(const QString& statement, const QVariantList& values)
    {
        QSqlQuery query(connection->database());
        ASSERT_TRUE(query.prepare(statement));
        for (const QVariant& value : values)
            query.addBindValue(value);
        ASSERT_TRUE(query.exec()) << statement.toStdString();
    }

    // The grey line under the live card's title.
    QString liveHint()
    {
        // The card is reached through its title label. Only its direct children are searched,
        // because tiles and status cards have labels named "hint" as well.
        QWidget* liveCard = page().findChild<QLabel*>(QStringLiteral("meetingTitle"))->parentWidget();
        // The loop returns at the first match; with none, the marker below makes the comparison
        // fail with a readable text.
        for (QLabel* label : liveCard->findChildren<QLabel*>(QStringLiteral("hint"), Qt::FindDirectChildrenOnly))
            return label->text();
        return QStringLiteral("<no hint>");
    }

    QString text(const char* objectName)
    {
        // A missing label gives a marker text, so the comparison fails instead of the test
        // crashing.
        QLabel* label = page().findChild<QLabel*>(QString::fromLatin1(objectName));
        return label ? label->text() : QStringLiteral("<no label>");
    }

    // Caption and value texts of the tiles with that object name, in creation order.
    QList<QStringList> tiles(const char* objectName)
    {
        // Both rows of figures are made of Tile widgets and differ in object name only: "tile" for
        // the thirty-day statistics, "kpi" for the six that change with the meeting. Each entry is
        // caption first, value second.
        QList<QStringList> out;
        for (Tile* tile : page().findChildren<Tile*>())
            if (tile->objectName() == QLatin1String(objectName))
                out.append({tile->findChild<QLabel*>(QStringLiteral("hint"))->text(),
                            tile->findChild<QLabel*>(QStringLiteral("tileValue"))->text()});
        return out;
    }

    QStringList tileValues(const char* objectName)
    {
        QStringList values;
        for (const QStringList& tile : tiles(objectName))
            values.append(tile.at(1));
        return values;
    }

    // Title, hint and dot colour of the status card at index (phone 0, server 1, AI 2).
    QStringList card(int index)
    {
        StatusCard* statusCard = page().findChildren<StatusCard*>().value(index);
        QString dot;
        // The dot is recognised by its character, and its colour is cut from the style sheet at a
        // fixed place: seven characters from position 7, such as #22b35e. Changing what stands
        // before the colour there breaks the comparison. A card without a dot gives an empty
        // string.
        for (QLabel* label : statusCard->findChildren<QLabel*>())
            if (label->text() == QStringLiteral("●"))
                dot = label->styleSheet().mid(7, 7);
        return {statusCard->findChild<QLabel*>(QStringLiteral("statusTitle"))->text(),
                statusCard->findChild<QLabel*>(QStringLiteral("hint"))->text(), dot};
    }

    // "label|style sheet" of each status badge of the recent list.
    QStringList badgeTexts()
    {
        QStringList badges;
        for (QLabel* label : page().findChildren<QLabel*>(QStringLiteral("pill")))
            badges.append(label->text() + QLatin1Char('|') + label->styleSheet());
        return badges;
    }

    // The lines of the list have no name of their own and are known by their opening bold tag. The
    // text of the empty list is included, so an empty list gives one entry and not none.
    QStringList recentTexts()
    {
        QStringList out;
        for (QLabel* label : page().findChildren<QLabel*>())
            if (label->text().startsWith(QStringLiteral("<b>")) || label->text() == QStringLiteral("Aucune réunion pour l'instant"))
                out.append(label->text());
        return out;
    }

    // The order of these four members matters. They are destroyed from the last to the first: the
    // page goes before the activity it holds a pointer to, and the connection before the folder
    // with its file.
    QTemporaryDir dir;
    std::unique_ptr<StoreConnection> connection;
    MeetingActivity activity;
    std::unique_ptr<DashboardPage> pageWidget;
};

TEST_F(DashboardPageTest, EmptyDatabaseRightAfterStart)
{
    DashboardPage& p = page();
    EXPECT_EQ(text("meetingTitle"), QStringLiteral("Prêt pour votre prochaine réunion"));
    EXPECT_EQ(liveHint(),
              QStringLiteral("🎙 Démarrez la réunion sur le téléphone, ou importez un enregistrement Teams, Zoom, un appel…"));
    EXPECT_EQ(text("chrono"), QStringLiteral("--:--"));
    QProgressBar* bar = p.findChild<QProgressBar*>();
    // A maximum of 1 with a value of 0 draws an empty bar. With 0 as both ends Qt would show the
    // moving busy indicator instead.
    EXPECT_EQ(bar->maximum(), 1);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(card(0), (QStringList{"Connexion téléphone mobile", "Aucun envoi depuis le démarrage du serveur", "#9aa3b5"}));
    // The server card has a title but no hint until setServerInfo() has been called.
    EXPECT_EQ(card(1), (QStringList{"Serveur", "", "#9aa3b5"}));
    EXPECT_EQ(recentTexts(), QStringList{"Aucune réunion pour l'instant"});
    EXPECT_EQ(tileValues("tile"), (QStringList{"0", "0 h 00", "0,00 €"}));
    // With no meeting known, the six tiles hold averages and thirty-day figures. An average
    // without data is a dash, while a count or a sum is a plain zero.
    EXPECT_EQ(tiles("kpi"),
              (QList<QStringList>{{"Durée moyenne d'une réunion", kDash},
                                  {"Temps moyen de génération", kDash},
                                  {"⚡ Coût IA estimé", "0,08 €/h  " + kGrey + "avec Gemini Flash</span>"},
                                  {"🔒 Audio envoyé sur Internet", "0 octet"},
                                  {"Comptes rendus envoyés · 30 j", "0"},
                                  {"Heures traitées · 30 j", "0 h 00"}}));
    EXPECT_EQ(text("trust"), kUsualTrust);

    const QImage image = renderWidget(p);
    EXPECT_FALSE(image.isNull());
}

TEST_F(DashboardPageTest, LiveMeetingHintProgressAndBlinkingDot)
{
    DashboardPage& p = page();
    // The first chunk alone gives a maximum of 1, the same as the idle bar. The next line raises
    // it.
    activity.onLogLine(QStringLiteral("10:00:00  réunion 7 : bloc 1 reçu"));
    EXPECT_EQ(p.findChild<QProgressBar*>()->maximum(), 1);

    // The highest chunk number received is taken as the total, not the number of lines: after
    // chunks 1 and 7 the total is 7.
    activity.onLogLine(QStringLiteral("10:00:30  réunion 7 : bloc 7 reçu"));
    const QString first = text("meetingTitle");
    // Three lines, so three changes: an odd number leaves the dot in the other colour. The single
    // line after them makes four, which brings the first colour back.
    for (int i = 1; i <= 3; ++i)
        activity.onLogLine(QStringLiteral("réunion 7 : bloc %1 transcrit en 2 s : bonjour").arg(i));
    const QString second = text("meetingTitle");
    // A lower chunk arriving late must not shrink the total; the bar is still expected to end at
    // 7.
    activity.onLogLine(QStringLiteral("réunion 7 : bloc 3 reçu"));
    const QString third = text("meetingTitle");

    EXPECT_TRUE(first.endsWith(QStringLiteral("●</span> Réunion en cours")));
    EXPECT_NE(first, second);        // three changes later: the other colour
    EXPECT_EQ(first, third);
    // Comparing the two results with != means that exactly one of the titles has the strong red.
    // The next check finds the paler one.
    EXPECT_TRUE(first.contains(QStringLiteral("#e5484d")) != second.contains(QStringLiteral("#e5484d")));
    EXPECT_TRUE(first.contains(QStringLiteral("#f7b8ba")) || second.contains(QStringLiteral("#f7b8ba")));

    // The start time is taken from the activity, since it depends on when the test runs.
    EXPECT_EQ(liveHint(), QStringLiteral("Réunion 7 · démarrée à %1 · 3 / 7 blocs transcrits")
                                .arg(activity.startedAt.toString(QStringLiteral("HH:mm"))));
    EXPECT_EQ(p.findChild<QProgressBar*>()->maximum(), 7);
    EXPECT_EQ(p.findChild<QProgressBar*>()->value(), 3);
    // The stamps in the log lines are 30 s apart, but the clock doesn't follow them and still
    // reads 00:00.
    EXPECT_EQ(text("chrono"), QStringLiteral("00:00"));
    EXPECT_EQ(card(0).at(2), QStringLiteral("#22b35e"));

    // The closing line names the meeting by its reference instead of the number 7 used so far, and
    // the hint takes over that name.
    activity.onLogLine(QStringLiteral("réunion 20260312_143005 terminée (7 blocs transcrits, 0 en échec) : production"));
    EXPECT_EQ(text("meetingTitle"), QStringLiteral("Dernière réunion"));
    EXPECT_TRUE(liveHint().startsWith(QStringLiteral("Réunion 20260312_143005 · démarrée à ")));

    // A finished meeting whose end was never seen has no duration.
    activity.finishedAt = QDateTime();
    // Fields written directly don't announce themselves. Without this signal the page would keep
    // showing the old duration.
    Q_EMIT activity.changed();
    EXPECT_EQ(text("chrono"), QStringLiteral("--:--"));

    renderWidget(p);
}

// The activity's fields for a known, finished meeting and the six tiles they give.
struct KpiCase {
    const char* name;
    int lastChunkIndex;
    bool raw;
    int speakers;
    // Shown only when the masking step is Done. With any other state in the table the tile is a
    // dash, although the count isn't zero; corrections follow the same rule.
    int masked;
    StepState maskingState;
    int corrections;
    StepState correctionState;
    int generationSecs;     // -1: not mailed
    // In tile order: duration, voices, masked data, corrections, generation time, cost.
    QStringList values;
    QString trust;
};

// A chunk lasts 30 s, so 10 chunks are 05:00 and cost 10 / 120 * 0.08 = 0.00667, shown as 0,007.
// Two chunks cost 0.00133, shown as 0,001. No speakers gives a dash, but a generation of 0 s is a
// real figure and reads "0 min 0 s". Raw text costs nothing and changes the trust line.
const KpiCase kKpiCases[] = {
    {"ten_chunks", 10, false, 0, 0, Waiting, 0, Waiting, -1,
     {"05:00", kDash, kDash, kDash, kDash, "0,007 €  " + kGrey + "soit 0,08 €/h</span>"}, kUsualTrust},
    {"one_hour_mailed", 120, false, 3, 4, Done, 12, Done, 125,
     {"1:00:00", "3", "4", "12", "2 min 5 s", "0,080 €  " + kGrey + "soit 0,08 €/h</span>"}, kUsualTrust},
    {"raw_text", 10, true, 1, 4, WithoutAi, 5, WithoutAi, 0,
     {"05:00", "1", kDash, kDash, "0 min 0 s", "0,000 €  " + kGrey + "sans IA</span>"}, kRawTrust},
    {"masking_failed_correction_running", 2, false, 2, 4, Failed, 7, Running, -1,
     {"01:00", "2", kDash, kDash, kDash, "0,001 €  " + kGrey + "soit 0,08 €/h</span>"}, kUsualTrust},
};

// The fixture is already a googletest Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class MeetingKpiTest : public DashboardPageTest, public ::testing::WithParamInterface<KpiCase> {};

TEST_P(MeetingKpiTest, TilesDescribeTheMeeting)
{
    const KpiCase& c = GetParam();
    // Builds the page before the first line arrives, so that it goes through the change from idle
    // to a known meeting.
    page();
    activity.onLogLine(QStringLiteral("réunion 7 : bloc 1 reçu, dernier bloc"));
    // The line above makes the meeting known; the fields are replaced afterwards, so that what the
    // line set doesn't override the case.
    activity.lastChunkIndex = c.lastChunkIndex;
    activity.rawText = c.raw;
    activity.speakerCount = c.speakers;
    activity.maskedCount = c.masked;
    activity.stepStates[int(ReportStep::Masking)] = c.maskingState;
    activity.correctionCount = c.corrections;
    activity.stepStates[int(ReportStep::Correction)] = c.correctionState;
    activity.finishedAt = QDateTime::currentDateTime();
    // The generation time runs from finishedAt to mailedAt. Both come from the same clock reading,
    // so 125 s gives exactly "2 min 5 s". An invalid date stands for a meeting not mailed, and its
    // tile is a dash.
    activity.mailedAt = c.generationSecs >= 0 ? activity.finishedAt.addSecs(c.generationSecs) : QDateTime();
    Q_EMIT activity.changed();

    // The values come in the order of creation, and the captions below pin that order, so a value
    // can't pass under the wrong tile.
    EXPECT_EQ(tileValues("kpi"), c.values);
    QStringList captions;
    for (const QStringList& tile : tiles("kpi"))
        captions.append(tile.at(0));
    EXPECT_EQ(captions, (QStringList{"Durée", "Voix séparées", "Données masquées", "Corrections", "Temps de génération",
                                     "⚡ Coût IA estimé"}));
    EXPECT_EQ(text("trust"), c.trust);
}

INSTANTIATE_TEST_SUITE_P(Meetings, MeetingKpiTest, ::testing::ValuesIn(kKpiCases),
                         rowName);

TEST_F(DashboardPageTest, AveragesAndStatisticsFromTheDatabase)
{
    // Half an hour of raw text: it counts in the hours and the average but not in the cost. The AI
    // meetings make 2.025 hours, and 2.025 * 0.08 = 0.162 is shown as 0,16 €.
    addMeeting(daysAgo(2), "REPORT_READY", false, 60);
    // The only mailed meeting inside the window, so its 61 s are the whole average. The other
    // mailed one is 40 days old and counts in neither figure.
    setGeneration(addMeeting(daysAgo(1), "MAILED", true, 240), 61);
    addMeeting(daysAgo(40), "MAILED", true, 6);
    addMeeting(daysAgo(0, 60), "RECEIVING", true, 3);

    // 0.5 + 2 + 0.025 hours in the window, the old meeting left out. The page reads the
    // statistics after its first refresh of the tiles: the averages follow at the next tick.
    EXPECT_EQ(tileValues("tile"), (QStringList{"3", "2 h 31", "0,16 €"}));
    // Waits with the event loop running, so the page's tick can happen; a plain sleep would block
    // it. The dash disappearing from the first tile is the sign that the averages have arrived.
    ASSERT_TRUE(QTest::qWaitFor([this] { return tileValues("kpi").value(0) != kDash; }, 3000));
    // 2.525 hours are 151.5 minutes; a third of that is 50.5, cut to 50. The total is cut in the
    // same way, from 2 h 31.5 to 2 h 31.
    EXPECT_EQ(tiles("kpi").value(0), (QStringList{"Durée moyenne d'une réunion", "50 min"}));
    EXPECT_EQ(tiles("kpi").value(1), (QStringList{"Temps moyen de génération", "1 min 1 s"}));
    EXPECT_EQ(tiles("kpi").value(4), (QStringList{"Comptes rendus envoyés · 30 j", "1"}));
    EXPECT_EQ(tiles("kpi").value(5), (QStringList{"Heures traitées · 30 j", "2 h 31"}));
    EXPECT_EQ(tileValues("tile"), (QStringList{"3", "2 h 31", "0,16 €"}));
    // Four meetings are stored, but the list stops at three.
    EXPECT_EQ(recentTexts().size(), 3);
}

struct StatsCase {
    const char* name;
    int chunks;
    bool useAi;
    QStringList values;
};

class StatisticsTextTest : public DashboardPageTest, public ::testing::WithParamInterface<StatsCase> {};

TEST_P(StatisticsTextTest, MeetingsHoursAndCost)
{
    // Written before tileValues() builds the page, so the first read already includes it and no
    // reload is needed.
    addMeeting(daysAgo(1), "MAILED", GetParam().useAi, GetParam().chunks);
    EXPECT_EQ(tileValues("tile"), GetParam().values);
}

// 1851 chunks are 15.425 hours: the 0.425 makes 25.5 minutes, cut to 25, and the cost of 1.234 is
// shown as 1,23 €. Three chunks last a minute and a half, so they read 0 h 01, and their cost of
// 0.002 disappears in the rounding to cents.
INSTANTIATE_TEST_SUITE_P(Figures, StatisticsTextTest,
                         ::testing::Values(StatsCase{"two_and_a_half_hours", 300, true, {"1", "2 h 30", "0,20 €"}},
                                           StatsCase{"three_chunks", 3, true, {"1", "0 h 01", "0,00 €"}},
                                           StatsCase{"cost_in_cents", 1851, true, {"1", "15 h 25", "1,23 €"}},
                                           StatsCase{"raw_text_costs_nothing", 300, false, {"1", "2 h 30", "0,00 €"}}),
                         rowName);

TEST_F(DashboardPageTest, RecentMeetingsWithTheirBadges)
{
    // Five meetings for a list of three: this one and the next must not show up. Fixed dates are
    // fine here, as the list has no age limit.
    addMeeting(QStringLiteral("20260310_080000"), "RECEIVING", true, 2);
    addMeeting(QStringLiteral("20260311_090000"), "ERROR", true, 4);
    addMeeting(QStringLiteral("20260312_143005"), "MAILED", false, 3);
    addMeeting(QStringLiteral("20260313_100000"), "REPORT_READY", true, 0);
    // Nine chunks are four and a half minutes, listed as 4 min.
    const int64_t last = addMeeting(QStringLiteral("20260314_110000"), "INTERRUPTED", true, 9);
    Q_UNUSED(last);

    // The spy has to be connected before the click further down. This call is also what builds the
    // page, after all five meetings are stored.
    QSignalSpy opened(&page(), &DashboardPage::openMeetingRequested);
    EXPECT_EQ(recentTexts(),
              (QStringList{"<b>14/03 à 11:00</b><br><span style='color:#6b7489'>4 min · remanié par l'IA</span>",
                           "<b>13/03 à 10:00</b><br><span style='color:#6b7489'>0 min · remanié par l'IA</span>",
                           "<b>12/03 à 14:30</b><br><span style='color:#6b7489'>1 min · texte brut</span>"}));
    const QStringList badges = badgeTexts();
    // In the order of the lines above. The style sheet is compared along with the label, so a
    // badge with the right word in the wrong colour fails too.
    EXPECT_EQ(badges, (QStringList{"Interrompu|background:#fde8e8; color:#c62828;", "Prêt|background:#e6edff; color:#2f6bff;",
                                   "Envoyé|background:#e3f6ea; color:#178a47;"}));

    const QList<QPushButton*> folders = page().findChildren<QPushButton*>(QStringLiteral("iconButton"));
    ASSERT_EQ(folders.size(), 3);
    EXPECT_EQ(folders.at(2)->toolTip(), QStringLiteral("Ouvrir le dossier de la réunion"));
    // The third button belongs to the third line, the meeting of 12/03. The signal must carry the
    // stored reference, not the short date on display.
    folders.at(2)->click();
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0).toString(), QStringLiteral("20260312_143005"));

    // A reload replaces the lines instead of adding to them.
    page().refreshRecentAndStats();
    EXPECT_EQ(recentTexts().size(), 3);
    // No event loop runs between the reload and this count. The old buttons must therefore be gone
    // at once: one merely scheduled with deleteLater() would still be found.
    EXPECT_EQ(page().findChildren<QPushButton*>(QStringLiteral("iconButton")).size(), 3);
    renderWidget(page());
}

// A report that is ready but could not be mailed is a failure in the list, with what happened;
// a raw-text mail that failed is said too.
TEST_F(DashboardPageTest, FailedMailsInTheRecentMeetings)
{
    MeetingStore store(connection->database());
    int attempts = 0;
    // The oldest of four, so it stays out of the list until a newer one is deleted below.
    const int64_t refused = addMeeting(QStringLiteral("20260310_080000"), "REPORT_READY", true, 2);
    // The stored error text decides the words shown. A reply code from the server, such as 550,
    // becomes "mail refusé"; a failed connection, or the reply -1 used further down, becomes an
    // unreachable server.
    ASSERT_TRUE(store.markDeliveryFailed(refused, DeliveryKind::Final,
                                         QStringLiteral("SMTP « RCPT TO:<a@b.fr> » : réponse 550 inconnu"), attempts));
    const int64_t unreachable = addMeeting(QStringLiteral("20260311_090000"), "REPORT_READY", true, 2);
    ASSERT_TRUE(store.markDeliveryFailed(unreachable, DeliveryKind::Final,
                                         QStringLiteral("connexion chiffrée à 127.0.0.1:1 impossible : Connection refused"),
                                         attempts));
    // Only the raw-text mail failed here, and the final report was sent. The badge therefore stays
    // "Envoyé" and the failure is told in the line alone.
    const int64_t rawFailed = addMeeting(QStringLiteral("20260312_143005"), "MAILED", true, 2);
    ASSERT_TRUE(store.markDeliveryFailed(rawFailed, DeliveryKind::Raw, QStringLiteral("SMTP «  » : réponse -1 "), attempts));
    ASSERT_TRUE(store.markDeliverySent(rawFailed, DeliveryKind::Final, QStringLiteral("a.pdf;a.docx")));
    // Ready with no failed delivery: it keeps the blue badge, which shows that REPORT_READY by
    // itself isn't taken as a failure.
    addMeeting(QStringLiteral("20260313_100000"), "REPORT_READY", true, 0);

    EXPECT_EQ(recentTexts(),
              (QStringList{"<b>13/03 à 10:00</b><br><span style='color:#6b7489'>0 min · remanié par l'IA</span>",
                           "<b>12/03 à 14:30</b><br><span style='color:#6b7489'>1 min · remanié par l'IA · texte brut "
                           "non envoyé : serveur de mail injoignable</span>",
                           "<b>11/03 à 09:00</b><br><span style='color:#6b7489'>1 min · remanié par l'IA · serveur de "
                           "mail injoignable</span>"}));
    const QStringList badges = badgeTexts();
    EXPECT_EQ(badges, (QStringList{"Prêt|background:#e6edff; color:#2f6bff;", "Envoyé|background:#e3f6ea; color:#178a47;",
                                   "Non envoyé|background:#fde8e8; color:#c62828;"}));

    // The refused one, once it is among the newest three.
    sql(QStringLiteral("DELETE FROM meeting WHERE reference = '20260313_100000'"), {});
    // The page doesn't notice a row deleted behind its back, so the reload is asked for.
    page().refreshRecentAndStats();
    // value(2) gives an empty string when the list is too short, so the check fails with the
    // printed lines instead of stopping on an index.
    EXPECT_TRUE(recentTexts().value(2).contains(QStringLiteral("1 min · remanié par l'IA · mail refusé")))
        << recentTexts().join('\n').toStdString();
}

// After a restart the report worker retries the mail of a meeting with no chunk line before:
// the steps card names that meeting, says what happened, and the list shows the failure.
TEST_F(DashboardPageTest, StepsCardNamesTheMeetingOfAFailedMail)
{
    // Finds the card as the parent of the first step label, then its title. It is a lambda so that
    // each check looks the label up afresh.
    const auto stepsTitle = [this] {
        return page().findChild<QLabel*>(QStringLiteral("stepName"))->parentWidget()->findChild<QLabel*>(
            QStringLiteral("cardTitle"));
    };
    EXPECT_EQ(stepsTitle()->text(), QStringLiteral("Compte rendu"));
    // A meeting known only by its number is named by it. Once a line brings a reference, as below,
    // the title shows a short date instead.
    activity.onLogLine(QStringLiteral("réunion 7 : début (bloc 0)"));
    EXPECT_EQ(stepsTitle()->text(), QStringLiteral("Compte rendu · réunion 7"));

    const int64_t id = addMeeting(QStringLiteral("20260312_143005"), "REPORT_READY", true, 2);
    int attempts = 0;
    const QString error = QStringLiteral("SMTP « MAIL FROM:<p@b.fr> » : réponse 554 refusé");
    // The failure is needed in two places: the list reads it from the database, the steps card
    // from the log line. The row is written first, because the line makes the page reload the
    // list.
    ASSERT_TRUE(MeetingStore(connection->database()).markDeliveryFailed(id, DeliveryKind::Final, error, attempts));
    activity.onLogLine(QStringLiteral("12:00:00  réunion 20260312_143005 : compte rendu non envoyé (%1), nouvel essai "
                                      "au prochain démarrage").arg(error));

    EXPECT_EQ(stepsTitle()->text(), QStringLiteral("Compte rendu · réunion du 12/03 à 14:30"));
    QStringList hints;
    for (QLabel* label : stepsTitle()->parentWidget()->findChildren<QLabel*>(QStringLiteral("hint"), Qt::FindDirectChildrenOnly))
        hints.append(label->text());
    // The sixth hint belongs to the mailing step. The long server error is reduced to the same two
    // words as in the list, followed by the retry.
    EXPECT_EQ(hints.value(5), QStringLiteral("Échec · mail refusé, nouvel essai au prochain démarrage"));
    QStringList badges;
    for (QLabel* label : page().findChildren<QLabel*>(QStringLiteral("pill")))
        badges.append(label->text());
    // The page was built while the database was empty, so a badge can only come from a reload set
    // off by the log line.
    EXPECT_EQ(badges, QStringList{"Non envoyé"}) << "the failure reloads the list";
}

TEST_F(DashboardPageTest, MailedReportReloadsTheListAtEveryChange)
{
    page();
    activity.onLogLine(QStringLiteral("réunion 7 : bloc 1 reçu, dernier bloc"));
    addMeeting(QStringLiteral("20260312_143005"), "MAILED", true, 2);
    // A step in progress doesn't read the database again: the meeting stored just before is still
    // absent from the list.
    activity.onLogLine(QStringLiteral("réunion 20260312_143005 : synthèse par l'IA..."));
    EXPECT_EQ(recentTexts(), QStringList{"Aucune réunion pour l'instant"});

    // The mailed report sets off the first reload, and from then on every change does. That is why
    // the transcription line of another meeting, a little further down, brings in the second row.
    activity.onLogLine(QStringLiteral("réunion 20260312_143005 : compte rendu envoyé par mail"));
    EXPECT_EQ(recentTexts().size(), 1);
    addMeeting(QStringLiteral("20260313_143005"), "RECEIVING", true, 2);
    activity.onLogLine(QStringLiteral("réunion 7 : bloc 1 transcrit en 1 s : fin"));
    EXPECT_EQ(recentTexts().size(), 2);

    addMeeting(QStringLiteral("20260314_143005"), "RECEIVING", true, 2);
    // Three meetings are stored by now, but the start of a new one ends the reloads, so the list
    // stays at two.
    activity.onLogLine(QStringLiteral("réunion 8 : début (bloc 0)"));   // a new meeting: no more reloads
    EXPECT_EQ(recentTexts().size(), 2);
}

TEST_F(DashboardPageTest, StepHintsShowStateAndDetail)
{
    page();
    activity.onLogLine(QStringLiteral("réunion 7 : début (bloc 0)"));
    // The states cover a step with a detail, one without, one that runs without AI and one that
    // failed. The synthesis is left untouched to show the waiting text.
    activity.stepStates[int(ReportStep::Speakers)] = Done;
    activity.stepDetails[int(ReportStep::Speakers)] = QStringLiteral("2 intervenants");
    activity.stepStates[int(ReportStep::Masking)] = Done;
    activity.stepStates[int(ReportStep::Correction)] = WithoutAi;
    activity.stepDetails[int(ReportStep::Correction)] = QStringLiteral("texte brut");
    activity.stepStates[int(ReportStep::Delivery)] = Failed;
    Q_EMIT activity.changed();

    const QList<QLabel*> nameLabels = page().findChildren<QLabel*>(QStringLiteral("stepName"));
    // Fatal, because the first label is used next to find the card.
    ASSERT_EQ(nameLabels.size(), kReportStepCount);
    QWidget* stepsCard = nameLabels.at(0)->parentWidget();
    QStringList names;
    for (QLabel* label : nameLabels)
        names.append(label->text());
    QStringList hints;
    // Direct children only, so that labels nested deeper in the card don't shift the positions.
    for (QLabel* label : stepsCard->findChildren<QLabel*>(QStringLiteral("hint"), Qt::FindDirectChildrenOnly))
        hints.append(label->text());
    EXPECT_EQ(names, (QStringList{"Transcription", "Voix séparées", "Données masquées", "Relecture par l'IA",
                                  "Synthèse par l'IA", "Envoi du compte rendu"}));
    // The detail follows a dot only where there is one: the masking step, done without detail,
    // reads just "Terminé". The first step runs because of the line that started the meeting.
    EXPECT_EQ(hints, (QStringList{"En cours", "Terminé · 2 intervenants", "Terminé", "Sans IA · texte brut", "En attente",
                                  "Échec"}));
}

TEST_F(DashboardPageTest, PhoneCardFreshForUnderTwoMinutes)
{
    page();
    // The limit itself is already too old: 119 s is green, 120 s is grey. The text stays the same
    // on both sides and only the colour changes.
    for (const auto& [age, colour] : {std::pair{119, "#22b35e"}, std::pair{120, "#9aa3b5"}}) {
        activity.lastChunkAt = QDateTime::currentDateTime().addSecs(-age);
        Q_EMIT activity.changed();
        // The expected time is read back from the field just set, since it depends on the clock.
        EXPECT_EQ(card(0), (QStringList{"Connexion téléphone mobile",
                                        "Dernier envoi à " + activity.lastChunkAt.toString(QStringLiteral("HH:mm:ss")),
                                        QString::fromLatin1(colour)}))
            << age;
    }
}

struct ServerCase {
    const char* name;
    bool running;
    const char* address;
    QStringList card;
    // False by default, so only the last case has to give it.
    bool settingsToComplete = false;
};

class ServerInfoTest : public DashboardPageTest, public ::testing::WithParamInterface<ServerCase> {};

TEST_P(ServerInfoTest, ServerCard)
{
    // The server's state arrives through this call, not through the activity or the database.
    page().setServerInfo(GetParam().running, QString::fromLatin1(GetParam().address), GetParam().settingsToComplete);
    EXPECT_EQ(card(1), GetParam().card);
}

// Running isn't enough for green: without an address the phone can't reach the PC and the dot is
// orange. A stopped server is red and its address isn't shown, even when one is given. Settings
// still to complete change only the advice.
INSTANTIATE_TEST_SUITE_P(
    States, ServerInfoTest,
    ::testing::Values(
        ServerCase{"running_with_address", true, "100.64.1.2:8765",
                   {"Connexion serveur Plenora", "Adresse IP Tailscale · 100.64.1.2:8765", "#22b35e"}},
        ServerCase{"running_without_tailscale", true, "",
                   {"Connexion serveur Plenora", "Tailscale inactif : le téléphone ne peut pas joindre le PC", "#f0a020"}},
        ServerCase{"stopped", false, "100.64.1.2:8765",
                   {"Connexion serveur : serveur arrêté", "Démarrez-le depuis le menu Journal", "#e5484d"}},
        ServerCase{"stopped_with_settings_to_complete", false, "",
                   {"Connexion serveur : serveur arrêté", "Fichier de réglages à compléter : ouvrez « Paramètres »",
                    "#e5484d"},
                   true}),
    rowName);

struct AiCase {
    const char* name;
    const char* provider;
    bool fallback;
    bool masking;
    QStringList card;
};

class AiInfoTest : public DashboardPageTest, public ::testing::WithParamInterface<AiCase> {};

TEST_P(AiInfoTest, AiCard)
{
    page().setAiInfo(QString::fromUtf8(GetParam().provider), GetParam().fallback, GetParam().masking);
    EXPECT_EQ(card(2), GetParam().card);
}

// Green appears here only with a provider and masking on; lacking either one gives orange. The
// fallback adds its words to the hint without changing the colour.
INSTANTIATE_TEST_SUITE_P(
    Settings, AiInfoTest,
    ::testing::Values(
        AiCase{"masking_with_fallback", "Claude", true, true,
               {"Connexion IA cloud : Claude", "Données personnelles masquées · Claude en secours", "#22b35e"}},
        AiCase{"masking_off", "Claude", false, false, {"Connexion IA cloud : Claude", "⚠ Masquage désactivé", "#f0a020"}},
        AiCase{"not_set_up", "", false, true,
               {"Connexion IA cloud : non réglée", "Données personnelles masquées", "#f0a020"}}),
    rowName);

TEST_F(DashboardPageTest, TemplateCardAndButtons)
{
    DashboardPage& p = page();
    // The spies are connected before any click, since a signal sent earlier would not be counted.
    QSignalSpy choose(&p, &DashboardPage::chooseTemplateRequested);
    QSignalSpy restore(&p, &DashboardPage::restoreTemplateRequested);
    QSignalSpy import(&p, &DashboardPage::importRequested);
    QPushButton* restoreButton = nullptr;
    QPushButton* chooseButton = nullptr;
    QPushButton* importButton = p.findChild<QPushButton*>(QStringLiteral("primary"));
    // These two buttons are told apart by their text, so a new wording in the page must be
    // followed here.
    for (QPushButton* button : p.findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Modèle d'origine"))
            restoreButton = button;
        if (button->text() == QStringLiteral("Modifier…"))
            chooseButton = button;
    }
    // Fatal, because the three pointers are used from here on.
    ASSERT_TRUE(restoreButton && chooseButton && importButton);
    EXPECT_EQ(importButton->text(), QStringLiteral("📂  Importer Teams / Zoom…"));

    p.setTemplateInfo(QStringLiteral("modèle d'origine"), false);
    EXPECT_FALSE(restoreButton->isEnabled());
    // The flag, and not the file name, enables the button. It must be on before the clicks below:
    // in Qt a click() on a disabled button does nothing, and restore would stay at 0.
    p.setTemplateInfo(QStringLiteral("mon_modele.docx"), true);
    EXPECT_TRUE(restoreButton->isEnabled());
    bool shown = false;
    for (QLabel* label : p.findChildren<QLabel*>())
        shown = shown || label->text() == QStringLiteral("📄  mon_modele.docx");
    EXPECT_TRUE(shown);

    chooseButton->click();
    restoreButton->click();
    importButton->click();
    // One signal each after three clicks: no button sends twice or sets off the signal of another.
    EXPECT_EQ(choose.count(), 1);
    EXPECT_EQ(restore.count(), 1);
    EXPECT_EQ(import.count(), 1);
}

} // namespace
