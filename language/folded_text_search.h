// The whole-word replacement, and the text that a run of many replacements searches through its
// case-folded units and two indexes kept in step with each pass.
#pragma once

#include "language/placeholder_words.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

// Replaces every whole occurrence of what (its outer neighbours not letters or digits) by
// with, left to right, never searching inserted text again; an occurrence that overlaps a
// personal-data placeholder is left alone. Returns the number of replacements.
int replaceWholeWord(QString& text, const QString& what, const QString& with,
                     Qt::CaseSensitivity cs);

// A text changed by whole-word replacements, each giving what replaceWholeWord gives. Folded,
// it is searched through its case-folded units and keeps a start index and its placeholder sites
// from one replacement to the next (folded_text_search.cpp opens with a map of them). Only texts
// without surrogates are folded.
class FoldedText {
public:
    // withFold: keep the folded search and its indexes (for many replacements in a row).
    FoldedText(QString value, bool withFold);

    const QString& text() const { return current; }
    QString takeText() { return std::move(current); }

    int replaceWholeWord(const QString& what, const QString& with, Qt::CaseSensitivity cs);

    static constexpr qsizetype keyLength = 3;   // folded units a start is filed under

    // The positions that may start a whole occurrence of the folded word (keyLength units or
    // more), in text order; the index is built on first use.
    const std::vector<qsizetype>& startsOf(QStringView foldedWord);

    // The [start, end) spans of the placeholder words, in text order.
    std::vector<std::pair<qsizetype, qsizetype>> placeholderSpans();

private:
    // Whether every unit of the text folds to one unit.
    static bool foldable(QStringView value);
    static bool foldInto(QStringView from, QString& into);

    // Brings the indexes from the current text to next, where each occurrence of a word of
    // oldLength units at the positions replaced was replaced by newLength units.
    void moveStarts(const QString& next, const std::vector<qsizetype>& replaced, qsizetype oldLength,
                    qsizetype newLength);
    void moveSites(const QString& next, const std::vector<qsizetype>& replaced, qsizetype oldLength,
                   qsizetype newLength);
    void dropIndex();
    void dropSites();

    QString current;
    bool hasFolded = false;
    QString spare;   // buffer reused for the next result

    std::vector<PlaceholderSite> sites;
    bool sitesKnown = false;

    std::unordered_map<uint64_t, std::vector<qsizetype>> starts;
    bool indexed = false;
};
