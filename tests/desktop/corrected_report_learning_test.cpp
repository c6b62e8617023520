// Learning from a corrected report: the refusals, the checklist and what reaches the lexicon,
// and the lexicon opened in the user's editor.
#include "desktop/corrected_report_learning.h"

#include "language/lexicon.h"
#include "modal_driver.h"
#include "support/case_table.h"
#include "support/qt_printers.h"
#include "tools/documents/word_fixture.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Drives learnFromCorrectedReport() and openLexiconInEditor() through their real windows and
// files. A generated report goes under the data folder and its corrected copy into a second
// folder; learn() then hands ModalDriver one step per expected window, in order, and gives back
// the number of entries saved and the windows seen. The tests compare those windows and the
// lexicon file with what they expect, with tables of cases for the refusals and for a checklist
// that saves nothing. The editor tests put a shell script in VISUAL and read back what it was
// given.
const char kReference[] = "20261125_212858";
// The two lists pair up by position. The first paragraph is the same in both and must give no row;
// the others differ by one word each: oui/non, réunions/réunion, loi/lois.
const QStringList kGenerated = {"Compte rendu", "Le chef a dit oui", "les réunions du lundi",
                                "le conseil a voté le projet de loi"};
const QStringList kCorrected = {"Compte rendu", "Le chef a dit non", "les réunion du lundi",
                                "le conseil a voté le projet de lois"};

// The form in which the driver records a message box: title, separator, text. Comparing with it
// checks both at once.
QString box(const char* text)
{
    return learnDialogTitle + QStringLiteral(" | ") + QString::fromUtf8(text);
}

class LearningTest : public ::testing::Test {
protected:
    // Returns the path so that calls can be nested. EXPECT is used because ASSERT cannot stand in
    // a function that returns a value.
    QString writeReport(const QString& path, const QStringList& paragraphs)
    {
        EXPECT_TRUE(writeParagraphDocument(path, paragraphs));
        return path;
    }
    void writeGenerated()
    {
        // arg() replaces both %1, which gives 20261125_212858/20261125_212858_compte_rendu.docx.
        writeReport(data.filePath(QStringLiteral("%1/%1_compte_rendu.docx").arg(kReference)), kGenerated);
    }
    // The copy lies outside the data folder and its name has been changed, but it keeps the
    // reference, which is the link to the generated report.
    QString corrected(const QStringList& paragraphs = kCorrected)
    {
        return writeReport(files.filePath(QStringLiteral("%1_compte_rendu (corrigé).docx").arg(kReference)), paragraphs);
    }
    QString lexicon() const { return lexiconPath(data.path()); }

    int learn(QList<ModalDriver::Step> steps, QStringList* seen)
    {
        // The driver must exist before the call, which blocks in its modal windows until the steps
        // answer them.
        ModalDriver driver(std::move(steps));
        const int saved = learnFromCorrectedReport(nullptr, data.path());
        *seen = driver.seen;
        return saved;
    }

    // Answers the checklist: unchecks the rows given, then presses the button of that role.
    static ModalDriver::Step checklist(QList<int> uncheck, QDialogButtonBox::StandardButton button, QStringList* rows)
    {
        // The step runs later, inside learn(), so it holds rows as a pointer: the caller's list
        // must live until learn() returns.
        return [uncheck, button, rows](QWidget* w) {
            auto* list = w->findChild<QListWidget*>();
            for (int i = 0; i < list->count(); ++i)
                rows->append(list->item(i)->text());
            // Rows are numbered from 0 in list order.
            for (int row : uncheck)
                list->item(row)->setCheckState(Qt::Unchecked);
            w->findChild<QDialogButtonBox*>()->button(button)->click();
        };
    }

    QTemporaryDir data;
    QTemporaryDir files;
};

TEST_F(LearningTest, CheckedCorrectionsReachTheLexiconInListOrder)
{
    writeGenerated();
    QStringList rows;
    QStringList seen;
    // Three rows less row 1 (réunions) leaves 2 saved.
    EXPECT_EQ(learn({ModalDriver::pickFile(corrected()), checklist({1}, QDialogButtonBox::Ok, &rows)}, &seen), 2);

    ASSERT_EQ(seen.size(), 2) << seen.join('\n').toStdString();
    EXPECT_TRUE(seen.at(0).startsWith("file: Choisir le compte rendu corrigé | Documents Word (*.docx)"));
    EXPECT_EQ(seen.at(1), "dialog: " + learnDialogTitle);
    // A row may carry the word before the change: oui/non is shown as « dit oui » and loi/lois as
    // « de loi », while réunions stands alone.
    EXPECT_EQ(rows, QStringList({"« dit oui »  →  « dit non »", "« réunions »  →  « réunion »",
                                 "« de loi »  →  « de lois »"}));
    const QList<LexiconEntry> entries = loadLexicon(lexicon());
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries.at(0).wrong, "dit oui");
    EXPECT_EQ(entries.at(0).right, "dit non");
    EXPECT_EQ(entries.at(1).wrong, "de loi");
    EXPECT_EQ(entries.at(1).right, "de lois");
}

// The cancel case leaves all rows checked, so its result of 0 comes from the button and not from
// an empty choice.
struct NothingSavedCase {
    const char* name;
    QList<int> uncheck;
    QDialogButtonBox::StandardButton button;
};

class ChecklistNothingSavedTest : public LearningTest, public ::testing::WithParamInterface<NothingSavedCase> {};

TEST_P(ChecklistNothingSavedTest, WritesNothingAndSaysNothing)
{
    writeGenerated();
    QStringList rows;
    QStringList seen;
    EXPECT_EQ(learn({ModalDriver::pickFile(corrected()), checklist(GetParam().uncheck, GetParam().button, &rows)}, &seen),
              0);
    // The file dialog and the checklist; a third entry would be a message box.
    EXPECT_EQ(seen.size(), 2) << "no box after the checklist";
    EXPECT_FALSE(QFile::exists(lexicon()));
}

INSTANTIATE_TEST_SUITE_P(Learning, ChecklistNothingSavedTest,
                         ::testing::Values(NothingSavedCase{"all_unchecked", {0, 1, 2}, QDialogButtonBox::Ok},
                                           NothingSavedCase{"cancel", {}, QDialogButtonBox::Cancel}),
                         rowName);

struct RefusalCase {
    const char* name;
    // A function and not a path, because the table is built before any test has its temporary
    // folders.
    std::function<QString(LearningTest&)> pick;   // the file chosen, once the data folder is ready
    // Receives the picked path, which changes from run to run and which one of the messages
    // quotes.
    std::function<QString(const QString&)> message;
};

// The functions in the table are not members, so the protected helpers they call are made public
// here, and scratch() gives them paths in the protected folder.
class LearningRefusalTest : public LearningTest, public ::testing::WithParamInterface<RefusalCase> {
public:
    using LearningTest::corrected;
    using LearningTest::writeGenerated;
    using LearningTest::writeReport;
    QString scratch(const QString& name) const { return files.filePath(name); }
};

const RefusalCase kRefusals[] = {
    {"name_without_reference",
     [](LearningTest& t) {
         // RefusalCase is declared before this class and can name just the base. The cast holds
         // because the test passes its own *this.
         auto& f = static_cast<LearningRefusalTest&>(t);
         f.writeGenerated();
         return f.writeReport(f.scratch("compte rendu corrigé.docx"), kCorrected);
     },
     [](const QString&) {
         return box("Compte rendu d'origine introuvable : le nom du fichier doit garder la référence de la réunion "
                    "(par exemple 20261125_212858_compte_rendu.docx).");
     }},
    {"meeting_without_generated_report",
     [](LearningTest& t) { return static_cast<LearningRefusalTest&>(t).corrected(); },
     [](const QString&) {
         // Here the name does carry the reference; the original is absent because writeGenerated()
         // was not called. Both causes share one message.
         return box("Compte rendu d'origine introuvable : le nom du fichier doit garder la référence de la réunion "
                    "(par exemple 20261125_212858_compte_rendu.docx).");
     }},
    {"unreadable_corrected_file",
     [](LearningTest& t) {
         auto& f = static_cast<LearningRefusalTest&>(t);
         f.writeGenerated();
         // The reference is in the name and the original exists, so the refusal can come only from
         // the content.
         const QString path = f.scratch(QStringLiteral("%1_corrige.docx").arg(kReference));
         QFile file(path);
         EXPECT_TRUE(file.open(QIODevice::WriteOnly));
         file.write("pas une archive");
         return path;
     },
     [](const QString& picked) {
         return box("Comparaison impossible : modèle .docx illisible : ") + picked;
     }},
    {"identical_copy",
     [](LearningTest& t) {
         auto& f = static_cast<LearningRefusalTest&>(t);
         f.writeGenerated();
         // Same text under a corrected name: with no difference to list, a message takes the place
         // of the checklist.
         return f.corrected(kGenerated);
     },
     [](const QString&) { return box("Aucune correction de mot trouvée dans ce document."); }},
};

TEST_P(LearningRefusalTest, ExplainsAndSavesNothing)
{
    const QString picked = GetParam().pick(*this);
    QStringList seen;
    // Two windows, the file dialog and the refusal; the checklist must not appear.
    EXPECT_EQ(learn({ModalDriver::pickFile(picked), ModalDriver::press(QMessageBox::Ok)}, &seen), 0);
    ASSERT_EQ(seen.size(), 2) << seen.join('\n').toStdString();
    EXPECT_EQ(seen.at(1), GetParam().message(picked));
    EXPECT_FALSE(QFile::exists(lexicon()));
}

INSTANTIATE_TEST_SUITE_P(Learning, LearningRefusalTest, ::testing::ValuesIn(kRefusals),
                         rowName);

TEST_F(LearningTest, CancellingTheFileDialogShowsNothing)
{
    QStringList seen;
    // With no file chosen, the missing generated report is not mentioned either.
    EXPECT_EQ(learn({ModalDriver::reject()}, &seen), 0);
    EXPECT_EQ(seen.size(), 1);
}

TEST_F(LearningTest, UnwritableLexiconShowsTheWritersText)
{
    writeGenerated();
    ASSERT_TRUE(QDir().mkpath(lexicon()));   // a folder where the file should be
    QStringList rows;
    QStringList seen;
    // The failure comes after OK, so the checklist is followed by a third window and the count
    // returned is 0.
    EXPECT_EQ(learn({ModalDriver::pickFile(corrected()), checklist({}, QDialogButtonBox::Ok, &rows),
                     ModalDriver::press(QMessageBox::Ok)},
                    &seen),
              0);
    ASSERT_EQ(seen.size(), 3);
    EXPECT_EQ(seen.at(2), box("écriture du lexique impossible : ") + QDir::toNativeSeparators(lexicon()));
}

// The editor is a script that records its arguments and the file it was given.
class LexiconEditorTest : public LearningTest {
protected:
    void SetUp() override
    {
        const QString script = files.filePath("editeur.sh");
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The script writes the number of arguments, the arguments one per line, then the content
        // of the file. It builds this in a .tmp file and renames it at the end, so vu.txt appears
        // only when complete.
        file.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '%1.tmp'\ncat \"$1\" >> '%1.tmp'\n"
                                  "mv '%1.tmp' '%1'\n")
                       .arg(seenPath())
                       .toUtf8());
        // Closed before use: the text must be on disk, and Linux refuses to run a file that is
        // still open for writing.
        file.close();
        ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        // The environment belongs to the whole process, so the former value is kept for
        // TearDown().
        visual = qgetenv("VISUAL");
        qputenv("VISUAL", script.toUtf8());
    }
    void TearDown() override { qputenv("VISUAL", visual); }

    QString seenPath() const { return files.filePath("vu.txt"); }
    QString waitForEditor() const
    {
        // The editor is a separate process, so its result is polled for up to 10 s. If it does not
        // come, the check fails and the text returned is empty.
        EXPECT_TRUE(QTest::qWaitFor([this] { return QFile::exists(seenPath()); }, 10000));
        QFile file(seenPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QByteArray visual;
};

TEST_F(LexiconEditorTest, MissingLexiconIsCreatedWithItsHeaderFirst)
{
    openLexiconInEditor(data.path());
    const QString seen = waitForEditor();
    QFile file(lexicon());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString header = QString::fromUtf8(file.readAll());
    // Two line ends, so a header of two lines and no entry.
    EXPECT_EQ(header.count('\n'), 2) << header.toStdString();
    // The script copied the file when it ran, so equality shows that the header was written before
    // the editor started. The leading 1 is the argument count.
    EXPECT_EQ(seen, "1\n" + QDir::toNativeSeparators(lexicon()) + "\n" + header);
}

TEST_F(LexiconEditorTest, ExistingLexiconIsOpenedUnchanged)
{
    QFile file(lexicon());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("# à moi\nchef => cheffe\n");
    file.close();
    openLexiconInEditor(data.path());
    // The user's own comment and entry come back as written, with no header added.
    EXPECT_EQ(waitForEditor(), "1\n" + QDir::toNativeSeparators(lexicon()) + "\n# à moi\nchef => cheffe\n");
}

} // namespace
