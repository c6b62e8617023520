// The Plenora program as a user starts it: one instance per user, a second start only asks the
// first to come forward, and plenord --stop ends it like the tray's quit entry.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

class PlenoraProgramTest : public ::testing::Test {
protected:
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        return env;
    }

    void start(QProcess& process, const QString& program, const QStringList& arguments)
    {
        process.setProcessEnvironment(environment());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(program, arguments);
        ASSERT_TRUE(process.waitForStarted());
    }

    bool waitForLog(const QString& text, int timeoutMs = 30000) const
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            QFile log(data.filePath("logs/plenord.log"));
            if (log.open(QIODevice::ReadOnly) && QString::fromUtf8(log.readAll()).contains(text))
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    QTemporaryDir data;
    QTemporaryDir runtime;
};

TEST_F(PlenoraProgramTest, SecondStartExitsAndThePlenordStopEndsTheProgram)
{
    QProcess first;
    start(first, PLENORA_PATH, {"--hidden", data.path()});
    // The window creates the settings; the server's first start then asks to complete them.
    ASSERT_TRUE(waitForLog("réglages à compléter dans ")) << "the server start ran inside the program";

    QProcess second;
    start(second, PLENORA_PATH, {data.path()});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 0) << "a second instance only brings the first forward";
    EXPECT_EQ(first.state(), QProcess::Running);

    QProcess stop;
    start(stop, PLENORD_PATH, {"--stop"});
    ASSERT_TRUE(stop.waitForFinished(30000));
    EXPECT_EQ(stop.exitCode(), 0);
    ASSERT_TRUE(first.waitForFinished(30000)) << "the shared stop event ends the desktop program";
    EXPECT_EQ(first.exitCode(), 0);
}

} // namespace
