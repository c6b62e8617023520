// The table of personal-data patterns.
#include "language/mask_patterns.h"

#include "language/personal_data_masker.h"

namespace {

// Builds the regular expressions on the first call, each paired with the category its matches
// receive. Three fragments form the street-address expression; the other rows are written whole.
// Row order counts, because registerEntity ignores a value it already knows: the first row to
// capture a string decides its category.
const char* const houseNumber = "\\b\\d{1,4}(?: ?(?:bis|ter))?,? +";
const char* const streetTypes =
    "(?:[Rr]ue|[Aa]venue|[Bb]oulevard|[Bb]d|[Cc]hemin|[Ii]mpasse|[Aa]llée|[Pp]lace|[Rr]oute|"
    "[Qq]uai|[Cc]ours|[Ss]quare|[Ll]otissement|[Rr]ésidence)";
// Takes one to four capitalised words, link words allowed before each, then optionally a
// five-digit code and a town: "12 rue de la Paix, 75002 Paris" matches whole.
const char* const streetNameAndTown =
    "(?: +(?:(?:de|du|des|la|le|aux|au|l'|d') ?)*\\p{Lu}[\\p{L}'-]*){1,4}"
    "(?:,? +\\d{5} +\\p{Lu}[\\p{L}'-]+(?:[ -]\\p{Lu}[\\p{L}'-]+)*)?";

MaskPattern row(const QString& expression, const QString& category)
{
    // Without this option \w and \b would follow ASCII only and treat an accented letter as a word
    // boundary.
    return {QRegularExpression(expression, QRegularExpression::UseUnicodePropertiesOption), category};
}

} // namespace

const QList<MaskPattern>& maskPatterns()
{
    static const QList<MaskPattern> patterns = {
        row(QStringLiteral("[\\w.+-]+@[\\w-]+(?:\\.[\\w-]+)+"), MaskCategory::MAIL),
        row(QStringLiteral("\\b[A-Z]{2}\\d{2}(?: ?[A-Z0-9]{4}){3,7}(?: ?[A-Z0-9]{1,3})?\\b"),
            MaskCategory::IBAN),
        row(QStringLiteral("\\b\\d{4}(?:[ -]?\\d{4}){3}\\b"), MaskCategory::NUMERO),
        row(QStringLiteral("\\b[12] ?\\d{2} ?(?:0[1-9]|1[0-2]) ?(?:\\d{2}|2[AB]) ?\\d{3} ?\\d{3}(?: ?\\d{2})?\\b"),
            MaskCategory::NUMERO),
        row(QStringLiteral("(?:\\+\\d{2,3}[ .-]?(?:\\(0\\))?[ .-]?[1-9]|\\b0[1-9])(?:[ .-]?\\d{2}){4}\\b"),
            MaskCategory::TELEPHONE),
        row(QString::fromUtf8(houseNumber) + QString::fromUtf8(streetTypes)
                + QString::fromUtf8(streetNameAndTown),
            MaskCategory::ADRESSE),
        row(QStringLiteral("\\b\\d{5} +\\p{Lu}[\\p{L}'-]+(?:[ -]\\p{Lu}[\\p{L}'-]+)*"),
            MaskCategory::ADRESSE),
    };
    return patterns;
}
