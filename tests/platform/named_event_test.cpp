// The per-user named manual-reset event across holders, openers and waiters.
#include "platform/named_event.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Each test gets a runtime folder of its own, so tests and real servers never meet.
class NamedEventTest : public ::testing::Test {
protected:
    // The variable goes into the test process's own environment, so both the calls made here and
    // the programs started through QProcess see it.
    void SetUp() override { qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8()); }
    void TearDown() override { qunsetenv("XDG_RUNTIME_DIR"); }

    QTemporaryDir runtime;
    const std::string name = "Local\\PlenoraTest";
};

TEST_F(NamedEventTest, OpenFindsNothingWithoutAHolder)
{
    // open() does not create: it gives null here, and the same call succeeds in the block below
    // only while holder is alive.
    EXPECT_EQ(NamedEvent::open(name), nullptr);
    {
        std::string error;
        auto holder = NamedEvent::create(name, error);
        ASSERT_NE(holder, nullptr) << error;
        EXPECT_NE(NamedEvent::open(name), nullptr);
    }
    EXPECT_EQ(NamedEvent::open(name), nullptr) << "once every holder is gone the event is gone";
}

TEST_F(NamedEventTest, SetWakesEveryWaiterAndStaysSet)
{
    std::string error;
    // Two holders of one name, so a set made through a third handle must reach both: the state
    // belongs to the name, not to the object.
    auto first = NamedEvent::create(name, error);
    auto second = NamedEvent::create(name, error);
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(first->isSet()) << "created not signalled";
    // The futures are declared after the events their lambdas use, so they are destroyed first,
    // and the destructor of such a future waits for its thread.
    auto waitOne = std::async(std::launch::async, [&] { return first->wait(-1); });
    auto waitTwo = std::async(std::launch::async, [&] { return second->wait(10000); });
    // Still waiting after 100 ms shows that the waiter really blocks; a wait that returned at once
    // would otherwise pass.
    EXPECT_EQ(waitOne.wait_for(100ms), std::future_status::timeout);

    auto opener = NamedEvent::open(name);
    ASSERT_NE(opener, nullptr);
    const auto setAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(opener->set());
    EXPECT_TRUE(waitOne.get());
    EXPECT_TRUE(waitTwo.get());
    EXPECT_LT(std::chrono::steady_clock::now() - setAt, 1s);
    EXPECT_TRUE(first->wait(0)) << "manual reset: it stays set";
    // The double negation asks for wait(0) to be true: create() on a name that still has holders
    // must not reset it.
    EXPECT_FALSE(NamedEvent::create(name, error)->wait(0) == false) << "a later holder opens it as it stands";
}

TEST_F(NamedEventTest, FirstHolderStartsAfreshAfterACrash)
{
    std::string error;
    {
        auto holder = NamedEvent::create(name, error);
        // Left set when its only holder goes; a state surviving in the runtime folder would make
        // the next create() come up signalled.
        holder->set();
    }
    auto fresh = NamedEvent::create(name, error);
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(fresh->isSet());
    EXPECT_FALSE(fresh->wait(50));
}

TEST_F(NamedEventTest, AnotherProcessKeepsTheEventAliveAndCanSetIt)
{
    std::string error;
    auto holder = NamedEvent::create(name, error);
    ASSERT_NE(holder, nullptr);
    // The part of the name after the backslash names the file, so Local\PlenoraTest gives
    // plenora/PlenoraTest.event.
    const QString file = runtime.filePath("plenora/PlenoraTest.event");
    // A second process holding a shared lock stands for another holder; the first one leaves.
    QProcess other;
    // With --close the sleep does not inherit the locked descriptor, so killing flock alone
    // releases the lock even if sleep lives on.
    other.start("flock", {"--shared", "--close", file, "sleep", "30"});
    ASSERT_TRUE(other.waitForStarted());
    // waitForStarted() says that flock runs, not that it has the lock; without the pause the event
    // could be left with no holder at the reset.
    std::this_thread::sleep_for(200ms);
    holder.reset();
    auto opener = NamedEvent::open(name);
    EXPECT_NE(opener, nullptr) << "a remaining holder keeps the event";
    other.kill();
    other.waitForFinished();
    opener.reset();
    EXPECT_EQ(NamedEvent::open(name), nullptr);
}

TEST_F(NamedEventTest, AutoResetEventIsTakenOnce)
{
    std::string error;
    auto show = NamedEvent::create("Local\\PlenoraShowTest", error, NamedEvent::Reset::Automatic);
    ASSERT_NE(show, nullptr) << error;
    // No pause is needed before the set: an automatic event stays set until one wait takes it, so
    // the waiter may arrive before or after.
    auto waiter = std::async(std::launch::async, [&] { return show->wait(10000); });
    auto second = NamedEvent::open("Local\\PlenoraShowTest");
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(second->set());
    EXPECT_TRUE(waiter.get());
    EXPECT_FALSE(show->take()) << "the wait that woke took the request";
    second->set();
    EXPECT_TRUE(show->take());
    EXPECT_FALSE(show->take());
}

TEST_F(NamedEventTest, NamedMutexMarksASecondInstance)
{
    // Starts as true so that a create() which leaves the flag untouched fails the check below.
    bool existed = true;
    auto first = NamedMutex::create("Local\\PlenoraInstanceTest", existed);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(existed);

    // Another process: util-linux flock on the same file cannot take it while we own it.
    const QString file = runtime.filePath("plenora/PlenoraInstanceTest.mutex");
    // The code 7 tells a lock conflict from other failures, since QProcess::execute gives -2 when
    // the program cannot start.
    EXPECT_EQ(QProcess::execute("flock", {"--nonblock", "--conflict-exit-code", "7", file, "true"}), 7);
    auto again = NamedMutex::create("Local\\PlenoraInstanceTest", existed);
    EXPECT_EQ(again, nullptr);
    EXPECT_TRUE(existed);

    first.reset();
    auto later = NamedMutex::create("Local\\PlenoraInstanceTest", existed);
    EXPECT_NE(later, nullptr) << "the mutex goes with its owner";
    EXPECT_FALSE(existed);
}

TEST_F(NamedEventTest, RuntimeFolderIsPrivate)
{
    std::string error;
    const std::string folder = userRuntimeFolder(error);
    ASSERT_FALSE(folder.empty()) << error;
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // The mask drops the file-type bits that st_mode also carries for a folder.
    EXPECT_EQ(st.st_mode & 0777, 0700);
    EXPECT_EQ(st.st_uid, ::getuid());

    // A folder others can write into is refused and another place is used.
    ::chmod(folder.c_str(), 0777);
    // With the mode at 0777 the same call must give another path; the mode is put back afterwards.
    const std::string fallback = userRuntimeFolder(error);
    EXPECT_NE(fallback, folder);
    ::chmod(folder.c_str(), 0700);
}

} // namespace
