// Test entry point with a widgets application object, on the offscreen platform, with Qt's
// French texts as the program loads them.
#include "desktop/qt_translation.h"

#include <QApplication>
#include <QTranslator>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    FrenchSystemLocale frenchLocale;
    QApplication app(argc, argv);
    frenchLocale.settle();
    QTranslator qtTexts;
    installQtFrench(app, qtTexts);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
