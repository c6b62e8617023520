// Renders a report content as an A4 PDF with a header and a footer band on every page.
#pragma once

#include "documents/report_content.h"

#include <QString>
#include <QStringList>
#include <QTextBlockFormat>
#include <QTextCharFormat>

class QTextCursor;

// The text formats of one rendering.
struct PdfStyles {
    QTextCharFormat title;
    QTextCharFormat subtitle;
    QTextCharFormat heading;
    QTextCharFormat body;
    QTextCharFormat strong;
    QTextBlockFormat titleBlock;
    QTextBlockFormat headingBlock;
    QTextBlockFormat bodyBlock;
    QTextBlockFormat bulletBlock;
};

// Needs a QGuiApplication in the process (fonts and the paint engine).
bool renderReportPdf(const ReportContent& content, const QString& pdfPath, QString& error);

QTextCharFormat makeCharFormat(int pointSize, bool bold, bool italic);
void addBulletSection(QTextCursor& cursor, const PdfStyles& styles, const QString& heading,
                      const QStringList& items);
QString pageHeaderText(const ReportContent& content);
