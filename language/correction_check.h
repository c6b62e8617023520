// The fixed rules that a proposed correction must pass before it is applied to the text by a
// whole-word replacement (language/folded_text_search.h).
#pragma once

#include "language/correction_proposal.h"

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

// Thresholds of one kind of correction run; the default record is for cloud services.
struct CorrectionCheckOptions {
    double minSimilarity = 0.45;  // lowest phonetic similarity of passage and replacement
    int maxWords = 8;             // most words a passage may have
    int maxWordsDoubt = 8;        // most words of a passage whose replacement ends with "[?]"

    static CorrectionCheckOptions local();  // the thresholds for the local model: 0.55, 6, 2
};

struct CorrectionCheckResult {
    std::string text;                          // the text after every accepted replacement
    std::vector<CorrectionProposal> accepted;  // as proposed, untrimmed, in input order
    std::vector<std::string> rejected;         // "« avant » -> « apres » : reason", in input order
};

// Tests the proposals in order, each against the text as the accepted ones before it left it.
CorrectionCheckResult checkCorrections(const std::string& text,
                                       const std::vector<CorrectionProposal>& proposals,
                                       const CorrectionCheckOptions& options);

// The bracketed upper-case tags "[CATEGORIE_n]" of the text, in order, duplicates kept.
QStringList placeholderTags(const QString& text);

// The words split at ' ' after every "[?]" was removed.
QStringList wordsWithoutDoubtMarks(const QString& text);
