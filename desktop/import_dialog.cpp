// ImportDialog: its widgets, the raw-text confirmation and the cleaning of the names typed.
#include "desktop/import_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {

// Asks for the people present and for the choice between AI and raw text before an import. The
// constructor lays out the widgets and preselects the AI; picking raw text opens a confirmation
// that can put the choice back. The dialog stores no result of its own: participants() and useAi()
// read the widgets when called, so the caller must query them while the dialog still exists.
QLabel* hintLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("hint"));
    label->setWordWrap(true);
    label->setContentsMargins(24, 0, 0, 6);
    return label;
}

} // namespace

ImportDialog::ImportDialog(const QString& fileName, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Importer un enregistrement"));

    participantsEdit = new QPlainTextEdit(this);
    aiRadio = new QRadioButton(QStringLiteral("Remanié par l'IA"), this);
    // Both radio buttons have the dialog as parent, so Qt makes them exclusive. That is why
    // rawRadio needs no member: checking aiRadio is enough to clear it.
    auto* rawRadio = new QRadioButton(QStringLiteral("Texte brut, sans IA"), this);
    auto* layout = new QVBoxLayout(this);
    // The file name is escaped because the label is rich text; a name containing "<" or "&" would
    // otherwise be read as markup.
    auto* fileLabel = new QLabel(QStringLiteral("<b>%1</b>").arg(fileName.toHtmlEscaped()), this);
    fileLabel->setTextFormat(Qt::RichText);

    participantsEdit->setPlaceholderText(QStringLiteral("Marie Dupont\nJean Martin"));
    participantsEdit->setFixedHeight(110);

    QLabel* aiHint = hintLabel(
        QStringLiteral("Correction du texte brut par l'IA cloud, après filtrage des données personnelles."), this);
    QLabel* rawHint = hintLabel(QStringLiteral("Aucun texte n'est transmis à l'IA cloud et aucune correction n'est "
                                               "réalisée : risque d'erreurs de transcription."),
                                this);
    aiRadio->setChecked(true);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("Importer"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Retour"), QDialogButtonBox::RejectRole);

    layout->addWidget(fileLabel);
    layout->addWidget(new QLabel(QStringLiteral("Personnes présentes (facultatif), une par ligne :"), this));
    layout->addWidget(participantsEdit);
    layout->addWidget(aiRadio);
    layout->addWidget(aiHint);
    layout->addWidget(rawRadio);
    layout->addWidget(rawHint);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // clicked fires on user action and not on setChecked, so restoring the AI choice from code
    // raises no question. Clicking raw text again when it is already selected does ask again.
    connect(rawRadio, &QRadioButton::clicked, this, [this] { confirmRawText(); });

    resize(480, sizeHint().height());
}

void ImportDialog::confirmRawText()
{
    const QMessageBox::StandardButton answer = QMessageBox::question(
        this, QStringLiteral("Texte brut, sans IA ?"),
        QStringLiteral("Le compte rendu sera la transcription telle quelle, sans correction ni synthèse : il risque "
                       "de contenir des mots mal reconnus, voire des passages incompréhensibles. En échange, aucun "
                       "texte n'est transmis à une IA sur Internet."),
        QMessageBox::Yes | QMessageBox::No);
    // Raw text is already selected while the question is open, so any answer but Yes, including
    // closing the box, has to switch back to the AI.
    if (answer != QMessageBox::Yes)
        aiRadio->setChecked(true);
}

// Splits on line breaks and commas alike, then drops the parts left empty by blank lines or
// doubled commas: "A,, B" gives "A, B". Order and duplicates are kept, and nothing typed gives an
// empty string.
QString ImportDialog::participants() const
{
    QStringList names;
    const QStringList parts = participantsEdit->toPlainText().split(QRegularExpression(QStringLiteral("[\n,]")));
    for (const QString& part : parts) {
        const QString name = part.trimmed();
        if (!name.isEmpty())
            names.append(name);
    }
    return names.join(QStringLiteral(", "));
}

bool ImportDialog::useAi() const
{
    return aiRadio->isChecked();
}
