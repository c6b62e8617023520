// The process-wide log: sink forwarding, file lines, rotation at start and the writer lock.
#include "common/log.h"

#include "support/case_table.h"
#include "support/qt_printers.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <mutex>
#include <vector>

namespace {

// Each test gets its own folder and a sink that collects lines in memory. The log itself is
// process-wide, so whatever a test sets there has to be undone afterwards.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setLogSink([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(linesMutex);
            lines.push_back(line);
        });
    }
    // The sink captures this fixture, so it has to be removed before the fixture is destroyed.
    void TearDown() override { setLogSink(LogSink()); }

    // The logs folder does not exist at first; a test that opens this path also relies on
    // openLogFile creating it.
    QString logPath() const { return dir.filePath("logs/plenord.log"); }

    QByteArray fileText() const
    {
        QFile file(logPath());
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

    QTemporaryDir dir;
    std::mutex linesMutex;
    std::vector<std::string> lines;
};

TEST_F(LogTest, MessagesReachSinkAndFileDetailsOnlyTheFile)
{
    ASSERT_TRUE(openLogFile(logPath()));
    logMessage("réunion 20260305_140709 : bloc 1 reçu");
    logDetail("texte envoyé : Jean Dupont");
    logMessage("");

    // Three calls were made, but the detail line skips the sink. The empty message still arrives,
    // as a bare time stamp followed by two spaces.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d  réunion 20260305_140709 : bloc 1 reçu$")
                    .match(QString::fromStdString(lines[0])).hasMatch()) << lines[0];
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d  $").match(QString::fromStdString(lines[1])).hasMatch());

    const QStringList fileLines = QString::fromUtf8(fileText()).split('\n');
    ASSERT_EQ(fileLines.size(), 4);   // three lines and the final line end
    const QRegularExpression stamp("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  ");
    EXPECT_TRUE(stamp.match(fileLines[0]).hasMatch());
    EXPECT_TRUE(fileLines[0].endsWith("  réunion 20260305_140709 : bloc 1 reçu"));
    EXPECT_TRUE(fileLines[1].endsWith("  texte envoyé : Jean Dupont"));
    EXPECT_TRUE(stamp.match(fileLines[2]).hasMatch());
    EXPECT_EQ(fileLines[3], "");
}

TEST_F(LogTest, EmptySinkStopsForwarding)
{
    setLogSink(LogSink());
    logMessage("plus de fenêtre");
    EXPECT_TRUE(lines.empty());
}

TEST_F(LogTest, LinesReachSinkWithoutAFile)
{
    // A plain file takes the place of the folder, so no log can be created beneath it.
    QFile(dir.filePath("file")).open(QIODevice::WriteOnly);
    EXPECT_FALSE(openLogFile(dir.filePath("file/plenord.log")));
    logMessage("sans journal");
    ASSERT_EQ(lines.size(), 1u);
}

// Under umask 022 the usual creation modes 0666 and 0777 would end as 0644 and 0755, so 0600 and
// 0700 show that the log asks for tighter ones.
TEST_F(LogTest, LogFolderAndFileAreOwnerOnly)
{
    ::umask(022);
    ASSERT_TRUE(openLogFile(logPath()));
    struct stat st {};
    ::stat(QFile::encodeName(logPath()).constData(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600);
    ::stat(QFile::encodeName(dir.filePath("logs")).constData(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700);
}

struct RotationCase {
    const char* name;
    qint64 size;
    bool rotated;
};

class LogRotationTest : public LogTest, public ::testing::WithParamInterface<RotationCase> {};

TEST_P(LogRotationTest, MovesOversizedFileAsideAtStart)
{
    QDir().mkpath(dir.filePath("logs"));
    {
        // An older generation is put in place first: it must be replaced when the log is rotated
        // and left untouched when it is not.
        QFile old(logPath() + ".old");
        old.open(QIODevice::WriteOnly);
        old.write("older generation");
        QFile current(logPath());
        current.open(QIODevice::WriteOnly);
        current.write(QByteArray(GetParam().size, 'x'));
    }
    ASSERT_TRUE(openLogFile(logPath()));
    logMessage("après démarrage");
    QFile old(logPath() + ".old");
    old.open(QIODevice::ReadOnly);
    if (GetParam().rotated) {
        EXPECT_EQ(old.size(), GetParam().size);
        EXPECT_FALSE(fileText().startsWith('x'));
    } else {
        EXPECT_EQ(old.readAll(), "older generation");
        // The placeholder date has the length of a real stamp. Sizes are in bytes, so the two
        // accented letters count double in UTF-8.
        EXPECT_EQ(fileText().size(), GetParam().size + qint64(QByteArray("yyyy-MM-dd HH:mm:ss  après démarrage\n").size()));
    }
}

// The two sizes sit on either side of the boundary: a file is rotated only when it is larger than
// the limit.
INSTANTIATE_TEST_SUITE_P(Sizes, LogRotationTest,
                         ::testing::Values(RotationCase{"exactly_the_limit_is_kept", kLogRotateBytes, false},
                                           RotationCase{"one_byte_more_is_rotated", kLogRotateBytes + 1, true}),
                         rowName);

TEST_F(LogTest, SecondInstanceCannotOpenOrRotateTheLog)
{
    ASSERT_TRUE(openLogFile(logPath()));
    logMessage("premier serveur");
    // The file is grown past the limit while held, so a second instance would have a reason to
    // rotate it if the lock did not stop it.
    QFile(logPath()).resize(kLogRotateBytes + 10);

    EXPECT_EQ(QProcess::execute(LOG_OPEN_PROBE, {logPath()}), 1);
    EXPECT_FALSE(QFile::exists(logPath() + ".old")) << "the held file must not be moved aside";
    // The same probe succeeds on a free path, which ties the earlier failure to the held log.
    EXPECT_EQ(QProcess::execute(LOG_OPEN_PROBE, {dir.filePath("autre/plenord.log")}), 0);
}

} // namespace
