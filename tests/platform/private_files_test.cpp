// Owner-only folders and files whatever the umask, and the exclusive append lock.
#include "platform/private_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

int modeOf(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

class PrivateFilesTest : public ::testing::Test {
protected:
    void SetUp() override { previousMask = ::umask(0); }
    void TearDown() override { ::umask(previousMask); }

    QTemporaryDir dir;
    mode_t previousMask = 0;
};

TEST_F(PrivateFilesTest, FoldersAndFilesAreOwnerOnlyEvenWithAnOpenUmask)
{
    const QString folder = dir.filePath("donnees/Plenora");
    ASSERT_TRUE(makePrivateDir(folder));
    EXPECT_EQ(modeOf(folder), 0700);
    EXPECT_EQ(modeOf(dir.filePath("donnees")), 0700) << "a parent it made";
    ASSERT_TRUE(makePrivateDir(folder)) << "an existing folder is fine";

    const QString file = folder + "/plenord.ini";
    ASSERT_TRUE(createPrivateFile(file));
    EXPECT_EQ(modeOf(file), 0600);
    {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write("[server]\n");
    }
    ::chmod(QFile::encodeName(file).constData(), 0644);
    ASSERT_TRUE(createPrivateFile(file));
    EXPECT_EQ(modeOf(file), 0600);
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    EXPECT_EQ(f.readAll(), "[server]\n") << "an existing file keeps its content";

    QFile(dir.filePath("blocker")).open(QIODevice::WriteOnly);
    EXPECT_FALSE(makePrivateDir(dir.filePath("blocker/sub")));
}

TEST_F(PrivateFilesTest, ExistingFolderKeepsItsMode)
{
    const QString shared = dir.filePath("partage");
    ASSERT_TRUE(QDir().mkdir(shared));
    ::chmod(QFile::encodeName(shared).constData(), 01777);
    ASSERT_TRUE(makePrivateDir(shared));
    EXPECT_EQ(modeOf(shared), 01777);
    ASSERT_TRUE(makePrivateDir(shared + "/Plenora/logs"));
    EXPECT_EQ(modeOf(shared), 01777);
    EXPECT_EQ(modeOf(shared + "/Plenora"), 0700);
    EXPECT_EQ(modeOf(shared + "/Plenora/logs"), 0700);
}

TEST_F(PrivateFilesTest, AppendLockIsExclusive)
{
    const QString path = dir.filePath("plenord.log");
    const int first = openLockedForAppend(path);
    ASSERT_GE(first, 0);
    EXPECT_EQ(modeOf(path), 0600);
    EXPECT_EQ(openLockedForAppend(path), -1) << "a second opening must not get the lock";
    ::close(first);
    const int again = openLockedForAppend(path);
    EXPECT_GE(again, 0) << "the lock ends with its holder";
    ::close(again);
    EXPECT_EQ(openLockedForAppend(dir.filePath("missing/x.log")), -1);
}

} // namespace
