// The user's report template: the card text, the choice with its summary of markers, refused
// and failed copies, replacing a template by itself, and the return to the installed one.
#include "desktop/report_template_chooser.h"

#include "common/settings_file.h"
#include "documents/docx_reader.h"
#include "modal_driver.h"
#include "support/case_table.h"
#include "support/qt_printers.h"
#include "tools/documents/word_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

// Runs chooseReportTemplate and restoreDefaultTemplate against a temporary data folder, then
// compares the log line they return, the texts their dialogs showed and the bytes of the stored
// template. Those calls block while a dialog is open, so a ModalDriver must exist before them and
// answers from its timer. The choose() helper wraps that for the tests that need only the log line
// and the dialog texts. This constant is the title part that the driver puts before a message
// box's text.
const char kBox[] = "Modèle du compte rendu | ";

// Two separate folders keep the user's own files apart from the program's data, so the stored
// template is normally a different file from the chosen one.
class TemplateChooserTest : public ::testing::Test {
protected:
    // A Word file with one paragraph per text.
    QString docx(const QString& name, const QStringList& paragraphs)
    {
        WordDocument document;
        for (const QString& text : paragraphs)
            document.body += wordParagraph(wordRun(text));
        const QString path = files.filePath(name);
        EXPECT_TRUE(document.write(path));
        return path;
    }
    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        // A file that cannot be opened reads as an empty array.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString stored() const { return userTemplatePath(data.path()); }

    // Runs the choice with the file dialog answered by pickOrCancel and any box closed.
    QString choose(ModalDriver::Step pickOrCancel, QStringList* seen = nullptr)
    {
        // The first step answers the file dialog and the second the box that follows. When no box
        // opens, the second step stays unused; a third dialog would be recorded and rejected.
        ModalDriver driver({pickOrCancel, ModalDriver::press(QMessageBox::Ok)});
        QString logLine;
        chooseReportTemplate(nullptr, data.path(), &logLine);
        // Copied out here because the driver, and its list with it, ends with this function.
        if (seen)
            *seen = driver.seen;
        return logLine;
    }

    QTemporaryDir data;
    QTemporaryDir files;
};

// The summary is only the part of the box text that follows "Modèle enregistré : ".
struct MarkersCase {
    const char* name;
    QStringList paragraphs;
    const char* summary;
};

class TemplateMarkersTest : public TemplateChooserTest, public ::testing::WithParamInterface<MarkersCase> {};

TEST_P(TemplateMarkersTest, StoresTheFileAndSummarisesItsMarkers)
{
    const QString chosen = docx("Mon modèle.docx", GetParam().paragraphs);
    QStringList seen;
    EXPECT_EQ(choose(ModalDriver::pickFile(chosen), &seen),
              QStringLiteral("modèle par défaut remplacé par ") + QDir::toNativeSeparators(chosen));
    ASSERT_EQ(seen.size(), 2) << seen.join('\n').toStdString();
    // Only the start is compared, because the entry ends with the dialog's start folder, which
    // this test does not set.
    EXPECT_TRUE(seen.at(0).startsWith("file: Choisir le modèle du compte rendu | Documents Word (*.docx)"))
        << seen.at(0).toStdString();
    EXPECT_EQ(seen.at(1), QString::fromUtf8(kBox) + "Modèle enregistré : " + QString::fromUtf8(GetParam().summary));
    EXPECT_EQ(contents(stored()), contents(chosen));
    // No temporary copy may remain beside the stored template.
    EXPECT_FALSE(QFile::exists(stored() + ".tmp"));
}

// The count is of distinct names: {{client}} appears twice in the third case, yet date, client and
// texte make 3. Reserved names are counted but not listed. In the last case lieu comes before
// client, so the listing follows the document and not the alphabet.
INSTANTIATE_TEST_SUITE_P(
    TemplateChooser, TemplateMarkersTest,
    ::testing::Values(
        MarkersCase{"no_marker", {"Compte rendu de la réunion"},
                    "aucun repère {{…}} trouvé : le compte rendu sera le modèle tel quel, sans contenu de la réunion."},
        MarkersCase{"reserved_names_only", {"Le {{date}}", "Présents : {{participants}}", "{{texte}}"},
                    "3 repère(s) trouvé(s)."},
        MarkersCase{"one_free_name_among_reserved", {"Le {{date}} pour {{client}}", "{{texte}}", "Signé {{client}}"},
                    "3 repère(s) trouvé(s), dont rédigés par l'IA : {{client}}"},
        MarkersCase{"free_names_in_listing_order", {"{{lieu}} {{date}}", "{{client}}"},
                    "3 repère(s) trouvé(s), dont rédigés par l'IA : {{lieu}}, {{client}}"}),
    rowName);

TEST_F(TemplateChooserTest, CancellingTheFileDialogDoesNothing)
{
    QStringList seen;
    EXPECT_EQ(choose(ModalDriver::reject(), &seen), QString());
    EXPECT_EQ(seen.size(), 1) << "no box after the file dialog";
    EXPECT_FALSE(QFile::exists(stored()));
}

TEST_F(TemplateChooserTest, UnreadableFileIsRefusedAndTheStoredOneKept)
{
    // A valid template is stored first, so that each refusal below can be shown to leave its bytes
    // unchanged.
    const QString good = docx("bon.docx", {"{{client}}"});
    choose(ModalDriver::pickFile(good));
    const QString bad = files.filePath("faux.docx");
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("pas une archive");
    file.close();
    // A Word archive whose header the filler could not read: a raw "&".
    WordDocument broken;
    broken.body = wordParagraph(wordRun("{{client}}"));
    // The body is well formed, so only the header can cause the refusal: a bare "&" is not valid
    // XML.
    broken.header = QStringLiteral("<w:p><w:r><w:t>Dupont & fils</w:t></w:r></w:p>");
    const QString malformed = files.filePath("entete.docx");
    ASSERT_TRUE(broken.write(malformed));

    for (const QString& refused : {bad, malformed}) {
        QStringList seen;
        // A refusal returns an empty log line; the reason appears only in the box.
        EXPECT_EQ(choose(ModalDriver::pickFile(refused), &seen), QString());
        ASSERT_EQ(seen.size(), 2);
        EXPECT_EQ(seen.at(1), QString::fromUtf8(kBox) + "Modèle refusé : " + unreadableDocxError(refused));
        EXPECT_EQ(contents(stored()), contents(good));
    }
}

TEST_F(TemplateChooserTest, FileNameWithMarkupIsShownAsWritten)
{
    const QString bad = files.filePath("modèle <i>client.docx");
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("pas une archive");
    file.close();

    // The driver is built here rather than through choose(), which does not hand back richBoxes.
    ModalDriver driver({ModalDriver::pickFile(bad), ModalDriver::press(QMessageBox::Ok)});
    QString logLine;
    chooseReportTemplate(nullptr, data.path(), &logLine);
    ASSERT_EQ(driver.seen.size(), 2);
    EXPECT_TRUE(driver.seen.at(1).endsWith(unreadableDocxError(bad)));
    // The name contains "<i>", which a box left to detect its own text format could render as
    // italics. The driver lists such a box here.
    EXPECT_TRUE(driver.richBoxes.isEmpty()) << driver.richBoxes.join(", ").toStdString();
}

TEST_F(TemplateChooserTest, ReplacingTheTemplateUpdatesTheCard)
{
    // Starts at the opposite of the expected value, so the check below proves that the call wrote
    // it.
    bool custom = true;
    EXPECT_EQ(describeReportTemplate(data.path(), &custom), QStringLiteral("Modèle d'origine de Plenora (modele_defaut.docx)"));
    EXPECT_FALSE(custom);

    choose(ModalDriver::pickFile(docx("premier.docx", {"un {{client}}"})));
    const QString second = docx("second.docx", {"deux {{lieu}}"});
    choose(ModalDriver::pickFile(second));
    EXPECT_EQ(contents(stored()), contents(second));

    QFile file(stored());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // The card takes its date from the file's modification time. Fixing it to 4 March 2025, 14:30
    // makes the expected text exact. setFileTime works only on an open file, hence the open above.
    ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2025, 3, 4), QTime(14, 30)), QFileDevice::FileModificationTime));
    file.close();
    EXPECT_EQ(describeReportTemplate(data.path(), &custom), QStringLiteral("Votre modèle, choisi le 04/03/2025 à 14:30"));
    EXPECT_TRUE(custom);
}

// What happened to the entries of a folder while a call ran, as "deleted x", "moved from x" and
// "moved to x".
QStringList folderEvents(const QString& folder, const std::function<void()>& call)
{
    // Non-blocking, so that the read loop ends once the queue is empty instead of waiting for
    // another event.
    const int fd = inotify_init1(IN_NONBLOCK);
    EXPECT_GE(fd, 0);
    // The watch must be in place before the call: the kernel queues events from this point, and
    // they are read afterwards. The folder has to exist already.
    EXPECT_GE(inotify_add_watch(fd, QFile::encodeName(folder).constData(), IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO), 0);
    call();
    QStringList events;
    // Aligned because the bytes are read in place as inotify_event records.
    alignas(inotify_event) char buffer[8192];
    ssize_t length = 0;
    while ((length = read(fd, buffer, sizeof buffer)) > 0) {
        for (char* at = buffer; at < buffer + length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            // An event without a name has a len of 0, and its name field must then not be read.
            const QString name = QFile::decodeName(event->len ? event->name : "");
            if (event->mask & IN_DELETE)
                events.append(QStringLiteral("deleted ") + name);
            if (event->mask & IN_MOVED_FROM)
                events.append(QStringLiteral("moved from ") + name);
            if (event->mask & IN_MOVED_TO)
                events.append(QStringLiteral("moved to ") + name);
            // Records vary in size: len covers the name with its padding, so the header plus len
            // reaches the next one.
            at += sizeof(inotify_event) + event->len;
        }
    }
    close(fd);
    return events;
}

TEST_F(TemplateChooserTest, ReplacingKeepsTheOldTemplateUntilTheNewOneIsInPlace)
{
    // The first choice also creates the folder that the watch below needs.
    choose(ModalDriver::pickFile(docx("premier.docx", {"un {{client}}"})));
    const QString second = docx("second.docx", {"deux {{lieu}}"});
    const QString name = QFileInfo(stored()).fileName();

    const QStringList events =
        folderEvents(QFileInfo(stored()).absolutePath(), [&] { choose(ModalDriver::pickFile(second)); });

    EXPECT_EQ(contents(stored()), contents(second));
    // Removing the old file before copying would show up as "deleted" and leave a moment with no
    // template. A rename over it reports only "moved to" for this name; the "moved from" belongs
    // to the temporary name.
    EXPECT_FALSE(events.contains(QStringLiteral("deleted ") + name)) << events.join(", ").toStdString();
    EXPECT_FALSE(events.contains(QStringLiteral("moved from ") + name)) << events.join(", ").toStdString();
    EXPECT_TRUE(events.contains(QStringLiteral("moved to ") + name)) << "the complete copy renamed over it";
}

// Source and destination are the same file here, so the copy must not destroy what it is still to
// read.
TEST_F(TemplateChooserTest, ChoosingTheStoredFileItselfKeepsIt)
{
    const QString chosen = docx("modele.docx", {"{{client}}"});
    choose(ModalDriver::pickFile(chosen));
    const QByteArray before = contents(stored());

    EXPECT_EQ(choose(ModalDriver::pickFile(stored())),
              QStringLiteral("modèle par défaut remplacé par ") + QDir::toNativeSeparators(stored()));
    EXPECT_EQ(contents(stored()), before);
    EXPECT_FALSE(QFile::exists(stored() + ".tmp"));
}

TEST_F(TemplateChooserTest, FailedCopyIsLoggedAndShown)
{
    QFile blocker(QDir(data.path()).filePath("templates"));   // a file where the folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    QStringList seen;
    // The log line carries the destination path, while the box tells the user only that the copy
    // failed.
    EXPECT_EQ(choose(ModalDriver::pickFile(docx("modele.docx", {"{{client}}"})), &seen),
              QStringLiteral("copie du modèle impossible vers ") + QDir::toNativeSeparators(stored()));
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen.at(1), QString::fromUtf8(kBox) + "Le modèle n'a pas pu être copié dans le dossier des données.");
}

// An empty logLine means that nothing was removed, and remains tells whether the stored file
// exists afterwards.
struct RestoreCase {
    const char* name;
    bool haveTemplate;
    QMessageBox::StandardButton answer;
    const char* logLine;
    bool remains;
};

class RestoreTemplateTest : public TemplateChooserTest, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(RestoreTemplateTest, RemovesOnlyAfterYes)
{
    if (GetParam().haveTemplate)
        choose(ModalDriver::pickFile(docx("modele.docx", {"{{client}}"})));
    ModalDriver driver({ModalDriver::press(GetParam().answer)});
    QString logLine;
    restoreDefaultTemplate(nullptr, data.path(), &logLine);
    EXPECT_EQ(logLine, QString::fromUtf8(GetParam().logLine));
    EXPECT_EQ(QFile::exists(stored()), GetParam().remains);
    // Comparing the whole list also proves that no second dialog follows the question. It is asked
    // even when no template is stored, as in "yes_without_template", where Yes then logs nothing.
    EXPECT_EQ(driver.seen,
              QStringList({QString::fromUtf8(kBox)
                           + "Revenir au modèle d'origine de Plenora ? Votre modèle sera retiré du dossier des données."}));
}

INSTANTIATE_TEST_SUITE_P(TemplateChooser, RestoreTemplateTest,
                         ::testing::Values(RestoreCase{"yes", true, QMessageBox::Yes, "modèle d'origine rétabli", false},
                                           RestoreCase{"no", true, QMessageBox::No, "", true},
                                           RestoreCase{"yes_without_template", false, QMessageBox::Yes, "", false}),
                         rowName);

} // namespace
