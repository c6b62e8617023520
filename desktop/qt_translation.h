// Qt's own texts (standard buttons, file dialogs, context menus) in French, from the
// translations installed with Qt on the system.
#pragma once

class QCoreApplication;
class QTranslator;

// Loads qtbase_fr from Qt's translations folder into translator and installs it in app; false
// when the system has no such file (Qt's English texts stay).
bool installQtFrench(QCoreApplication& app, QTranslator& translator);
