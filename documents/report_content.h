// The record a report document is rendered from, and the operations that build and adjust it.
#pragma once

#include "common/report_summary.h"
#include "documents/meeting_header.h"
#include "documents/template_fields.h"

#include <QString>
#include <QStringList>

struct ReportContent {
    QString title;
    QString label;
    QString dateText;                       // displayDate of the reference
    QString reference;
    QString participants;                   // trimmed
    QString subtitle;
    QString banner;                         // centred in every PDF footer
    QStringList paragraphs;
    bool hasSynthesis = false;              // the synthesis step ran (summary or note)
    ReportSummary summary;
    QString note;                           // why there is no synthesis
    QString annexHeading;                   // above the text when a synthesis ran
};

QString displayDate(const QString& reference);
void initReportContent(ReportContent& content, const MeetingHeader& header,
                       const QStringList& paragraphs);
ReportContent buildRawReportContent(const MeetingHeader& header, const QStringList& paragraphs);
ReportContent buildFinalReportContent(const MeetingHeader& header, const QStringList& paragraphs);
// The final subtitle once the synthesis step left a note in place of a summary of a meeting
// that asked for AI: the text was corrected, no synthesis was written.
QString correctedOnlySubtitle();
void renameSpeakers(ReportContent& content);
TemplateFields buildTemplateFields(const ReportContent& content);
QStringList listOrDefault(const QStringList& list, const QString& fallback);
// The content with every text stripped of controls (tab and line ends kept) and direction
// characters, as the documents write it.
ReportContent readableReportContent(const ReportContent& content);
