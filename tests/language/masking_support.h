// What a masker has registered, read back through its placeholders.
#pragma once

#include "language/personal_data_masker.h"

#include <QStringList>

// The values of "[category_1]", "[category_2]" ... up to the first placeholder it does not know.
inline QStringList registeredValues(const PersonalDataMasker& masker, const QString& category)
{
    QStringList values;
    for (int n = 1;; ++n) {
        const QString placeholder = QStringLiteral("[%1_%2]").arg(category).arg(n);
        const QString value = masker.unmask(placeholder);
        if (value == placeholder)
            return values;
        values.append(value);
    }
}

// "[CATEGORY_n] = value" for every registered entity, category by category.
inline QStringList registeredLines(const PersonalDataMasker& masker)
{
    QStringList lines;
    for (const char* category :
         {"MAIL", "IBAN", "NUMERO", "TELEPHONE", "ADRESSE", "PERSONNE", "LIEU", "ORGANISATION"}) {
        const QStringList values = registeredValues(masker, QString::fromLatin1(category));
        for (int i = 0; i < values.size(); ++i)
            lines.append(QStringLiteral("[%1_%2] = %3").arg(QString::fromLatin1(category)).arg(i + 1).arg(values[i]));
    }
    return lines;
}
