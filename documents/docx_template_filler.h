// Fills a Word template's placeholders and action rows and writes the report atomically.
#pragma once

#include "documents/template_fields.h"

#include <QString>

// True when the filled document was written to outPath; otherwise outPath is unchanged.
bool fillTemplate(const QString& templatePath, const TemplateFields& fields,
                  const QString& outPath, QString& error);

// Rebuilds every paragraph of the XML whose text holds "{{", substituting each text once.
QString substitutePlaceholders(const QString& partXml, const TemplateFields& fields);

// One paragraph with one run; the lines of text are separated by "\n".
QString buildParagraph(const QString& paragraphProperties, const QString& runProperties,
                       const QString& text);
