// The page count of a PDF file, read from its page objects, for the benchmarks' document rows.
#pragma once

#include <QFile>
#include <QRegularExpression>
#include <QString>

// 0 when the file cannot be read.
inline int pdfPageCount(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?!s)"));
    const QString text = QString::fromLatin1(file.readAll());
    int pages = 0;
    for (auto match = page.globalMatch(text); match.hasNext(); match.next())
        ++pages;
    return pages;
}
