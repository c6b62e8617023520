// The process-wide expression of placeholder words.
#include "language/placeholder_words.h"

const QRegularExpression& placeholderWordExpression()
{
    static const QRegularExpression expression(
        QStringLiteral("(?:\\[\\s*)?\\b(PERSONNE|LIEU|ORGANISATION|TELEPHONE|MAIL|IBAN|NUMERO|ADRESSE)"
                       "_(\\d+)\\b(?:\\s*\\])?"),
        QRegularExpression::CaseInsensitiveOption);
    return expression;
}
