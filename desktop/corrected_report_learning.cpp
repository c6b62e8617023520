// The learning flow (file choice, comparison, checklist, lexicon update) and the lexicon editor.
#include "desktop/corrected_report_learning.h"

#include "platform/desktop_editor.h"

#include "desktop/lexicon_learning.h"
#include "language/lexicon.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include "desktop/message_box.h"

#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

// Turns a user's edits to a report into lexicon entries: the chosen file leads to the generated
// report it came from, the two are compared, and the differences pass through a checklist. Each
// step can end the flow with 0, silently on a cancel or after a message on a failure, and the
// lexicon is written only in the last step. openLexiconInEditor works on the same lexicon file.
const QString learnDialogTitle = QStringLiteral("Apprendre d'un compte rendu corrigé");

namespace {

// The entries left checked, in list order; empty when the user cancels.
QList<LexiconEntry> askWhichToKeep(QWidget* parent, const QList<LexiconEntry>& found)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(learnDialogTitle);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("Corrections trouvées dans votre compte rendu. Décochez celles qui "
                                                "ne valent que pour cette réunion :"),
                                 &dialog));
    auto* list = new QListWidget(&dialog);
    for (const LexiconEntry& entry : found) {
        // Passing the list as parent appends the item and gives the list its ownership.
        auto* item = new QListWidgetItem(QStringLiteral("« %1 »  →  « %2 »").arg(entry.wrong, entry.right), list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // The check box appears only once a check state is set; starting checked means the user
        // acts only on the exceptions.
        item->setCheckState(Qt::Checked);
    }
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Enregistrer dans le lexique"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.resize(560, 420);

    QList<LexiconEntry> kept;
    if (dialog.exec() != QDialog::Accepted)
        return kept;
    // Row i stands for found.at(i), as the items were added in that order and the list is not
    // sorted. With three entries and the second unchecked, entries 0 and 2 are kept.
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->checkState() == Qt::Checked)
            kept.append(found.at(i));
    }
    return kept;
}

} // namespace

int learnFromCorrectedReport(QWidget* parent, const QString& dataDir)
{
    const QString corrected = QFileDialog::getOpenFileName(parent, QStringLiteral("Choisir le compte rendu corrigé"),
                                                           QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                                                           QStringLiteral("Documents Word (*.docx)"));
    // The file dialog returns an empty path on cancel, which needs no message.
    if (corrected.isEmpty())
        return 0;

    const QString generated = findGeneratedReport(corrected, dataDir);
    if (generated.isEmpty()) {
        QMessageBox::warning(parent, learnDialogTitle,
                             QStringLiteral("Compte rendu d'origine introuvable : le nom du fichier doit garder la "
                                            "référence de la réunion (par exemple 20261125_212858_compte_rendu.docx)."));
        return 0;
    }

    QList<LexiconEntry> found;
    QString error;
    if (!extractCorrections(generated, corrected, found, error)) {
        showPlainMessage(parent, QMessageBox::Warning, learnDialogTitle, QStringLiteral("Comparaison impossible : ") + error);
        return 0;
    }
    // An empty list after a successful comparison means that no word correction was found, so this
    // is an information and not the warning used for a failed comparison.
    if (found.isEmpty()) {
        QMessageBox::information(parent, learnDialogTitle,
                                 QStringLiteral("Aucune correction de mot trouvée dans ce document."));
        return 0;
    }

    const QList<LexiconEntry> kept = askWhichToKeep(parent, found);
    // Covers both a cancelled checklist and one confirmed with every entry unchecked; the lexicon
    // stays untouched.
    if (kept.isEmpty())
        return 0;
    if (!addToLexicon(lexiconPath(dataDir), kept, error)) {
        showPlainMessage(parent, QMessageBox::Warning, learnDialogTitle, error);
        return 0;
    }
    return static_cast<int>(kept.size());
}

void openLexiconInEditor(const QString& dataDir)
{
    const QString path = lexiconPath(dataDir);
    if (!QFileInfo::exists(path)) {
        QString ignored;
        // The empty list adds no entry; the call serves only to create the file. Its error text is
        // dropped, and the editor is started on the path whatever the result.
        addToLexicon(path, {}, ignored);
    }
    openInTextEditor(path);
}
