/*
 * Prints Qt strings, byte arrays and lists in quotes; the overloads live in Qt's namespace so that
 * GoogleTest finds them by argument-dependent lookup.
 */
#include "support/qt_printers.h"

QT_BEGIN_NAMESPACE
void PrintTo(const QString& value, std::ostream* os)
{
    *os << '"' << value.toStdString() << '"';
}

void PrintTo(const QByteArray& value, std::ostream* os)
{
    *os << '"' << value.toStdString() << '"';
}

void PrintTo(const QStringList& value, std::ostream* os)
{
    *os << '[';
    for (qsizetype i = 0; i < value.size(); ++i)
        *os << (i ? ", \"" : "\"") << value.at(i).toStdString() << '"';
    *os << ']';
}
QT_END_NAMESPACE
