// Reading, rewriting and applying the lexicon file.
#include "language/lexicon.h"

#include "language/whole_words.h"
#include "platform/private_files.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

const QString lexiconSeparator = QStringLiteral(" => ");

namespace {

const QString lexiconFileName = QStringLiteral("lexique.txt");
const QString headerLine1 = QStringLiteral("# Lexique de Plenora, appris des comptes rendus corrigés.");
const QString headerLine2 = QStringLiteral(
    "# Une correction par ligne : forme fausse => forme juste. Les lignes commençant par # sont ignorées.");

// Whole occurrences of the word tried from every position after the previous one's start,
// so overlapping occurrences count separately.
int countWholeWords(const QString& text, const QString& word)
{
    int count = 0;
    for (qsizetype at = indexOfWholeWord(text, word); at >= 0; at = indexOfWholeWord(text, word, at + 1))
        ++count;
    return count;
}

// Every non-overlapping whole occurrence of the word replaced by with, inserted as written.
QString replaceWholeWords(const QString& text, const QString& word, const QString& with)
{
    QString result;
    qsizetype copied = 0;
    for (qsizetype at = indexOfWholeWord(text, word); at >= 0; at = indexOfWholeWord(text, word, copied)) {
        result += QStringView(text).mid(copied, at - copied);
        result += with;
        copied = at + word.size();
    }
    result += QStringView(text).mid(copied);
    return result;
}

} // namespace

QString lexiconPath(const QString& dir)
{
    return QDir(dir).filePath(lexiconFileName);
}

QList<LexiconEntry> loadLexicon(const QString& path)
{
    QList<LexiconEntry> entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return entries;
    QTextStream stream(&file);
    stream.setEncoding(QStringConverter::Utf8);
    QString line;
    while (stream.readLineInto(&line)) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype separator = line.indexOf(lexiconSeparator);
        if (separator <= 0)
            continue;
        const QString wrong = line.left(separator).trimmed();
        const QString right = line.mid(separator + lexiconSeparator.size()).trimmed();
        if (wrong.isEmpty() || right.isEmpty() || wrong == right)
            continue;
        entries.append({wrong, right});
    }
    return entries;
}

bool addToLexicon(const QString& path, const QList<LexiconEntry>& newEntries, QString& error)
{
    QList<LexiconEntry> list = loadLexicon(path);
    for (const LexiconEntry& entry : newEntries) {
        bool changed = false;
        for (LexiconEntry& known : list) {
            if (known.wrong == entry.wrong) {
                known.right = entry.right;
                changed = true;
            }
        }
        if (!changed)
            list.append(entry);
    }

    QString content = headerLine1 + QLatin1Char('\n') + headerLine2 + QLatin1Char('\n');
    for (const LexiconEntry& entry : list)
        content += entry.wrong + lexiconSeparator + entry.right + QLatin1Char('\n');
    if (writePrivateFile(path, content.toUtf8()))
        return true;
    error = QStringLiteral("écriture du lexique impossible : ") + QDir::toNativeSeparators(path);
    return false;
}

QString applyLexicon(const QString& text, const QList<LexiconEntry>& entries, int& count)
{
    QString result = text;
    count = 0;
    for (const LexiconEntry& entry : entries) {
        // An empty wrong form would match at every boundary of the text.
        if (entry.wrong.isEmpty())
            continue;
        const int matches = countWholeWords(result, entry.wrong);
        if (matches > 0) {
            result = replaceWholeWords(result, entry.wrong, entry.right);
            count += matches;
        }
    }
    return result;
}

QStringList lexiconTerms(const QList<LexiconEntry>& entries)
{
    QStringList terms;
    for (const LexiconEntry& entry : entries) {
        if (!terms.contains(entry.right))
            terms.append(entry.right);
    }
    return terms;
}
