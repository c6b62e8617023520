// Owner-only folders and files whatever the umask, their whole replacement, and the exclusive append lock.
#include "platform/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

namespace {

// The mask 07777 keeps the sticky and set-id bits, so a 01777 folder does not read as 0777. When
// stat fails the zeroed structure gives 0, which matches none of the modes expected here.
int modeOf(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

class PrivateFilesTest : public ::testing::Test {
protected:
    // With a umask of 0 the kernel removes no permission bit, so 0600 and 0700 can come only from
    // the code under test. The umask belongs to the whole process, hence the restore in TearDown.
    void SetUp() override { previousMask = ::umask(0); }
    void TearDown() override { ::umask(previousMask); }

    QTemporaryDir dir;
    mode_t previousMask = 0;
};

TEST_F(PrivateFilesTest, FoldersAndFilesAreOwnerOnlyEvenWithAnOpenUmask)
{
    // Neither level exists yet, so one call has to make both.
    const QString folder = dir.filePath("donnees/Plenora");
    ASSERT_TRUE(makePrivateDir(folder));
    EXPECT_EQ(modeOf(folder), 0700);
    EXPECT_EQ(modeOf(dir.filePath("donnees")), 0700) << "a parent it made";
    ASSERT_TRUE(makePrivateDir(folder)) << "an existing folder is fine";

    const QString file = folder + "/plenord.ini";
    ASSERT_TRUE(createPrivateFile(file));
    EXPECT_EQ(modeOf(file), 0600);
    {
        // The inner scope closes the file, which flushes it, before its mode is changed and its
        // content read back.
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write("[server]\n");
    }
    ::chmod(QFile::encodeName(file).constData(), 0644);
    // On an existing file the call must tighten 0644 to 0600 without truncating it.
    ASSERT_TRUE(createPrivateFile(file));
    EXPECT_EQ(modeOf(file), 0600);
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    EXPECT_EQ(f.readAll(), "[server]\n") << "an existing file keeps its content";

    // A regular file cannot be a parent folder, so making anything below it fails.
    QFile(dir.filePath("blocker")).open(QIODevice::WriteOnly);
    EXPECT_FALSE(makePrivateDir(dir.filePath("blocker/sub")));
}

TEST_F(PrivateFilesTest, ExistingFolderKeepsItsMode)
{
    const QString shared = dir.filePath("partage");
    ASSERT_TRUE(QDir().mkdir(shared));
    ::chmod(QFile::encodeName(shared).constData(), 01777);
    // Unlike an existing file, an existing folder is left as found; only the levels made by the
    // call get 0700.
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
    // The result is an open descriptor that carries the lock, and the caller has to close it; -1
    // means failure.
    const int first = openLockedForAppend(path);
    ASSERT_GE(first, 0);
    EXPECT_EQ(modeOf(path), 0600);
    // Both openings are in one process, so the lock must belong to the opening. A classic fcntl
    // record lock belongs to the process and would not conflict here.
    EXPECT_EQ(openLockedForAppend(path), -1) << "a second opening must not get the lock";
    ::close(first);
    const int again = openLockedForAppend(path);
    EXPECT_GE(again, 0) << "the lock ends with its holder";
    ::close(again);
    // The missing folder is not created on the way.
    EXPECT_EQ(openLockedForAppend(dir.filePath("missing/x.log")), -1);
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    // The marker keeps a file that cannot be opened apart from an empty one, which a test below
    // expects as a valid result.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

QStringList entriesOf(const QString& folder)
{
    // Hidden entries are listed because a temporary file may start with a dot. QDir sorts by name
    // unless told otherwise, so the result can be compared with a fixed list.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

TEST_F(PrivateFilesTest, WholeWriteCreatesOrReplacesTheFileOwnerOnly)
{
    const QString path = dir.filePath("lexique.txt");
    ASSERT_TRUE(writePrivateFile(path, "premier\n"));
    EXPECT_EQ(contentOf(path), "premier\n");
    EXPECT_EQ(modeOf(path), 0600) << "even with an open umask";

    ::chmod(QFile::encodeName(path).constData(), 0644);
    ASSERT_TRUE(writePrivateFile(path, QByteArray(200000, 'x')));
    EXPECT_EQ(contentOf(path), QByteArray(200000, 'x'));
    EXPECT_EQ(modeOf(path), 0600) << "a replaced file is owner-only too";

    // An empty write over 200000 bytes must leave a length of zero, not the old content.
    ASSERT_TRUE(writePrivateFile(path, QByteArray()));
    EXPECT_EQ(contentOf(path), QByteArray());
    EXPECT_EQ(entriesOf(dir.path()), QStringList{"lexique.txt"}) << "no temporary file left";
}

TEST_F(PrivateFilesTest, WholeWriteThroughALinkReplacesTheFileItNames)
{
    const QString real = dir.filePath("modele.docx");
    const QString link = dir.filePath("lien.docx");
    ASSERT_TRUE(writePrivateFile(real, "ancien"));
    ASSERT_TRUE(QFile::link(real, link));
    // A rename onto the path of the link itself would turn the link into a regular file and leave
    // "ancien" in the target.
    ASSERT_TRUE(writePrivateFile(link, "nouveau"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(contentOf(real), "nouveau");
}

TEST_F(PrivateFilesTest, FailedWholeWriteKeepsTheOldContentAndLeavesNothing)
{
    EXPECT_FALSE(writePrivateFile(dir.filePath("absent/fichier"), "x")) << "missing folder";

    const QString folderInTheWay = dir.filePath("dossier");
    ASSERT_TRUE(QDir().mkdir(folderInTheWay));
    EXPECT_FALSE(writePrivateFile(folderInTheWay, "x"));
    EXPECT_TRUE(QFileInfo(folderInTheWay).isDir());

    // A write cut short: the file-size limit stops it half-way.
    const QString path = dir.filePath("tours.txt");
    ASSERT_TRUE(writePrivateFile(path, "ancien contenu"));
    struct rlimit previous {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Passing the size limit raises SIGXFSZ, which by default ends the process; once ignored, the
    // write fails with an error instead.
    const auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = previous;
    // Of the 4096 bytes only 1024 fit. Only the soft limit is lowered, so the process may raise it
    // again without privileges.
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and the limit lifted before any check, so the limit cannot cut the test's
    // own output.
    const bool written = writePrivateFile(path, QByteArray(4096, 'y'));
    ::setrlimit(RLIMIT_FSIZE, &previous);
    ::signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(written);
    EXPECT_EQ(contentOf(path), "ancien contenu");

    EXPECT_EQ(entriesOf(dir.path()), (QStringList{"dossier", "tours.txt"})) << "no temporary file left";
}

} // namespace
