// The table of personal-data categories.
#include "language/mask_category.h"

namespace MaskCategory {
// Holds the category words as constants and joins one of them with a number into a bracketed
// placeholder, so PERSONNE and 3 give [PERSONNE_3].
const QString PERSONNE = QStringLiteral("PERSONNE");
const QString LIEU = QStringLiteral("LIEU");
const QString ORGANISATION = QStringLiteral("ORGANISATION");
const QString TELEPHONE = QStringLiteral("TELEPHONE");
const QString MAIL = QStringLiteral("MAIL");
const QString IBAN = QStringLiteral("IBAN");
const QString NUMERO = QStringLiteral("NUMERO");
const QString ADRESSE = QStringLiteral("ADRESSE");

const QStringList& all()
{
    // Built on the first call; a constant declared above stays out of all() until listed here.
    static const QStringList words = {PERSONNE, LIEU, ORGANISATION, TELEPHONE, MAIL, IBAN, NUMERO, ADRESSE};
    return words;
}
}

QString placeholderOf(const QString& category, const QString& number)
{
    return QStringLiteral("[%1_%2]").arg(category, number);
}
