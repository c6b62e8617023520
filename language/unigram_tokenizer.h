// The Unigram vocabulary of the named-entity model and the segmentation of a word into its ids.
#pragma once

#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QString>

#include <cstdint>

class UnigramTokenizer {
public:
    // Reads the vocabulary of a tokenizer JSON file ("model"."type" "Unigram" with a
    // non-empty "model"."vocab"); false with the error text otherwise, the tables then empty.
    bool load(const QString& path, QString& error);

    // Empties the piece table; nothing else changes.
    void clear();

    // The ids of the best-scoring segmentation of the NFKC form of the word, preceded by the
    // word-start mark U+2581 when addPrefix is true, in text order.
    QList<int64_t> encode(const QString& word, bool addPrefix) const;

    QHash<QString, int> pieceIds;  // piece to its index in the vocabulary; the last index wins
    QList<double> scores;          // score of each vocabulary index
    int64_t unkId = 3;             // id of a code unit that no piece covers
    int64_t bosId = 5;
    int64_t eosId = 6;
    int maxPieceLength = 1;        // longest piece in UTF-16 code units; only ever raised
    double unkScore = -100.0;      // score of a code unit that no piece covers
};

// The "id" of the last added token whose "content" equals content (0 when it has no "id"),
// or fallback when none matches.
int64_t addedTokenId(const QJsonArray& added, const QString& content, int64_t fallback);
