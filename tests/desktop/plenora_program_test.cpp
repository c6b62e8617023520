// The Plenora program as a user starts it: one instance per user, a second start only asks the
// first to come forward, and plenord --stop ends it like the tray's quit entry.
#include "support/case_table.h"
#include "x_display.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSize>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

class PlenoraProgramTest : public ::testing::Test {
protected:
    ~PlenoraProgramTest() override
    {
        if (xvfb.state() != QProcess::NotRunning) {
            xvfb.kill();
            xvfb.waitForFinished();
        }
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("QT_QPA_PLATFORM", display.isEmpty() ? "offscreen" : "xcb");
        if (!display.isEmpty())
            env.insert("DISPLAY", display);
        return env;
    }

    // An X server of that screen size, with no window manager and no tray.
    void startXvfb(const QString& size) { ::startXvfb(xvfb, size, display); }

    // What the X tools say: "xwininfo ..." or "xprop ...".
    QString x11(const QString& tool, const QStringList& arguments) const
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(tool, arguments);
        EXPECT_TRUE(process.waitForFinished(30000));
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    // The id and size of the program's main window ("Plenora" with its WM_CLASS).
    bool mainWindow(QString& id, QSize& size) const
    {
        const QRegularExpression line(QStringLiteral("(0x[0-9a-f]+) \"Plenora\": \\(\"Plenora\" \"Plenora\"\\)\\s+(\\d+)x(\\d+)"));
        const QRegularExpressionMatch match = line.match(x11("xwininfo", {"-root", "-tree"}));
        if (!match.hasMatch())
            return false;
        id = match.captured(1);
        size = QSize(match.captured(2).toInt(), match.captured(3).toInt());
        return true;
    }

    void stopProgram(QProcess& program)
    {
        QProcess stop;
        start(stop, PLENORD_PATH, {"--stop"});
        ASSERT_TRUE(stop.waitForFinished(30000));
        ASSERT_TRUE(program.waitForFinished(30000));
        EXPECT_EQ(program.exitCode(), 0);
    }

    QProcess xvfb;
    QString display;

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

struct ScreenCase {
    const char* name;
    const char* screen;
    bool hidden;
    bool iconic;
};

class PlenoraScreenTest : public PlenoraProgramTest, public ::testing::WithParamInterface<ScreenCase> {};

// Under X11 with no window manager and no tray: the window never opens larger than the screen,
// and --hidden, which a tray would keep visible, starts it minimised instead.
TEST_P(PlenoraScreenTest, WindowFitsAndStaysFindable)
{
    const ScreenCase& c = GetParam();
    startXvfb(c.screen);
    QProcess program;
    QStringList arguments = {data.path()};
    if (c.hidden)
        arguments.prepend("--hidden");
    start(program, PLENORA_PATH, arguments);
    ASSERT_TRUE(waitForLog("réglages à compléter dans "));

    QString id;
    QSize size;
    QDeadlineTimer deadline(20000);
    while (!mainWindow(id, size) && !deadline.hasExpired())
        QThread::msleep(100);
    ASSERT_FALSE(id.isEmpty()) << "the main window exists on the display";
    const QStringList screen = QString::fromLatin1(c.screen).split('x');
    EXPECT_LE(size.width(), screen.at(0).toInt());
    EXPECT_LE(size.height(), screen.at(1).toInt());
    const QString hints = x11("xprop", {"-id", id, "WM_HINTS", "_NET_WM_STATE"});
    EXPECT_EQ(hints.contains("Initial state is Iconic State."), c.iconic) << hints.toStdString();
    EXPECT_EQ(x11("xwininfo", {"-id", id}).contains("IsViewable"), true) << "mapped: the desktop shows it";

    stopProgram(program);
}

INSTANTIATE_TEST_SUITE_P(Screens, PlenoraScreenTest,
                         ::testing::Values(ScreenCase{"shown_at_1280x860", "1280x860", false, false},
                                           ScreenCase{"shown_at_1024x700", "1024x700", false, false},
                                           ScreenCase{"hidden_without_a_tray", "1280x860", true, true}),
                         rowName);

} // namespace
