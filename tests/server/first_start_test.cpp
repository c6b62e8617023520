// plenord's first start as users meet it: killed on the way, started from another folder,
// on a folder that already exists, without XDG_RUNTIME_DIR.
#include "server_process.h"

#include "common/meeting_store.h"
#include "common/store_connection.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

const QString kKey = "3e1f5a7c9b2d4f6a8c0e1b3d5f7a9c2e";

int modeOf(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

// Starts from the environment of the test so that plenord keeps variables such as PATH. An empty
// runtimeDir removes the variable altogether instead of setting it to nothing.
QProcessEnvironment plenordEnvironment(const QString& runtimeDir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    if (runtimeDir.isEmpty())
        env.remove("XDG_RUNTIME_DIR");
    else
        env.insert("XDG_RUNTIME_DIR", runtimeDir);
    return env;
}

TEST(FirstStartTest, KilledStartsLeaveAWholeSettingsFileOrNone)
{
    QTemporaryDir runtime;
    QElapsedTimer timer;
    timer.start();
    {
        QTemporaryDir data;
        // One undisturbed first start in a throwaway folder, timed to spread the kills below over
        // its length.
        runPlenord({data.path()}, runtime.path());
    }
    // At least 30 ms for 30 kills, so the delays grow by 1 ms or more per round. A start of 300 ms
    // gives delays of 0, 10, 20 up to 290 ms.
    const qint64 wholeStartMs = std::max<qint64>(timer.elapsed(), 30);

    const int kills = 30;
    int partial = 0;
    int created = 0;
    for (int i = 0; i < kills; ++i) {
        // A new data folder in each round, otherwise later rounds would find the settings of an
        // earlier one and not be first starts.
        QTemporaryDir data;
        QProcess process;
        process.setProcessEnvironment(plenordEnvironment(runtime.path()));
        process.start(PLENORD_PATH, {data.path()});
        ASSERT_TRUE(process.waitForStarted());
        QThread::msleep(wholeStartMs * i / kills);
        // On Unix this is SIGKILL, which cannot be caught, so plenord gets no chance to tidy up.
        process.kill();
        process.waitForFinished();

        const QString ini = data.filePath("plenord.ini");
        // A kill before the file appears is an accepted outcome.
        if (!QFile::exists(ini))
            continue;
        ++created;
        QSettings settings(ini, QSettings::IniFormat);
        // A truncated INI file can still be parsed, so wholeness is judged by the number of keys
        // and by the length of the API key.
        if (settings.allKeys().size() != 39 || settings.value("server/api_key").toString().size() != 32)
            ++partial;
    }
    std::printf("%d kills during a first start: %d settings files created, %d partial\n", kills, created, partial);
    EXPECT_EQ(partial, 0);
}

TEST(FirstStartTest, ExistingFolderKeepsItsModeAndWhatIsCreatedIsOwnerOnly)
{
    QTemporaryDir runtime;
    QTemporaryDir data;
    ::chmod(QFile::encodeName(data.path()).constData(), 01777);
    // The exit code is 1 because a first start only creates the settings and stops.
    EXPECT_EQ(runPlenord({data.path()}, runtime.path()), 1);
    EXPECT_EQ(modeOf(data.path()), 01777);
    EXPECT_EQ(modeOf(data.filePath("plenord.ini")), 0600);
    EXPECT_EQ(modeOf(data.filePath("logs")), 0700);
    EXPECT_EQ(modeOf(data.filePath("logs/plenord.log")), 0600);

    QTemporaryDir parent;
    // Neither folder exists here, so plenord makes both and both must be owner-only.
    EXPECT_EQ(runPlenord({parent.filePath("nouveau/Plenora")}, runtime.path()), 1);
    EXPECT_EQ(modeOf(parent.filePath("nouveau")), 0700);
    EXPECT_EQ(modeOf(parent.filePath("nouveau/Plenora")), 0700);
}

TEST(FirstStartTest, ConsoleCarriesOnlyPlenordLinesWithoutARuntimeFolder)
{
    QTemporaryDir data;
    QProcess process;
    process.setProcessEnvironment(plenordEnvironment(QString()));
    process.start(PLENORD_PATH, {data.path()});
    // Closes standard input, so a read from it meets the end of input instead of waiting.
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 1);
    const QString out = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.first().contains("fichier de réglages créé, à compléter : ")) << out.toStdString();
    // A line must open with a time, two spaces and some text, as in "12:00:00  texte". A warning
    // printed by Qt about the runtime folder has no such start and fails the test.
    const QRegularExpression ownLine("^\\d\\d:\\d\\d:\\d\\d  \\S");
    for (const QString& line : lines)
        EXPECT_TRUE(ownLine.match(line).hasMatch()) << line.toStdString();
}

TEST(FirstStartTest, RelativeDataFolderGivesAbsoluteChunkPaths)
{
    QTemporaryDir work;
    QTemporaryDir runtime;
    const QString dataDir = work.filePath("donnees");
    ASSERT_TRUE(QDir().mkpath(dataDir));
    writeLoopbackSettings(dataDir, kKey);

    ServerProcess server(dataDir, runtime.path());
    // plenord gets the relative name "donnees" and resolves it from this working folder, while the
    // helper is given the absolute path.
    server.raw().setWorkingDirectory(work.path());
    server.start({"--service", "donnees"});
    ASSERT_TRUE(server.waitForLog("prêt : "));
    QTemporaryDir files;
    const QString audio = files.filePath("bloc.ogg");
    {
        QFile file(audio);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Not playable audio: this test only looks at where the upload is stored.
        file.write("OggS" + QByteArray(200, '\x01'));
    }
    const CurlReply reply = curlPost(server.readyPort(), kKey,
                                     {"reunion=20250101_120000", "index=1", "last=false", "audio=@" + audio});
    EXPECT_EQ(reply.status, 200);
    server.stopCommand();
    ASSERT_TRUE(server.waitForExit());

    // Read after the server has exited, so the rows are what it left behind.
    StoreConnection connection(meetingsDbPath(dataDir), "check");
    ASSERT_TRUE(connection.open());
    ChunkRow chunk;
    ASSERT_TRUE(MeetingStore(connection.database()).chunkById(1, chunk));
    // The expected path is absolute, with the index padded to four digits; a stored "donnees/..."
    // would fail.
    EXPECT_EQ(chunk.filePath, QDir(dataDir).filePath("20250101_120000/bloc_0001.ogg"));
}

} // namespace
