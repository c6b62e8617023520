// Private to the store: how ids and state words are bound.
#pragma once

#include <QString>
#include <QVariant>

#include <cstdint>

inline QVariant id64(int64_t value)
{
    return QVariant(qlonglong(value));
}

inline QVariant word(const char* text)
{
    return QVariant(QString::fromLatin1(text));
}
