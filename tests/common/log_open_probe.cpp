// Stands for a second program instance: exits 0 when it could open the log file given.
#include "common/log.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return argc > 1 && openLogFile(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
