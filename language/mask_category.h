// The categories of personal data and the form of their placeholders.
#pragma once

#include <QString>
#include <QStringList>

// The category words of the placeholders. A category is masked, kept by the corrections and put
// back only once it stands in all().
namespace MaskCategory {
extern const QString PERSONNE;
extern const QString LIEU;
extern const QString ORGANISATION;
extern const QString TELEPHONE;
extern const QString MAIL;
extern const QString IBAN;
extern const QString NUMERO;
extern const QString ADRESSE;

// Every category word, in the order the unmasking expression lists them.
const QStringList& all();
}

// "[" + category + "_" + number + "]".
QString placeholderOf(const QString& category, const QString& number);
