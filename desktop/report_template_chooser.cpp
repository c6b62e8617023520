// The template card's text, the choice of a user template and the return to the installed one.
#include "desktop/report_template_chooser.h"

#include "common/settings_file.h"
#include "desktop/message_box.h"
#include "documents/docx_reader.h"
#include "platform/private_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>
#include <QStringList>

namespace {

// Lets the user put a Word file in place of the installed report template, see which one is in use
// and go back. The file at userTemplatePath is the only state: its existence alone means a custom
// template, so choosing writes it and restoring removes it. logLine is written only after a copy
// was attempted or a removal succeeded; otherwise it keeps the caller's value.
const QString kTitle = QStringLiteral("Modèle du compte rendu");

// Copies source over target in one step: the previous template stays in place until the copy is
// complete, so a report made meanwhile reads either one, never none. False at the first failure.
bool storeTemplate(const QString& source, const QString& target)
{
    // Creates missing parent folders too, and succeeds when the folder already exists.
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        return false;
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = in.readAll();
    // readAll returns whatever it got before a read error, so the error is checked first; a
    // partial read is never written over the target.
    return in.error() == QFileDevice::NoError && writePrivateFile(target, bytes);
}

// Three names of which one is free give "3 repère(s) trouvé(s), dont rédigés par l'IA : " and that
// one in braces; with none free the sentence stops after the count.
QString placeholderSummary(const QStringList& names)
{
    if (names.isEmpty())
        return QStringLiteral("aucun repère {{\u2026}} trouvé : le compte rendu sera le modèle tel quel, sans contenu "
                              "de la réunion.");
    QStringList free;
    for (const QString& name : names) {
        if (isFreePlaceholder(name))
            free.append(QStringLiteral("{{") + name + QStringLiteral("}}"));
    }
    const QString count = QStringLiteral("%1 repère(s) trouvé(s)").arg(names.size());
    if (free.isEmpty())
        return count + QStringLiteral(".");
    return count + QStringLiteral(", dont rédigés par l'IA : ") + free.join(QStringLiteral(", "));
}

} // namespace

// isCustom is always written and must not be null.
QString describeReportTemplate(const QString& dataDir, bool* isCustom)
{
    const QFileInfo info(userTemplatePath(dataDir));
    *isCustom = info.exists();
    if (*isCustom)
        return QStringLiteral("Votre modèle, choisi le ") + info.lastModified().toString(QStringLiteral("dd/MM/yyyy à HH:mm"));
    return QStringLiteral("Modèle d'origine de Plenora (") + QLatin1String(kDefaultTemplateFile) + QLatin1Char(')');
}

void chooseReportTemplate(QWidget* parent, const QString& dataDir, QString* logLine)
{
    const QString chosen = QFileDialog::getOpenFileName(parent, QStringLiteral("Choisir le modèle du compte rendu"),
                                                        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                                                        QStringLiteral("Documents Word (*.docx)"));
    // An empty path means the dialog was cancelled.
    if (chosen.isEmpty())
        return;

    QStringList names;
    QString error;
    // Runs on the chosen file before any copy, so a refused one leaves the current template in
    // place. The names it collects feed the summary shown after a successful copy.
    if (!listPlaceholders(chosen, names, error)) {
        showPlainMessage(parent, QMessageBox::Warning, kTitle, QStringLiteral("Modèle refusé : ") + error);
        return;
    }

    const QString target = userTemplatePath(dataDir);
    if (storeTemplate(chosen, target)) {
        *logLine = QStringLiteral("modèle par défaut remplacé par ") + QDir::toNativeSeparators(chosen);
        showPlainMessage(parent, QMessageBox::Information, kTitle, QStringLiteral("Modèle enregistré : ") + placeholderSummary(names));
    } else {
        *logLine = QStringLiteral("copie du modèle impossible vers ") + QDir::toNativeSeparators(target);
        QMessageBox::warning(parent, kTitle, QStringLiteral("Le modèle n'a pas pu être copié dans le dossier des données."));
    }
}

void restoreDefaultTemplate(QWidget* parent, const QString& dataDir, QString* logLine)
{
    const QMessageBox::StandardButton answer = QMessageBox::question(
        parent, kTitle,
        QStringLiteral("Revenir au modèle d'origine de Plenora ? Votre modèle sera retiré du dossier des données."),
        QMessageBox::Yes | QMessageBox::No);
    // Any answer but Yes keeps the user's template.
    if (answer != QMessageBox::Yes)
        return;
    // remove also fails when there is no user template, and then nothing is logged.
    if (QFile::remove(userTemplatePath(dataDir)))
        *logLine = QStringLiteral("modèle d'origine rétabli");
}
