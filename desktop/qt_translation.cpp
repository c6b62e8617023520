// Loading of Qt's French translation, and the French locale of Qt's own widgets.
#include "desktop/qt_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <clocale>
#include <cstring>

namespace {

constexpr char kLocaleVariable[] = "LC_ALL";

// Texts of Qt's file views that the installed French catalogue does not carry.
class MissingQtFrench final : public QTranslator {
public:
    bool isEmpty() const override { return false; }

    QString translate(const char* context, const char* source, const char* disambiguation, int n) const override
    {
        Q_UNUSED(disambiguation);
        Q_UNUSED(n);
        if (std::strcmp(context, "QAbstractFileIconProvider") != 0)
            return QString();
        static const struct {
            const char* english;
            const char* french;
        } texts[] = {{"Folder", "Dossier"}, {"Drive", "Lecteur"}, {"Shortcut", "Raccourci"}, {"Unknown", "Inconnu"}};
        for (const auto& text : texts) {
            if (std::strcmp(source, text.english) == 0)
                return QString::fromUtf8(text.french);
        }
        return QString();
    }
};

} // namespace

FrenchSystemLocale::FrenchSystemLocale()
    : wasSet(qEnvironmentVariableIsSet(kLocaleVariable))
    , saved(qgetenv(kLocaleVariable))
{
    qputenv(kLocaleVariable, "fr_FR.UTF-8");
}

void FrenchSystemLocale::settle()
{
    QLocale::system();   // read now, while the environment says French
    if (wasSet)
        qputenv(kLocaleVariable, saved);
    else
        qunsetenv(kLocaleVariable);
    // The application object set the C library's locale from the environment: the user's again.
    std::setlocale(LC_ALL, "");
}

bool installQtFrench(QCoreApplication& app, QTranslator& translator)
{
    // The file dialogs name file types in the default locale.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    static MissingQtFrench missing;
    app.installTranslator(&missing);
    if (!translator.load(QLocale(QLocale::French), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    return app.installTranslator(&translator);
}
