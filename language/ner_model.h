// The named-entity model of the masking: words, windows of ids, ONNX Runtime and entity spans.
#pragma once

#include "common/app_settings.h"
#include "language/unigram_tokenizer.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

struct OrtBundle;

// The category of a model label, by the end of its name.
namespace NerCategory {
enum : int { None = 0, Person = 1, Location = 2, Organisation = 3, Misc = 4 };
}

// The category of a label name: the first of "PER", "LOC", "ORG", "MISC" that it ends with.
int nerCategoryOfLabel(const QString& label);

struct NerWord {
    int start = 0;                  // first UTF-16 unit in the text
    int length = 0;                 // in UTF-16 units
    QList<int64_t> tokenIds;        // at most 32
    bool sentenceEnd = false;       // the word is ".", "?" or "!"
};

struct NerSpan {
    int start = 0;                  // UTF-16 index of the span's first word
    int length = 0;                 // to the end of its last word, the text between included
    int category = NerCategory::None;
};

// Loaded once on the thread that starts the server, then used by the report thread alone.
class NerModel {
    // Declared first so that it is released last, after the label list and the tokenizer.
    std::unique_ptr<OrtBundle> bundle;

public:
    NerModel();
    ~NerModel();
    NerModel(const NerModel&) = delete;
    NerModel& operator=(const NerModel&) = delete;

    // The vocabulary, the label file and the ONNX session; false with the reason otherwise.
    // The tokenizer and the label list are replaced as they are read; the session only
    // when everything succeeded.
    bool load(const NerConfig& config, QString& error);

    // The spans of consecutive words of one category, in text order (cleared first). False
    // when no model is loaded (error untouched) or a window failed; spans are then empty.
    bool detect(const QString& text, QList<NerSpan>& spans, QString& error) const;

    // Inner steps of detect.
    QList<NerWord> buildWords(const QString& text) const;
    // One past the last word of the window of at most 400 ids that starts at first.
    static int windowEnd(const QList<NerWord>& words, int first);
    // Appends the category of each word of [first, end), or nothing on false.
    bool classifyWindow(const QList<NerWord>& words, int first, int end, QList<int>& categories,
                        QString& error) const;

    UnigramTokenizer tokenizer;
    QList<int> labelCategories;     // the NerCategory of each label index of the model
};

inline constexpr int kNerWindowIds = 400;
inline constexpr int kNerMaxWordIds = 32;
