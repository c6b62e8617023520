// Qt's own texts (standard buttons, file dialogs, context menus) in French, from the
// translations installed with Qt on the system, and French sizes, dates and file types whatever
// the system's locale.
#pragma once

class QCoreApplication;
class QTranslator;

// Makes French the default locale, then loads qtbase_fr from Qt's translations folder into
// translator and installs it in app; false when the system has no such file (Qt's English
// texts stay, the French formats do not depend on it).
bool installQtFrench(QCoreApplication& app, QTranslator& translator);
