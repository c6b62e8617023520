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

bool containsPlaceholderWord(const QString& text)
{
    return placeholderWordExpression().match(text).hasMatch();
}

std::vector<std::pair<qsizetype, qsizetype>> placeholderSpans(const QString& text)
{
    std::vector<std::pair<qsizetype, qsizetype>> spans;
    QRegularExpressionMatchIterator it = placeholderWordExpression().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        spans.emplace_back(match.capturedStart(), match.capturedEnd());
    }
    return spans;
}
