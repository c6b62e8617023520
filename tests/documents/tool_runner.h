// Runs an external program of the test tools (pdftotext, openssl, python, LibreOffice).
#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct ToolResult {
    bool finished = false;                  // ran to its end within the time-out
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

ToolResult runTool(const QString& program, const QStringList& arguments, int timeoutMs = 60000,
                   const QByteArray& input = QByteArray(),
                   const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// Text of a PDF as pdftotext gives it (layout kept, UTF-8).
QString pdfText(const QString& pdfPath);
// The text of one page (from 1) of a PDF, as pdftotext gives it.
QString pdfPageText(const QString& pdfPath, int page);
// One "Key: value" field of pdfinfo.
QString pdfInfoField(const QString& pdfPath, const QString& key);

inline const QString kSystemPython = QStringLiteral("/usr/bin/python3");
