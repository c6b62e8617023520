// Loading of Qt's French translation.
#include "desktop/qt_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool installQtFrench(QCoreApplication& app, QTranslator& translator)
{
    // The file dialogs format sizes and dates, and name file types, in the default locale.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    if (!translator.load(QLocale(QLocale::French), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    return app.installTranslator(&translator);
}
