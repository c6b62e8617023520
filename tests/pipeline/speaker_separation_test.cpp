// Speaker separation of stored meetings through sherpa-onnx with the stand-in models: the
// engine run on two espeak voices, the turn cache, every failure reason and its log line.
#include "pipeline/speaker_separation.h"

#include "common/meeting_format.h"
#include "pipeline/chunk_receiver.h"
#include "pipeline/meeting_audio.h"
#include "pipeline/ogg_opus.h"
#include "pipeline/ogg_opus_encoder.h"
#include "pipeline/sherpa_diarization_api.h"
#include "pipeline/speaker_diarizer.h"
#include "pipeline/speaker_parts.h"
#include "receiver_fixture.h"
#include "support/log_capture.h"
#include "speech_fixture.h"
#include "support/case_table.h"
#include "support/qt_printers.h"

#include <QDir>
#include <QSaveFile>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <mutex>
#include <regex>

namespace {

// Runs speaker separation on a stored meeting and judges it by the returned text, the turn cache
// in the meeting folder and the log. SeparationTest stores the meeting and creates its folder; a
// test then writes chunk files or a ready cache, adds the transcript segments and calls
// separate(). With a usable cache the engine is skipped, otherwise the audio is read and the turns
// are computed. Further tests take single steps on their own: joining voices across parts, reading
// the cache, laying chunks out in time, and the configuration record handed to sherpa-onnx.
const QString kReference = "20250101_120000";

// The members are public because the lambdas in the failure table, which lie outside the class,
// call writeFile and writeChunk and read the folder.
class SeparationTest : public DataFolderTest {
public:
    void SetUp() override
    {
        // Goes first: the lines below use the settings, store and data folder that come from the
        // base class.
        DataFolderTest::SetUp();
        settings.diarization.segmentationModel = PLENORA_TEST_SEGMENTATION_MODEL;
        settings.diarization.embeddingModel = PLENORA_TEST_EMBEDDING_MODEL;
        settings.diarization.threads = 2;
        bool inserted = false;
        // Fills meetingId, which addSegment and separate() use to find this meeting again.
        ASSERT_TRUE(store().insertMeeting(kReference, "autre", "", meetingId, inserted));
        folder = QDir(dir.path()).filePath(kReference);
        ASSERT_TRUE(QDir().mkpath(folder));
    }

    // QSaveFile puts the file under its final name only at commit, replacing one already there. A
    // failed ASSERT in this helper or the next two leaves the helper only; the calling test goes
    // on.
    void writeFile(const QString& name, const QByteArray& bytes)
    {
        QSaveFile file(QDir(folder).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        ASSERT_TRUE(file.commit());
    }

    // Encodes 16 kHz samples and writes them under the chunk's regular name. It adds no row to the
    // store; that is addSegment's part.
    void writeChunk(int index, const std::vector<float>& samples16k)
    {
        std::string ogg;
        std::string error;
        ASSERT_TRUE(encodeOggOpus(samples16k, ogg, error)) << error;
        writeFile(chunkFileName(index), QByteArray::fromStdString(ogg));
    }

    // Times are in ms from the start of the meeting, not of the chunk. The audio file needn't
    // exist, so a test can have segments without any sound.
    void addSegment(int index, int64_t startMs, int64_t endMs, const QString& text)
    {
        int64_t chunkId = 0;
        bool inserted = false;
        // Tests add several segments to one chunk, so this call is repeated with the same index
        // and must still give that chunk's id; the inserted flag is therefore not checked.
        ASSERT_TRUE(store().insertChunk(meetingId, index, QDir(folder).filePath(chunkFileName(index)), 0, chunkId,
                                        inserted));
        ASSERT_TRUE(store().insertSegment(chunkId, startMs, endMs, text));
    }

    QString cache() const
    {
        QFile file(QDir(folder).filePath(kSpeakerTurnsFile));
        // The marker keeps a missing file apart from an empty one, which is what a run without any
        // turns leaves behind.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString("<none>");
    }

    // Reads the meeting row anew at each call, so participants stored just before are seen. The
    // text goes in as the raw transcript and is replaced on success.
    bool separate(std::string& text)
    {
        MeetingRow meeting;
        EXPECT_TRUE(store().meetingById(meetingId, meeting));
        meeting.lastIndex = 9;   // finished meetings have their last index; these have at most 9 chunks
        return separateSpeakers(settings, *connection, meeting, text);
    }

    std::vector<std::string> logged() const { return capture.lines(); }
    int linesWith(const std::string& text) const { return capture.count(text); }

    int64_t meetingId = 0;
    QString folder;
    LogCapture capture;
};

// Two voices taking turns over two chunks: A, B, A in chunk 1, B in chunk 2.
TEST_F(SeparationTest, TwoVoicesGiveOneParagraphPerTurnAndTheCacheServesTheNextCall)
{
    // The first and third sentences share one voice and the second and fourth another, which is
    // why the expected speakers run 1, 2, 1, 2.
    const std::vector<float> first = speak16k("fr", 30, "Bonjour à tous, nous ouvrons la séance du conseil municipal.");
    const std::vector<float> second = speak16k("fr+f3", 85, "Merci monsieur le maire, je voudrais parler des travaux.");
    const std::vector<float> third = speak16k("fr", 30, "Le premier point concerne le budget de l'année prochaine.");
    const std::vector<float> fourth = speak16k("fr+f3", 85, "La salle des fêtes sera terminée au printemps prochain.");
    ASSERT_FALSE(first.empty());
    // Placed at 0.5 s, a sentence under 8 s ends before 8.5 s and leaves at least 2 s of silence
    // before the next voice at 10.5 s.
    ASSERT_LT(first.size(), size_t(8 * 16000));
    std::vector<float> chunk1(MeetingFormat::kChunkSamples, 0.0f);
    placeAt(chunk1, 0.5, first);
    placeAt(chunk1, 10.5, second);
    placeAt(chunk1, 20.5, third);
    // Cuts off whatever placeAt may have added past the 30 s slot.
    chunk1.resize(MeetingFormat::kChunkSamples);
    std::vector<float> chunk2;
    placeAt(chunk2, 0.5, fourth);
    // A single zero sample at 9 s lengthens the chunk, so that silence follows the last sentence.
    placeAt(chunk2, 9.0, {0.0f});
    writeChunk(1, chunk1);
    writeChunk(2, chunk2);
    addSegment(1, 500, 6500, "Bonjour à tous.");
    addSegment(1, 10500, 16000, "Merci monsieur le maire.");
    addSegment(1, 20500, 26000, "Le budget.");
    addSegment(1, 26500, 27000, "[Musique]");           // cleans to nothing: dropped
    // Chunk 2 starts at 30000 ms, and its voice was placed 0.5 s into it.
    addSegment(2, 30500, 36000, "La salle des fêtes.");
    // Two names, which the first log line reports as the number of people present.
    ASSERT_TRUE(store().setParticipants(meetingId, "Jean et Marie"));

    std::string text = "texte brut";
    ASSERT_TRUE(separate(text));
    EXPECT_EQ(text, "Intervenant 1 : Bonjour à tous.\n\nIntervenant 2 : Merci monsieur le maire.\n\n"
                    "Intervenant 1 : Le budget.\n\nIntervenant 2 : La salle des fêtes.");
    // A copy taken before the second call, which adds lines to the same log.
    const std::vector<std::string> first_run = logged();
    ASSERT_EQ(first_run.size(), 3u);
    EXPECT_EQ(first_run[0], "réunion 20250101_120000 : séparation des intervenants (2 personnes présentes)...");
    // The seconds depend on the machine, so only their form is checked. The audio lasts about 39
    // s, which counts as 0 whole minutes.
    EXPECT_TRUE(std::regex_match(first_run[1], std::regex("réunion 20250101_120000 : voix séparées en [0-9]+ s pour 0 min d'audio")))
        << first_run[1];
    // Four, not five: the segment that cleans to nothing makes no paragraph.
    EXPECT_EQ(first_run[2], "réunion 20250101_120000 : 2 intervenants, 4 prise(s) de parole");

    // The turns lie where the voices were put, in ms of meeting time.
    std::vector<SpeakerTurn> turns;
    ASSERT_TRUE(readSpeakerTurns(folder, turns));
    // A lower bound, as the engine may cut one sentence into several turns; the text above joins
    // them again.
    ASSERT_GE(turns.size(), 4u);
    EXPECT_NEAR(turns.front().startMs, 500, 300);
    EXPECT_NEAR(turns.back().startMs, 30500, 300);

    std::string again = "texte brut";
    ASSERT_TRUE(separate(again));
    EXPECT_EQ(again, text);
    EXPECT_EQ(linesWith("séparation des intervenants"), 1) << "the second call reads the cache";
    // The summary line is written for a cached result too, unlike the line that announces the
    // engine.
    EXPECT_EQ(linesWith(" : 2 intervenants, 4 prise(s) de parole"), 2);
}

// Four chunks in parts of one minute: each part runs on its own, and the voices are joined
// across them; the second part opens with the voice that the first part met second.
TEST_F(SeparationTest, LongMeetingIsSeparatedInPartsWhoseVoicesAreJoined)
{
    const std::vector<float> a = speak16k("fr", 30, "Bonjour à tous, nous ouvrons la séance du conseil municipal.");
    const std::vector<float> b = speak16k("fr+f3", 85, "Merci monsieur le maire, je voudrais parler des travaux.");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    // Ten turns in four chunks. With parts of one minute, chunks 1 and 2 form the first part, and
    // chunk 3 opens the second with voice b.
    const std::vector<std::vector<const std::vector<float>*>> chunks = {{&a, &b, &a}, {&b, &a}, {&b, &a, &b}, {&a, &b}};
    QStringList expected;
    for (size_t c = 0; c < chunks.size(); ++c) {
        std::vector<float> audio(MeetingFormat::kChunkSamples, 0.0f);
        for (size_t t = 0; t < chunks[c].size(); ++t) {
            placeAt(audio, 0.5 + 10.0 * double(t), *chunks[c][t]);
            // The same moment as in placeAt, in meeting time: the second turn of the third chunk
            // starts at 60000 + 500 + 10000 = 70500 ms.
            const int startMs = int(c) * 30000 + 500 + int(t) * 10000;
            // Comparing addresses tells which voice is speaking, since the table points at a and b
            // themselves.
            const bool first = chunks[c][t] == &a;
            const QString said = QString("%1, bloc %2, tour %3.").arg(first ? "Le maire" : "L'adjointe").arg(c + 1).arg(t + 1);
            addSegment(int(c) + 1, startMs, startMs + 5500, said);
            // Voice a is heard first in the meeting and must stay speaker 1 in both parts;
            // numbering each part separately would swap the labels from chunk 3 on.
            expected << QString("Intervenant %1 : ").arg(first ? 1 : 2) + said;
        }
        audio.resize(MeetingFormat::kChunkSamples);
        writeChunk(int(c) + 1, audio);
    }
    settings.diarization.partMinutes = 1;
    ASSERT_TRUE(store().setParticipants(meetingId, "Jean et Marie"));
    MeetingRow meeting;
    ASSERT_TRUE(store().meetingById(meetingId, meeting));
    // Set here instead of through separate(), which would declare nine chunks where only four
    // exist.
    meeting.lastIndex = 4;
    std::string text = "texte brut";
    ASSERT_TRUE(separateSpeakers(settings, *connection, meeting, text));
    EXPECT_EQ(QString::fromStdString(text), expected.join("\n\n"));
    EXPECT_EQ(linesWith("réunion 20250101_120000 : 2 intervenants, 10 prise(s) de parole"), 1);
    EXPECT_EQ(linesWith(" pour 1 min d'audio"), 1) << "1 min 59 s: the last chunk's decoded samples";
}

TEST(JoinSpeakersTest, EachVoiceTakesTheSpeakerCoveringMostOfItsSamples)
{
    // Part 0 voices 0 and 1, part 1 voices 0, 1 and 2; the joining run found speakers 4 and 7.
    const std::vector<VoiceSample> samples = {
        {1000, 5000, 0, 0}, {8000, 12000, 0, 1}, {15000, 17000, 1, 0}, {20000, 24000, 1, 1},
        {24500, 25000, 1, 1}, {0, 0, 1, 2}, {30000, 32000, 1, 3}};
    const std::vector<SpeakerTurn> turns = {
        {500, 5200, 4}, {7900, 12100, 7}, {15000, 16800, 7}, {16800, 17000, 4},
        {20000, 21000, 4}, {21000, 25000, 7}};
    // Voice 1 of part 1 has two samples: speaker 4 covers 1000 ms of them and speaker 7 covers
    // 3000 + 500 ms, so it becomes 7. Voice 0 of that part also goes to 7, by 1800 ms against 200,
    // so two voices of one part may end as the same speaker.
    const std::map<std::pair<int, int32_t>, int32_t> joined = joinSpeakers(samples, turns);
    // Voices that no turn covers, here the zero-length sample and the one at 30000 ms, get new
    // numbers after the highest one found: 8 and 9.
    const std::map<std::pair<int, int32_t>, int32_t> expected = {
        {{0, 0}, 4}, {{0, 1}, 7}, {{1, 0}, 7}, {{1, 1}, 7}, {{1, 2}, 8}, {{1, 3}, 9}};
    EXPECT_EQ(joined, expected);
}

TEST_F(SeparationTest, SilentAudioWritesAnEmptyCacheAndRunsTheEngineAgainNextTime)
{
    writeChunk(1, std::vector<float>(16000 * 3, 0.0f));
    addSegment(1, 0, 1000, "Bonjour.");
    std::string text = "texte brut";
    EXPECT_FALSE(separate(text));
    EXPECT_EQ(text, "texte brut");
    // The file exists but is empty: the engine ran and found no turns.
    EXPECT_EQ(cache(), "");
    // An empty cache doesn't count as a result, so this call starts the engine again, hence the
    // two lines of each kind below.
    EXPECT_FALSE(separate(text));
    // No participants were stored, so the line carries no count before the dots.
    EXPECT_EQ(linesWith("réunion 20250101_120000 : séparation des intervenants..."), 2);
    EXPECT_EQ(linesWith("réunion 20250101_120000 : intervenants non séparés (une seule voix trouvée)"), 2);
}

struct FailureCase {
    const char* name;
    std::function<void(SeparationTest&, AppSettings&)> arrange;
    // A function rather than a string, because one reason contains the meeting folder, known only
    // once the test is running.
    std::function<std::string(const SeparationTest&)> reason;
    bool engineRuns;                        // the "séparation des intervenants" line is written
};

using case_table::operator<<;

// The flag follows the log line, not a finished run: the line comes before the audio is read, so
// it is also there when no chunk is found or one doesn't decode.
const std::vector<FailureCase> kFailureCases = {
    {"switched_off_ignores_the_cache",
     [](SeparationTest& t, AppSettings& s) {
         s.diarization.enabled = false;
         // Two voices, enough for a result if the cache were read; the reason shows that the
         // switch is looked at first.
         t.writeFile(kSpeakerTurnsFile, "0 1000 0\n2000 3000 1\n");
     },
     [](const SeparationTest&) { return std::string("désactivée dans les réglages"); }, false},
    {"segmentation_model_missing_named_first",
     [](SeparationTest&, AppSettings& s) {
         s.diarization.segmentationModel = "/nulle/part/segmentation.onnx";
         s.diarization.embeddingModel = "/nulle/part/voix.onnx";
     },
     [](const SeparationTest&) { return std::string("modèle introuvable : /nulle/part/segmentation.onnx"); }, false},
    {"embedding_model_missing",
     [](SeparationTest&, AppSettings& s) { s.diarization.embeddingModel = "/nulle/part/voix.onnx"; },
     [](const SeparationTest&) { return std::string("modèle introuvable : /nulle/part/voix.onnx"); }, false},
    {"only_files_that_are_not_chunks",
     [](SeparationTest& t, AppSettings&) {
         // Index 0, capital letters and an added suffix: each name comes close to a chunk's but is
         // passed over. The reason is that no chunk was found, not that one failed to decode.
         t.writeFile("bloc_0000.ogg", "OggS");
         t.writeFile("BLOC_0001.ogg", "OggS");
         t.writeFile("bloc_0001.ogg.tmp", "OggS");
     },
     [](const SeparationTest& t) { return "aucun bloc audio dans " + t.folder.toStdString(); }, true},
    {"chunk_that_does_not_decode",
     [](SeparationTest& t, AppSettings&) { t.writeFile("bloc_0001.ogg", "pas de l'audio"); },
     [](const SeparationTest&) { return std::string("aucun flux Ogg Opus dans les données"); }, true},
    {"damaged_model_file",
     [](SeparationTest& t, AppSettings& s) {
         // A chunk that decodes, so that the damaged model is what makes this case fail.
         t.writeChunk(1, std::vector<float>(16000, 0.0f));
         // The file exists and so gets past the check for missing models; the failure comes when
         // it is loaded.
         t.writeFile("abime.onnx", "pas un modèle");
         s.diarization.segmentationModel = QDir(t.folder).filePath("abime.onnx");
     },
     [](const SeparationTest&) { return std::string("chargement des modèles de séparation des voix impossible"); },
     true},
    // The meeting lasts 4 min 30 s (nine chunks): a bound of 4 min leaves it unseparated before
    // any audio is read, a bound of 5 min lets the separation go on to read it.
    {"longer_than_the_bound",
     [](SeparationTest& t, AppSettings& s) {
         // Reading this chunk would give the decoding reason, so the length reason proves that the
         // audio was left alone.
         t.writeFile("bloc_0001.ogg", "pas de l'audio");
         s.diarization.maxMinutes = 4;
     },
     [](const SeparationTest&) { return std::string("réunion trop longue : 5 min"); }, false},
    {"within_the_bound",
     [](SeparationTest& t, AppSettings& s) {
         t.writeFile("bloc_0001.ogg", "pas de l'audio");
         // Nine chunks last 270 s, under the 300 s allowed, so the run gets as far as the chunk
         // that can't be decoded.
         s.diarization.maxMinutes = 5;
     },
     [](const SeparationTest&) { return std::string("aucun flux Ogg Opus dans les données"); }, true},
    {"one_voice_in_the_cache",
     [](SeparationTest& t, AppSettings&) { t.writeFile(kSpeakerTurnsFile, "0 5000 3\n5000 9000 3\n"); },
     [](const SeparationTest&) { return std::string("une seule voix trouvée"); }, false},
    {"eleven_voices_in_the_cache",
     [](SeparationTest& t, AppSettings&) {
         // Voices 0 to 10, one per line, from "0 900 0" to "10000 10900 10". Ten voices are still
         // accepted, as "ten_voices" in the cache cases shows.
         QByteArray turns;
         for (int i = 0; i < 11; ++i)
             turns += QByteArray::number(i * 1000) + ' ' + QByteArray::number(i * 1000 + 900) + ' '
                 + QByteArray::number(i) + '\n';
         t.writeFile(kSpeakerTurnsFile, turns);
     },
     [](const SeparationTest&) {
         return std::string("11 voix trouvées, trop pour être fiable : indiquez les personnes présentes sur le téléphone");
     },
     false},
};

// Adds only the parameter interface: SeparationTest already derives from testing::Test, and
// TestWithParam would bring in that base a second time.
class SeparationFailureTest : public SeparationTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SeparationFailureTest, KeepsTheTextAndLogsTheReason)
{
    // Segment i spans the same time as line i of the eleven-voice cache, so each of those voices
    // has something said.
    for (int i = 0; i < 11; ++i)
        addSegment(1, i * 1000, i * 1000 + 900, QString("phrase %1").arg(i));
    // Comes after the segments and before separate(), so a case can still change both files and
    // settings.
    GetParam().arrange(*this, settings);
    std::string text = "texte brut";
    EXPECT_FALSE(separate(text));
    EXPECT_EQ(text, "texte brut");
    EXPECT_EQ(linesWith("réunion 20250101_120000 : intervenants non séparés (" + GetParam().reason(*this) + ")"), 1);
    // With no participants stored, the dots follow the words directly, so this text matches the
    // announcing line.
    EXPECT_EQ(linesWith("séparation des intervenants..."), GetParam().engineRuns ? 1 : 0);
    // That line reports a completed engine run, which none of these cases reaches.
    EXPECT_EQ(linesWith("voix séparées"), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, SeparationFailureTest, ::testing::ValuesIn(kFailureCases),
                         rowName);

struct CacheCase {
    const char* name;
    QByteArray content;
    bool usable;
};

// A line needs exactly three fields once surplus spaces are dropped, and one bad line rejects the
// whole file. Text in place of numbers still passes: "x y z" reads as 0 0 0, which with voice 1 on
// the next line makes two voices.
const std::vector<CacheCase> kCacheCases = {
    {"ten_voices", "0 900 0\n1000 1900 1\n2000 2900 2\n3000 3900 3\n4000 4900 4\n5000 5900 5\n6000 6900 6\n"
                   "7000 7900 7\n8000 8900 8\n9000 9900 9\n", true},
    {"non_numeric_fields_give_zeros", "x y z\n1000 1900 1\n", true},
    {"extra_spaces_are_dropped", "  0   900 0 \n1000 1900 1\n", true},
    {"empty_line", "0 900 0\n\n1000 1900 1\n", false},
    {"two_fields", "0 900 0\n1000 1900\n", false},
    {"four_fields", "0 900 0 1\n1000 1900 1\n", false},
    {"empty_file", "", false},
};

class SeparationCacheTest : public SeparationTest, public ::testing::WithParamInterface<CacheCase> {};

// A usable cache gives the speaker text without the engine; any other makes the engine run
// again on (silent) audio, which rewrites the file.
TEST_P(SeparationCacheTest, IsUsedOnlyWhenEveryLineHoldsThreeFields)
{
    for (int i = 0; i < 10; ++i)
        addSegment(1, i * 1000, i * 1000 + 900, QString("phrase %1").arg(i));
    // If the cache is refused, the engine gets one second of silence and finds no turns, so
    // separate() returns false.
    writeChunk(1, std::vector<float>(16000, 0.0f));
    writeFile(kSpeakerTurnsFile, GetParam().content);
    std::string text;
    EXPECT_EQ(separate(text), GetParam().usable);
    EXPECT_EQ(linesWith("séparation des intervenants..."), GetParam().usable ? 0 : 1);
    if (!GetParam().usable) {
        // The refused content is gone, replaced by the empty result of the new run.
        EXPECT_EQ(cache(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SeparationCacheTest, ::testing::ValuesIn(kCacheCases),
                         rowName);

TEST(SpeakerCacheTest, NonNumericFieldsReadAsZero)
{
    QTemporaryDir dir;
    QFile file(QDir(dir.path()).filePath(kSpeakerTurnsFile));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // One line of words and one with a negative start: both are kept, the words as zeros and -5 as
    // it stands.
    file.write("a b c\n-5 7 2\n");
    // Closing writes out the buffered bytes before readSpeakerTurns opens the file by its path.
    file.close();
    std::vector<SpeakerTurn> turns;
    ASSERT_TRUE(readSpeakerTurns(dir.path(), turns));
    ASSERT_EQ(turns.size(), 2u);
    EXPECT_EQ(turns[0].startMs, 0);
    EXPECT_EQ(turns[0].endMs, 0);
    EXPECT_EQ(turns[0].speaker, 0);
    EXPECT_EQ(turns[1].startMs, -5);
    EXPECT_EQ(turns[1].speaker, 2);
}

class MeetingAudioTest : public SeparationTest {};

TEST_F(MeetingAudioTest, ChunksFillTheirOwnSlotsAndGapsStaySilent)
{
    // One second longer than a slot, to see whether the surplus runs into the next one.
    std::vector<float> tone(MeetingFormat::kChunkSamples + 16000);   // 31 s
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.3f * float(std::sin(2 * M_PI * 440.0 * double(i) / 16000.0));
    writeChunk(1, tone);
    // Chunk 2 is never written, so its slot must come out silent.
    writeChunk(3, std::vector<float>(tone.begin(), tone.begin() + MeetingFormat::kChunkSamples));
    // Stray files: an unpadded name for slot 2 and a chunk past the meeting's last one.
    QFile first(QDir(folder).filePath(chunkFileName(1)));
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    // A copy of chunk 1's sound: if the unpadded name were accepted, slot 2 would be loud and the
    // silence check below would fail.
    writeFile("bloc_2.ogg", first.readAll());
    // The load below stops at index 3; taking this chunk in would make the audio longer than three
    // slots.
    writeChunk(4, tone);
    std::vector<float> audio;
    std::string error;
    ASSERT_TRUE(loadMeetingAudio(folder, 3, audio, error)) << error;
    // The audio ends where chunk 3's decoded samples end (its pre-skip is not in them).
    EXPECT_GT(audio.size(), size_t(3 * MeetingFormat::kChunkSamples - 400));
    EXPECT_LE(audio.size(), size_t(3 * MeetingFormat::kChunkSamples));
    auto rms = [&](size_t from, size_t to) {
        double sum = 0;
        for (size_t i = from; i < to; ++i)
            sum += double(audio[i]) * audio[i];
        // Root mean square, the loudness of a stretch of samples.
        return std::sqrt(sum / double(to - from));
    };
    // A sine of amplitude 0.3 has an RMS of about 0.21, so 0.15 leaves room for coding loss. One
    // second is left out at each end of the slot.
    EXPECT_GT(rms(16000, MeetingFormat::kChunkSamples - 16000), 0.15);
    EXPECT_LT(rms(MeetingFormat::kChunkSamples, 2 * MeetingFormat::kChunkSamples), 1e-3) << "chunk 1's 31st second stays out of slot 2";
    EXPECT_GT(rms(2 * MeetingFormat::kChunkSamples + 16000, 3 * MeetingFormat::kChunkSamples - 16000), 0.15);
    EXPECT_EQ(error, "");
}

// Each chunk file on its own, decoded and decimated as the transcription does.
std::vector<float> chunkAlone(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    std::vector<float> samples48k;
    std::string error;
    decodeOggOpus(bytes.constData(), size_t(bytes.size()), samples48k, error);
    // Opus decodes here at 48 kHz, and keeping one sample in three after the filter gives the 16
    // kHz that the meeting audio uses.
    return decimateBy3(makeDecimationFilter(), samples48k);
}

TEST_F(MeetingAudioTest, ManyChunksGiveEachOneSampleForSampleInItsSlot)
{
    // Fifteen chunks of different lengths and tones, 6, 9 and 12 missing.
    std::vector<int> indexes;
    for (int index = 1; index <= 18; ++index) {
        // Skips 6, 9 and 12 but keeps 3, 15 and 18, so the gaps lie in the middle and the last
        // slot is filled.
        if (index % 3 == 0 && index >= 6 && index <= 12)
            continue;
        // The remainder picks the length: index 4 gives 10 s, 1 gives 20 s, 2 gives 30 s and 3
        // gives 40 s, the last being longer than its slot.
        const size_t length = size_t(MeetingFormat::kChunkSamples) * size_t(index % 4 + 1) / 3;   // 10 s to 40 s
        std::vector<float> tone(length);
        // The pitch rises with the index, from 170 Hz for chunk 1 to 510 Hz for chunk 18, so two
        // swapped chunks would differ.
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = 0.2f * float(std::sin(2 * M_PI * (150.0 + 20.0 * index) * double(i) / 16000.0));
        writeChunk(index, tone);
        indexes.push_back(index);
    }
    std::vector<float> audio;
    std::string error;
    ASSERT_TRUE(loadMeetingAudio(folder, 18, audio, error)) << error;

    // The reference result, built one chunk after the other from files decoded separately.
    std::vector<float> expected;
    for (int index : indexes) {
        std::vector<float> samples = chunkAlone(QDir(folder).filePath(chunkFileName(index)));
        // Only a chunk longer than its slot is cut; a shorter one keeps its length.
        samples.resize(std::min(samples.size(), size_t(MeetingFormat::kChunkSamples)));
        const size_t offset = size_t(index - 1) * size_t(MeetingFormat::kChunkSamples);
        // Grows the buffer but never shrinks it, and fills with zeros both missing chunks and the
        // rest of short ones. Chunk 7 starts at six slots, leaving slot 6 silent.
        expected.resize(std::max(expected.size(), offset + samples.size()), 0.0f);
        std::copy(samples.begin(), samples.end(), expected.begin() + std::ptrdiff_t(offset));
    }
    ASSERT_EQ(audio.size(), expected.size());
    // Exact equality without a tolerance: each chunk must be decoded and filtered as if it were
    // alone, with nothing carried over from its neighbour.
    EXPECT_TRUE(audio == expected);
}

TEST_F(MeetingAudioTest, TheFirstBrokenChunkInOrderIsTheOneReported)
{
    const std::vector<float> tone(MeetingFormat::kChunkSamples, 0.1f);
    for (int index = 1; index <= 12; ++index)
        writeChunk(index, tone);
    // Begins like an Ogg page but holds no stream. Chunk 9 is broken as well, and the error has to
    // be the one for the lower index.
    writeFile(chunkFileName(4), QByteArray("OggS pas vraiment"));
    writeFile(chunkFileName(9), QByteArray());
    std::vector<float> audio;
    std::string error;
    EXPECT_FALSE(loadMeetingAudio(folder, 12, audio, error));
    EXPECT_EQ(error, "aucun flux Ogg Opus dans les données");
}

// The record reaches the library as laid out here: with debug on, it prints what it read.
struct EchoCase {
    const char* name;
    // Takes the paths by reference because the record keeps bare character pointers; the strings
    // must live as long as it is used.
    std::function<SherpaOnnxOfflineSpeakerDiarizationConfig(const std::string&, const std::string&)> config;
    std::vector<std::string> expected;
};

const std::vector<EchoCase> kEchoCases = {
    {"distinctive_values",
     [](const std::string& segmentation, const std::string& embedding) {
         // The braces zero the record, so a field not set below is 0 or null instead of random.
         SherpaOnnxOfflineSpeakerDiarizationConfig config{};
         config.segmentation.pyannote.model = segmentation.c_str();
         // The numbers in this record mostly differ from each other, so a field read from the
         // wrong place shows up as a wrong value in the echo.
         config.segmentation.pyannote.window_shift_ratio = 0.25f;
         config.segmentation.num_threads = 3;
         config.segmentation.debug = 1;
         config.segmentation.provider = "cpu";
         config.embedding.model = embedding.c_str();
         config.embedding.num_threads = 5;
         config.embedding.debug = 1;
         config.embedding.provider = "cpu";
         config.clustering.num_clusters = 4;
         config.clustering.threshold = 0.77f;
         config.clustering.compute_confidence = 1;
         config.min_duration_on = 0.125f;
         config.min_duration_off = 0.625f;
         return config;
     },
     {"window_shift_ratio=0.25), num_threads=3, debug=True, provider=\"cpu\")",
      "num_threads=5, debug=True, provider=\"cpu\")",
      "clustering=FastClusteringConfig(num_clusters=4, threshold=0.77, compute_confidence=True)",
      "min_duration_on=0.125, min_duration_off=0.625)"}},
    {"the_separation_record",
     [](const std::string& segmentation, const std::string& embedding) {
         DiarizationSettings settings;
         settings.threads = 6;
         // Static, so the strings outlive the lambda and pointers to them in the returned record
         // stay valid.
         static std::string s, e;
         s = segmentation;
         e = embedding;
         // A speaker count of 0 comes out as num_clusters=-1 in the expected echo, with the
         // threshold of 1.3 beside it. The six threads appear for both models.
         SherpaOnnxOfflineSpeakerDiarizationConfig config = makeDiarizationConfig(settings, s, e, 0);
         // Switched on for the segmentation model only, so the embedding part of the echo shows
         // debug=False.
         config.segmentation.debug = 1;
         return config;
     },
     {"window_shift_ratio=0.1), num_threads=6, debug=True, provider=\"cpu\")",
      "num_threads=6, debug=False, provider=\"cpu\")",
      "clustering=FastClusteringConfig(num_clusters=-1, threshold=1.3, compute_confidence=False)",
      "min_duration_on=0.3, min_duration_off=0.5)"}},
};

class SherpaEchoTest : public ::testing::TestWithParam<EchoCase> {};

TEST_P(SherpaEchoTest, LibraryEchoesTheFieldsItWasGiven)
{
    // Named strings that last until the end of the test, as the record points into them.
    const std::string segmentation = PLENORA_TEST_SEGMENTATION_MODEL;
    const std::string embedding = PLENORA_TEST_EMBEDDING_MODEL;
    const SherpaOnnxOfflineSpeakerDiarizationConfig config = GetParam().config(segmentation, embedding);

    QTemporaryDir dir;
    const QByteArray capturePath = QFile::encodeName(dir.filePath("stderr.txt"));
    // Empties the buffer first, so that earlier output doesn't land in the capture file.
    std::fflush(stderr);
    // Keeps the real stderr for the way back. The redirection is done on the descriptor because
    // the library writes its echo there itself, outside the log capture used by other tests.
    const int saved = dup(2);
    const int capture = ::open(capturePath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(capture, 0);
    dup2(capture, 2);
    const SherpaOnnxOfflineSpeakerDiarization* engine = SherpaOnnxCreateOfflineSpeakerDiarization(&config);
    // Has to come before the descriptor is restored, or buffered echo text would go to the real
    // stderr and be missing from the file.
    std::fflush(stderr);
    dup2(saved, 2);
    ::close(saved);
    ::close(capture);
    // Checked only now, so that leaving the test here can't leave stderr redirected.
    ASSERT_NE(engine, nullptr);
    // No audio is needed: the echo was written while the engine was being created.
    SherpaOnnxDestroyOfflineSpeakerDiarization(engine);

    QFile file(QString::fromLocal8Bit(capturePath));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::string echoed = file.readAll().toStdString();
    // The model path and the field after it are searched as one piece, which shows that the
    // library read both from their right places.
    EXPECT_NE(echoed.find("model=\"" + segmentation + "\", window_shift_ratio="), std::string::npos) << echoed;
    EXPECT_NE(echoed.find("SpeakerEmbeddingExtractorConfig(model=\"" + embedding + "\""), std::string::npos) << echoed;
    // Looks for fragments rather than the full echo, and prints the whole of it when one is
    // missing.
    for (const std::string& expected : GetParam().expected)
        EXPECT_NE(echoed.find(expected), std::string::npos) << expected << "\nin:\n" << echoed;
}

INSTANTIATE_TEST_SUITE_P(Cases, SherpaEchoTest, ::testing::ValuesIn(kEchoCases),
                         rowName);

} // namespace
