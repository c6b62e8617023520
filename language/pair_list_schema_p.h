// The answer schema of the correction requests: an object holding one list of string pairs.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// {"<list>": [{"<first>": string, "<second>": string}, ...]}, every member required, no other.
inline QJsonObject pairListSchema(const QString& list, const QString& first, const QString& second)
{
    const QJsonObject string{{QStringLiteral("type"), QStringLiteral("string")}};
    const QJsonObject item{
        {QStringLiteral("type"), QStringLiteral("object")},
        {QStringLiteral("properties"), QJsonObject{{first, string}, {second, string}}},
        {QStringLiteral("required"), QJsonArray{first, second}},
        {QStringLiteral("additionalProperties"), false},
    };
    const QJsonObject listNode{
        {QStringLiteral("type"), QStringLiteral("array")},
        {QStringLiteral("items"), item},
    };
    return QJsonObject{
        {QStringLiteral("type"), QStringLiteral("object")},
        {QStringLiteral("properties"), QJsonObject{{list, listNode}}},
        {QStringLiteral("required"), QJsonArray{list}},
        {QStringLiteral("additionalProperties"), false},
    };
}
