// Qt's own texts (standard buttons, file dialogs, context menus) in French, from the
// translations installed with Qt on the system, and French sizes, dates and file types whatever
// the system's locale.
#pragma once

#include <QByteArray>

class QCoreApplication;
class QTranslator;

// Qt takes the system locale, with which its file dialogs write sizes and dates, from the
// environment when the application object is made. Made before it, this makes that locale
// French; settle(), right after it, gives the environment and the C library's locale back to
// the user's own, for the rest of the program and the programs it starts.
class FrenchSystemLocale final {
public:
    FrenchSystemLocale();
    void settle();

private:
    bool wasSet = false;
    QByteArray saved;   // the user's LC_ALL
};

// Makes French the default locale, then loads qtbase_fr from Qt's translations folder into
// translator and installs it in app, with the few texts that catalogue lacks; false when the
// system has no such file (Qt's English texts stay, the French formats do not depend on it).
bool installQtFrench(QCoreApplication& app, QTranslator& translator);
