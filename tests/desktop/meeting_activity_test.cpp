// The live meeting model fed with the server's log lines as the pipeline and report stages write them.
#include "desktop/meeting_activity.h"

#include "common/activity_lines.h"

#include "support/case_table.h"
#include "support/qt_printers.h"

#include <QSignalSpy>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

// Feeds log lines to a MeetingActivity through onLogLine() and checks the steps, counters, times
// and number of changed signals they leave. Lines come mainly from the ActivityLine functions, and
// two tables also pin their exact wording, so writer and reader of the log cannot drift apart
// unseen. One table covers lines that move a report step, one the lines that are taken or ignored,
// and one whole runs of lines. The plain tests at the end cover what passes from one meeting to
// the next and the order of the steps.
constexpr StepState Waiting = StepState::Waiting;
constexpr StepState Running = StepState::Running;
constexpr StepState Done = StepState::Done;
constexpr StepState WithoutAi = StepState::WithoutAi;
constexpr StepState Failed = StepState::Failed;

// Report lines name a meeting by this key, chunk lines by a number such as 7. The model accepts
// both for the same meeting, which is why the tests start meeting 7 and then offer lines with this
// key.
const QString kRef = QStringLiteral("20260312_143005");

// For lines and details written out by hand, accents included; q() below does the same for the
// std::string that the ActivityLine functions return.
QString line(const char* text)
{
    return QString::fromUtf8(text);
}

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

// Offers the line once the meeting 7 started; the number of changes it emitted.
int changesAfterStart(MeetingActivity& activity, const std::string& text)
{
    // Sent before the spy exists, so its own change is not counted. It also puts the transcription
    // step in Running, which StepLineTest allows for.
    activity.onLogLine(q(ActivityLine::chunkStartLine(7)));
    QSignalSpy spy(&activity, &MeetingActivity::changed);
    activity.onLogLine(q(text));
    return spy.count();
}

// One report or AI line as its writer formats it, the text it must be, and the step it moves
// when offered after the meeting 7 started.
struct StepLineCase {
    const char* name;
    // Built by the formatter when the table is initialised; the test compares it with text before
    // offering it to the model.
    std::string line;
    const char* text;
    ReportStep step;
    StepState state;
    const char* detail;
    // A pointer to member lets each row name the counter it checks; the test reads it with
    // activity.*c.counter.
    int MeetingActivity::*counter;  // nullptr: no counter to check
    int count;
};

// Must stay between kRef and the tables: globals of one source file are initialised in the order
// of their definition, and the rows below call formatters with this string.
const std::string kRefText = kRef.toStdString();
// The two kinds of mail failure that the model tells apart. A reply code from the server, here
// 550, gives "mail refusé"; a connection that could not be made gives "serveur de mail
// injoignable", and so does the reply -1 in the row mail_server_silent.
const char kSmtpRefused[] = "SMTP « RCPT TO:<a@b.fr> » : réponse 550 5.1.1 inconnu";
const char kSmtpUnreachable[] = "connexion chiffrée à 127.0.0.1:1 impossible : Connection refused";

// Each row moves one step, as speakersLine(key, 2, 14) does: Speakers becomes Done with the detail
// "2 voix" and speakerCount 2, and the 14 turns are not shown. Some results are less obvious:
// speakers that were not separated still end the step as Done, with one speaker; a refused
// template marks the delivery Failed; a raw text that could not be mailed leaves the delivery
// Waiting and changes its detail alone. The first row has a time prefix, which the model must
// skip.
const StepLineCase kStepLines[] = {
    {"separation_running", "12:00:01  " + ActivityLine::separationStartLine(kRefText, 3),
     "12:00:01  réunion 20260312_143005 : séparation des intervenants (3 personnes présentes)...",
     ReportStep::Speakers, Running, "", nullptr, 0},
    {"separation_running_alone", ActivityLine::separationStartLine(kRefText, 1),
     "réunion 20260312_143005 : séparation des intervenants...", ReportStep::Speakers, Running, "", nullptr, 0},
    {"separation_done", ActivityLine::speakersLine(kRefText, 2, 14),
     "réunion 20260312_143005 : 2 intervenants, 14 prise(s) de parole", ReportStep::Speakers, Done, "2 voix",
     &MeetingActivity::speakerCount, 2},
    {"separation_failed", ActivityLine::notSeparatedLine(kRefText, "désactivée dans les réglages"),
     "réunion 20260312_143005 : intervenants non séparés (désactivée dans les réglages)", ReportStep::Speakers, Done,
     "désactivée dans les réglages", &MeetingActivity::speakerCount, 1},
    {"masked", ActivityLine::maskedLine(kRefText, 4),
     "réunion 20260312_143005 : 4 donnée(s) personnelle(s) masquée(s) avant l'IA (liste dans le fichier log)",
     ReportStep::Masking, Done, "4 masquée(s)", &MeetingActivity::maskedCount, 4},
    // Chosen before the synthesis runs: the delivery waits for it (see NeverTwoReportStepsRunAtOnce).
    {"template_chosen", ActivityLine::templateLine(kRefText, "/home/u/Plenora/templates/modele_defaut.docx", "lieu"),
     "réunion 20260312_143005 : modèle /home/u/Plenora/templates/modele_defaut.docx, champs libres : lieu",
     ReportStep::Delivery, Waiting, "", nullptr, 0},
    {"template_refused",
     ActivityLine::templateReplacedLine(
         kRefText, ActivityLine::templateUnreadableText(QStringLiteral("/d/20260312_143005/modele.docx")).toStdString()),
     "réunion 20260312_143005 : modèle .docx illisible : /d/20260312_143005/modele.docx, modèle par défaut utilisé",
     ReportStep::Delivery, Failed, "modèle Word illisible", nullptr, 0},
    {"mailed", ActivityLine::reportMailLine(kRefText, ActivityLine::mailedText()),
     "réunion 20260312_143005 : compte rendu envoyé par mail", ReportStep::Delivery, Done, "PDF et Word envoyés", nullptr,
     0},
    {"mail_refused", ActivityLine::reportMailLine(kRefText, ActivityLine::reportNotMailedText(kSmtpRefused)),
     "réunion 20260312_143005 : compte rendu non envoyé (SMTP « RCPT TO:<a@b.fr> » : réponse 550 5.1.1 inconnu), nouvel "
     "essai au prochain démarrage",
     ReportStep::Delivery, Failed, "mail refusé, nouvel essai au prochain démarrage", nullptr, 0},
    {"mail_server_unreachable", ActivityLine::reportMailLine(kRefText, ActivityLine::reportNotMailedText(kSmtpUnreachable)),
     "réunion 20260312_143005 : compte rendu non envoyé (connexion chiffrée à 127.0.0.1:1 impossible : Connection "
     "refused), nouvel essai au prochain démarrage",
     ReportStep::Delivery, Failed, "serveur de mail injoignable, nouvel essai au prochain démarrage", nullptr, 0},
    {"mail_server_silent",
     ActivityLine::reportMailLine(kRefText, ActivityLine::reportNotMailedText("SMTP «  » : réponse -1 ")),
     "réunion 20260312_143005 : compte rendu non envoyé (SMTP «  » : réponse -1 ), nouvel essai au prochain démarrage",
     ReportStep::Delivery, Failed, "serveur de mail injoignable, nouvel essai au prochain démarrage", nullptr, 0},
    {"mail_not_built", ActivityLine::reportMailLine(kRefText, ActivityLine::reportNotMailedText("")),
     "réunion 20260312_143005 : compte rendu non envoyé (), nouvel essai au prochain démarrage", ReportStep::Delivery,
     Failed, "mail non envoyé, nouvel essai au prochain démarrage", nullptr, 0},
    {"raw_text_mail_refused",
     ActivityLine::rawTextMailLine(kRefText, ActivityLine::notMailedText("SMTP « MAIL FROM:<p@b.fr> » : réponse 553 refusé")),
     "réunion 20260312_143005 : texte brut non envoyé (SMTP « MAIL FROM:<p@b.fr> » : réponse 553 refusé)",
     ReportStep::Delivery, Waiting, "texte brut non envoyé : mail refusé", nullptr, 0},
    {"correction_cloud", ActivityLine::correctionByLine(kRefText, "claude-sonnet-4"),
     "réunion 20260312_143005 : correction du texte par claude-sonnet-4...", ReportStep::Correction, Running,
     "claude-sonnet-4", nullptr, 0},
    {"correction_fallback", ActivityLine::correctionByLine(kRefText, "gpt-4o (secours)"),
     "réunion 20260312_143005 : correction du texte par gpt-4o (secours)...", ReportStep::Correction, Running,
     "gpt-4o (secours)", nullptr, 0},
    {"correction_local", ActivityLine::correctionByLine(kRefText, "le modèle local"),
     "réunion 20260312_143005 : correction du texte par le modèle local...", ReportStep::Correction, Running,
     "le modèle local", nullptr, 0},
    {"correction_count", ActivityLine::correctionCountLine(kRefText, 12, 3, 40, false),
     "réunion 20260312_143005 : 12 correction(s), 3 refusée(s), en 40 s (correction incomplète)", ReportStep::Correction,
     Done, "12 correction(s)", &MeetingActivity::correctionCount, 12},
    {"correction_count_complete", ActivityLine::correctionCountLine(kRefText, 4, 0, 9, true),
     "réunion 20260312_143005 : 4 correction(s), 0 refusée(s), en 9 s", ReportStep::Correction, Done, "4 correction(s)",
     &MeetingActivity::correctionCount, 4},
    {"correction_impossible", ActivityLine::correctionImpossibleLine(kRefText),
     "réunion 20260312_143005 : correction impossible pour l'instant", ReportStep::Correction, Failed,
     "nouvel essai plus tard", nullptr, 0},
    {"synthesis_running", ActivityLine::synthesisStartLine(kRefText), "réunion 20260312_143005 : synthèse par l'IA...",
     ReportStep::Synthesis, Running, "", nullptr, 0},
    {"synthesis_fallback", ActivityLine::synthesisFallbackLine(kRefText, "délai dépassé"),
     "réunion 20260312_143005 : délai dépassé, synthèse par Claude (secours)...", ReportStep::Synthesis, Running,
     "Claude (secours)", nullptr, 0},
    {"synthesis_done", ActivityLine::synthesisDoneLine(kRefText, 2, 5),
     "réunion 20260312_143005 : synthèse faite (2 décision(s), 5 action(s))", ReportStep::Synthesis, Done,
     "2 décision(s), 5 action(s)", nullptr, 0},
    {"synthesis_failed", ActivityLine::synthesisImpossibleLine(kRefText, "HTTP 500"),
     "réunion 20260312_143005 : synthèse impossible (HTTP 500)", ReportStep::Synthesis, Failed, "service muet", nullptr, 0},
};

class StepLineTest : public ::testing::TestWithParam<StepLineCase> {};

TEST_P(StepLineTest, MovesItsStepAndEmitsOnce)
{
    const StepLineCase& c = GetParam();
    // Pins the formatter's wording first, so a changed log text is reported as such and not just
    // as a step that did not move.
    EXPECT_EQ(c.line, c.text);
    MeetingActivity activity(nullptr);

    // One line gives one signal, even when it changes a state, a detail and a counter together.
    EXPECT_EQ(changesAfterStart(activity, c.line), 1);
    EXPECT_EQ(activity.stepState(c.step), c.state);
    EXPECT_EQ(activity.stepDetail(c.step), line(c.detail));
    if (c.counter) {
        EXPECT_EQ(activity.*c.counter, c.count);
    }
    // A line may touch no step but its own. Transcription is left out because the start line has
    // already set it to Running.
    for (ReportStep step : kReportSteps) {
        if (step != ReportStep::Transcription && step != c.step) {
            EXPECT_EQ(activity.stepState(step), Waiting) << "step " << int(step);
        }
    }
    // Only the row "mailed" may set the time of the mail; a failed one must leave it invalid.
    // QByteArray compares the characters, where == on two const char* would compare addresses.
    EXPECT_EQ(activity.mailedAt.isValid(), QByteArray(c.name) == "mailed");
}

INSTANTIATE_TEST_SUITE_P(ReportLines, StepLineTest, ::testing::ValuesIn(kStepLines),
                         rowName);

// The other lines as their writers format them, the text each must be, and whether the activity
// takes it when offered after the meeting 7 started.
struct WrittenLineCase {
    const char* name;
    std::string line;
    const char* text;
    // True expects exactly one changed signal, false expects none.
    bool taken;
};

// Rows that are left alone matter as much as the others: a chunk sent again is not a new
// reception, an import line is not a meeting's progress, and a mail sent but not recorded is not
// shown as delivered. The raw text's mail is ignored when it succeeds, while its failure is taken,
// as the row raw_text_mail_refused above shows. The first row names meeting 8 while 7 is running,
// and is taken as a new meeting.
const WrittenLineCase kWrittenLines[] = {
    {"chunk_start", ActivityLine::chunkStartLine(8), "réunion 8 : début (bloc 0)", true},
    {"chunk_received", ActivityLine::chunkReceivedLine(7, 12, false), "réunion 7 : bloc 12 reçu", true},
    {"last_chunk_received", ActivityLine::chunkReceivedLine(7, 3, true), "réunion 7 : bloc 3 reçu, dernier bloc", true},
    {"chunk_resent", ActivityLine::chunkReceivedLine(7, 2, false, false), "réunion 7 : bloc 2 renvoyé, ignoré", false},
    {"last_chunk_resent", ActivityLine::chunkReceivedLine(7, 3, true, false),
     "réunion 7 : bloc 3 renvoyé, ignoré, dernier bloc", false},
    {"chunk_transcribed", ActivityLine::chunkTranscribedLine(7, 1, 4, "bonjour à tous"),
     "réunion 7 : bloc 1 transcrit en 4 s : bonjour à tous", true},
    {"meeting_finished", ActivityLine::meetingFinishedLine(kRefText, 3, 1),
     "réunion 20260312_143005 terminée (3 blocs transcrits, 1 en échec) : production des comptes rendus", true},
    {"raw_text", ActivityLine::rawTextLine(kRefText), "réunion 20260312_143005 : texte brut demandé, aucune correction",
     true},
    {"raw_text_mailed", ActivityLine::rawTextMailLine(kRefText, ActivityLine::mailedText()),
     "réunion 20260312_143005 : texte brut envoyé par mail", false},
    {"raw_text_mailed_not_recorded",
     ActivityLine::rawTextMailLine(kRefText, ActivityLine::mailedNotRecordedText("database is locked")),
     "réunion 20260312_143005 : texte brut envoyé, mais non enregistré : database is locked", false},
    {"report_mailed_not_recorded",
     ActivityLine::reportMailLine(kRefText, ActivityLine::mailedNotRecordedText("database is locked")),
     "réunion 20260312_143005 : compte rendu envoyé, mais non enregistré : database is locked", false},
    {"template_replaced_for_another_reason", ActivityLine::templateReplacedLine(kRefText, "archive vide"),
     "réunion 20260312_143005 : archive vide, modèle par défaut utilisé", false},
    {"recording_imported", ActivityLine::importLine("appel.m4a", 12, 25, kRefText),
     "import de appel.m4a : 12 min d'audio, 25 bloc(s), réunion 20260312_143005", false},
};

class WrittenLineTest : public ::testing::TestWithParam<WrittenLineCase> {};

TEST_P(WrittenLineTest, IsItsTextAndTakenOrLeft)
{
    const WrittenLineCase& c = GetParam();
    EXPECT_EQ(c.line, c.text);
    MeetingActivity activity(nullptr);

    EXPECT_EQ(changesAfterStart(activity, c.line), c.taken ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(WrittenLines, WrittenLineTest, ::testing::ValuesIn(kWrittenLines), rowName);

// A run of lines and the model it leaves.
struct SequenceCase {
    const char* name;
    QStringList lines;
    // Counted from the first line on, with no meeting started beforehand, unlike the two tables
    // above.
    int changes;
    // The number from the chunk lines, not the report's key. It stays empty when a run holds just
    // the line of a finished meeting.
    QString reference;
    bool live;
    int lastChunkIndex;
    int transcribedCount;
    // Both lists have one entry for each step, in the order transcription, speakers, masking,
    // correction, synthesis, delivery.
    QList<StepState> states;
    QStringList details;
};

const QStringList kNoDetails = {"", "", "", "", "", ""};

// Runs where the order or the meeting matters. Chunks 3, 1, 2 leave lastChunkIndex at 3, yet give
// three signals. Chunk 2 of meeting 8 after meeting 7 first clears the counters, then records 2. A
// chunk received after the last one does not make the meeting live again. A transcript for meeting
// 8 while 7 is shown gives a signal but is not counted. Words quoted inside a transcript or a file
// name are not read as log lines of their own. After a raw text request, the correction count is
// ignored.
const SequenceCase kSequences[] = {
    {"chunk_start_with_time_prefix", {q("08:15:00  " + ActivityLine::chunkStartLine(7))}, 1, "7", true, 0, 0,
     {Running, Waiting, Waiting, Waiting, Waiting, Waiting}, kNoDetails},
    {"same_meeting_keeps_counters",
     {q(ActivityLine::chunkStartLine(7)), q(ActivityLine::chunkReceivedLine(7, 1, false)),
      q(ActivityLine::chunkTranscribedLine(7, 1, 4, "bonjour à tous")), q(ActivityLine::chunkReceivedLine(7, 2, false))},
     4, "7", true, 2, 1, {Running, Waiting, Waiting, Waiting, Waiting, Waiting}, kNoDetails},
    {"out_of_order_keeps_highest",
     {q(ActivityLine::chunkReceivedLine(7, 3, false)), q(ActivityLine::chunkReceivedLine(7, 1, false)),
      q(ActivityLine::chunkReceivedLine(7, 2, false))},
     3, "7", true, 3, 0, {Running, Waiting, Waiting, Waiting, Waiting, Waiting}, kNoDetails},
    {"new_number_resets_then_records",
     {q(ActivityLine::chunkReceivedLine(7, 4, false)), q(ActivityLine::chunkTranscribedLine(7, 4, 2, "fin")),
      q(ActivityLine::speakersLine("7", 2, 3)), q(ActivityLine::chunkReceivedLine(8, 2, false))},
     4, "8", true, 2, 0, {Running, Waiting, Waiting, Waiting, Waiting, Waiting}, kNoDetails},
    {"last_chunk_stops_live_for_good",
     {q(ActivityLine::chunkStartLine(7)), q(ActivityLine::chunkReceivedLine(7, 3, true)),
      q(ActivityLine::chunkReceivedLine(7, 2, false))},
     3, "7", false, 3, 0, {Running, Waiting, Waiting, Waiting, Waiting, Waiting}, kNoDetails},
    {"new_meeting_on_its_last_chunk", {q(ActivityLine::chunkReceivedLine(9, 1, true))}, 1, "9", false, 1, 0,
     {Running, Waiting, Waiting, Waiting, Waiting, Waiting}, kNoDetails},
    {"resent_chunk_is_not_a_reception",
     {q(ActivityLine::chunkStartLine(7)), q(ActivityLine::chunkReceivedLine(7, 2, false, false))}, 1, "7", true, 0, 0,
     {Running, Waiting, Waiting, Waiting, Waiting, Waiting}, kNoDetails},
    {"transcribed_for_another_meeting",
     {q(ActivityLine::chunkStartLine(7)), q(ActivityLine::chunkTranscribedLine(8, 1, 3, "bonjour"))}, 2, "7", true, 0, 0,
     {Running, Waiting, Waiting, Waiting, Waiting, Waiting}, kNoDetails},
    {"meeting_finished",
     {q(ActivityLine::chunkReceivedLine(7, 3, true)), q(ActivityLine::meetingFinishedLine(kRefText, 3, 0))},
     2, "7", false, 3, 0, {Done, Waiting, Waiting, Waiting, Waiting, Waiting}, {"3 blocs", "", "", "", "", ""}},
    {"finished_whatever_the_key", {q(ActivityLine::meetingFinishedLine("20260101_090000", 12, 1))}, 1, "", false, 0, 0,
     {Done, Waiting, Waiting, Waiting, Waiting, Waiting}, {"12 blocs", "", "", "", "", ""}},
    {"transcript_quoting_a_report_line",
     {q(ActivityLine::chunkStartLine(7)), q(ActivityLine::chunkTranscribedLine(7, 1, 2, "la synthèse impossible à faire"))},
     2, "7", true, 0, 1, {Running, Waiting, Waiting, Waiting, Waiting, Waiting}, kNoDetails},
    {"transcript_quoting_a_chunk_line",
     {q(ActivityLine::chunkStartLine(7)), q(ActivityLine::chunkTranscribedLine(7, 1, 2, "il a dit réunion 9 : bloc 1 reçu"))},
     2, "7", true, 0, 1, {Running, Waiting, Waiting, Waiting, Waiting, Waiting}, kNoDetails},
    {"chunk_texts_in_the_middle_of_a_line",
     {line("import de réunion 9 : bloc 4 reçu, dernier bloc.m4a : décodage..."),
      line("import de réunion <u>x terminée (9 blocs).m4a : échec (format inconnu)"),
      line("lexique : réunion 20260312_143005 : compte rendu envoyé par mail")},
     0, "", false, 0, 0, {Waiting, Waiting, Waiting, Waiting, Waiting, Waiting}, kNoDetails},
    {"template_refused_then_installed_chosen",
     {q(ActivityLine::chunkStartLine(7)),
      q(ActivityLine::templateReplacedLine(
          kRefText, ActivityLine::templateUnreadableText(QStringLiteral("/d/20260312_143005/modele.docx")).toStdString())),
      q(ActivityLine::templateLine(kRefText, "/opt/plenora/templates/modele_defaut.docx", "")),
      q(ActivityLine::synthesisImpossibleLine(kRefText, "HTTP 500"))},
     4, "7", true, 0, 0, {Running, Waiting, Waiting, Waiting, Failed, Running},
     {"", "", "", "", "service muet", "document Word"}},
    {"installed_template_refused",
     {q(ActivityLine::chunkStartLine(7)),
      q(ActivityLine::templateLine(kRefText, "/opt/plenora/templates/modele_defaut.docx", "")),
      line("réunion 20260312_143005 : modèle .docx illisible : /opt/plenora/templates/modele_defaut.docx")},
     3, "7", true, 0, 0, {Running, Waiting, Waiting, Waiting, Waiting, Failed},
     {"", "", "", "", "", "modèle Word illisible"}},
    {"raw_text_then_count_line",
     {q(ActivityLine::chunkStartLine(7)), q(ActivityLine::rawTextLine(kRefText)),
      q(ActivityLine::correctionCountLine(kRefText, 0, 0, 0, true))},
     2, "7", true, 0, 0, {Running, Waiting, WithoutAi, WithoutAi, WithoutAi, Waiting},
     {"", "", "rien n'est envoyé", "texte brut", "texte brut", ""}},
    {"correction_start_with_trailing_text",
     {q(ActivityLine::chunkStartLine(7)), line("réunion 20260312_143005 : correction du texte par claude (secours)... suite")},
     1, "7", true, 0, 0, {Running, Waiting, Waiting, Waiting, Waiting, Waiting}, kNoDetails},
    {"unknown_and_empty_lines", {QString(), line(""), line("serveur en marche"), line("réunion 7 : bloc x reçu")}, 0, "",
     false, 0, 0, {Waiting, Waiting, Waiting, Waiting, Waiting, Waiting}, kNoDetails},
};

class SequenceTest : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(SequenceTest, LeavesTheModel)
{
    const SequenceCase& c = GetParam();
    MeetingActivity activity(nullptr);
    // Connected before the first line, so the signal of the line that starts a meeting counts too.
    QSignalSpy spy(&activity, &MeetingActivity::changed);

    for (const QString& text : c.lines)
        activity.onLogLine(text);

    EXPECT_EQ(spy.count(), c.changes);
    EXPECT_EQ(activity.reference, c.reference);
    EXPECT_EQ(activity.live, c.live);
    EXPECT_EQ(activity.lastChunkIndex, c.lastChunkIndex);
    EXPECT_EQ(activity.transcribedCount, c.transcribedCount);
    // Whole lists are compared, so a step that should not have moved, or an extra one, fails here
    // as well.
    EXPECT_EQ(activity.stepStates, c.states);
    EXPECT_EQ(QStringList(activity.stepDetails), c.details);
    EXPECT_EQ(activity.correctionCount, 0);
}

INSTANTIATE_TEST_SUITE_P(LogLines, SequenceTest, ::testing::ValuesIn(kSequences),
                         rowName);

TEST(MeetingActivityTest, NewMeetingClearsTheLastOneButKeepsTheLastChunkTime)
{
    MeetingActivity activity(nullptr);
    EXPECT_TRUE(activity.finishedReference.isNull());
    activity.onLogLine(q(ActivityLine::chunkReceivedLine(7, 2, true)));
    activity.onLogLine(q(ActivityLine::meetingFinishedLine(kRefText, 2, 0)));
    activity.onLogLine(q(ActivityLine::maskedLine(kRefText, 3)));
    // This line and its neighbours give a value to the fields checked further down, so that
    // finding them empty later proves they were cleared and not just unset.
    activity.onLogLine(q(ActivityLine::rawTextLine(kRefText)));
    activity.onLogLine(q(ActivityLine::reportMailLine(kRefText, ActivityLine::mailedText())));
    EXPECT_EQ(activity.finishedReference, kRef);
    ASSERT_TRUE(activity.startedAt.isValid());
    ASSERT_TRUE(activity.finishedAt.isValid());
    ASSERT_TRUE(activity.mailedAt.isValid());
    // A copy, since the next meeting may change the field.
    const QDateTime lastChunk = activity.lastChunkAt;
    ASSERT_TRUE(lastChunk.isValid());

    activity.onLogLine(q(ActivityLine::chunkTranscribedLine(8, 1, 1, "rien")));  // another key: no reset
    EXPECT_EQ(activity.reference, QStringLiteral("7"));

    // The start line of another number is what clears the model; the transcript of meeting 8 just
    // before did not.
    activity.onLogLine(q(ActivityLine::chunkStartLine(8)));
    EXPECT_TRUE(activity.finishedReference.isNull());
    EXPECT_FALSE(activity.finishedAt.isValid());
    EXPECT_FALSE(activity.mailedAt.isValid());
    EXPECT_FALSE(activity.rawText);
    EXPECT_EQ(activity.maskedCount, 0);
    EXPECT_TRUE(activity.live);
    // Equal is allowed because both lines can fall within the same millisecond. A cleared time
    // would fail: Qt orders an invalid QDateTime before a valid one.
    EXPECT_GE(activity.lastChunkAt, lastChunk);
    EXPECT_EQ(activity.stepStates, (QList<StepState>{Running, Waiting, Waiting, Waiting, Waiting, Waiting}));
}

// The lines of one AI report in the order the report worker writes them: at most one step
// runs at a time, and the delivery runs once the synthesis has ended.
TEST(MeetingActivityTest, NeverTwoReportStepsRunAtOnce)
{
    // The check on the delivery below counts positions in this list: the template line has index
    // 7, so a line added before it shifts that number.
    const QStringList lines = {
        q(ActivityLine::chunkReceivedLine(7, 2, true)),
        q(ActivityLine::meetingFinishedLine(kRefText, 2, 0)),
        q(ActivityLine::separationStartLine(kRefText, 0)),
        q(ActivityLine::speakersLine(kRefText, 2, 9)),
        q(ActivityLine::maskedLine(kRefText, 3)),
        q(ActivityLine::correctionByLine(kRefText, "claude")),
        q(ActivityLine::correctionCountLine(kRefText, 4, 0, 9, true)),
        q(ActivityLine::templateLine(kRefText, "/opt/plenora/templates/modele_defaut.docx", "")),
        q(ActivityLine::synthesisStartLine(kRefText)),
        q(ActivityLine::synthesisDoneLine(kRefText, 1, 2)),
        q(ActivityLine::reportMailLine(kRefText, ActivityLine::mailedText())),
    };
    MeetingActivity activity(nullptr);
    QList<StepState> deliveryStates;
    for (const QString& text : lines) {
        activity.onLogLine(text);
        // Counted after each line and not just at the end, because two steps running together
        // would show for a moment in the middle of the report.
        const auto running = std::count(activity.stepStates.begin(), activity.stepStates.end(), Running);
        EXPECT_LE(running, 1) << text.toStdString();
        deliveryStates.append(activity.stepState(ReportStep::Delivery));
    }
    // The four states follow the template, the start of the synthesis, its end and the mail. The
    // template line leaves the delivery Waiting since the synthesis has not run; the end of the
    // synthesis sets it Running, and the mail sets it Done.
    EXPECT_EQ(deliveryStates.mid(7), (QList<StepState>{Waiting, Waiting, Running, Done}))
        << "from the template line on";
    EXPECT_EQ(activity.reportReference, kRef);
}

// After a restart the report worker retries a mail with no chunk line before: the steps show
// that meeting, not the last one's.
TEST(MeetingActivityTest, ReportOfAnotherMeetingStartsItsStepsAfresh)
{
    MeetingActivity activity(nullptr);
    activity.onLogLine(q(ActivityLine::chunkReceivedLine(7, 1, true)));
    activity.onLogLine(q(ActivityLine::meetingFinishedLine(kRefText, 1, 0)));
    activity.onLogLine(q(ActivityLine::maskedLine(kRefText, 3)));
    activity.onLogLine(q(ActivityLine::reportMailLine(kRefText, ActivityLine::mailedText())));
    // Created after the first meeting's lines, so the counts below concern the other meeting
    // alone.
    QSignalSpy spy(&activity, &MeetingActivity::changed);

    // The key is another meeting's, but the model knows no such line. The steps are reset by a
    // line that it understands, not by the mere sight of a new key.
    activity.onLogLine(line("réunion 20260301_090000 : lecture impossible, sans suite"));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(activity.reportReference, kRef) << "a line that says nothing leaves the steps";
    EXPECT_EQ(activity.stepState(ReportStep::Delivery), Done);

    activity.onLogLine(q(ActivityLine::reportMailLine(
        "20260301_090000", ActivityLine::reportNotMailedText("connexion chiffrée à smtp:465 impossible : Host not found"))));
    // The reset and the failed delivery come from the same line and are announced together, in one
    // signal.
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(activity.reportReference, QStringLiteral("20260301_090000"));
    // Transcription is expected Done although no chunk line of this meeting was seen, as its
    // report is already at the mail. Masking is back to Waiting, and the delivery shows the new
    // failure instead of the Done of the meeting before.
    EXPECT_EQ(activity.stepStates, (QList<StepState>{Done, Waiting, Waiting, Waiting, Waiting, Failed}));
    // The count of 3 masked items belonged to the meeting before, so its detail has to go with the
    // state.
    EXPECT_EQ(activity.stepDetail(ReportStep::Masking), QString());
}

} // namespace
