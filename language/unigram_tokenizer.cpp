// Loading a Unigram vocabulary and the Viterbi segmentation of one word.
#include "language/unigram_tokenizer.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

// Turns a word into vocabulary ids by finding the segmentation with the highest total score. load
// fills the piece table, the scores and the special ids from a tokenizer file, and encode only
// reads them, so load has to succeed before encode can give meaningful ids. The index of an entry
// in the vocabulary is at once its id and its position in scores.
const QChar wordStartMark(0x2581);

} // namespace

int64_t addedTokenId(const QJsonArray& added, const QString& content, int64_t fallback)
{
    int64_t id = fallback;
    for (const QJsonValue& element : added) {
        const QJsonObject token = element.toObject();
        const QJsonValue tokenContent = token.value(QStringLiteral("content"));
        // A value that is not a string would convert to an empty string, hence the type test
        // before comparing.
        if (tokenContent.isString() && tokenContent.toString() == content)
            id = token.value(QStringLiteral("id")).toInteger(0);
    }
    return id;
}

void UnigramTokenizer::clear()
{
    pieceIds.clear();
}

bool UnigramTokenizer::load(const QString& path, QString& error)
{
    QJsonObject root;
    QFile file(path);
    // A file that cannot be opened or parsed leaves root empty, so it ends in the same error as a
    // wrong model type below.
    if (file.open(QIODevice::ReadOnly))
        root = QJsonDocument::fromJson(file.readAll()).object();

    const QJsonObject model = root.value(QStringLiteral("model")).toObject();
    const QJsonArray vocab = model.value(QStringLiteral("vocab")).toArray();
    const QString type = model.value(QStringLiteral("type")).toString();

    clear();
    scores.clear();
    if (type != QLatin1String("Unigram") || vocab.isEmpty()) {
        error = QStringLiteral("vocabulaire du modèle de détection illisible : ") + path;
        return false;
    }

    scores.reserve(vocab.size());
    double lowest = 0.0;
    for (int h = 0; h < vocab.size(); ++h) {
        const QJsonArray entry = vocab.at(h).toArray();
        const QString piece = entry.at(0).toString();
        const double score = entry.at(1).toDouble(0.0);
        pieceIds.insert(piece, h);
        // The score is appended even for a repeated piece; skipping one would shift every later
        // index away from its score.
        scores.append(score);
        maxPieceLength = std::max(maxPieceLength, int(piece.size()));
        lowest = std::min(lowest, score);
    }

    const QJsonArray added = root.value(QStringLiteral("added_tokens")).toArray();
    unkId = model.value(QStringLiteral("unk_id")).toInteger(unkId);
    bosId = addedTokenId(added, QStringLiteral("<s>"), bosId);
    eosId = addedTokenId(added, QStringLiteral("</s>"), eosId);
    // An uncovered code unit scores below every piece: with a lowest score of -15.5 it gets -25.5.
    // As lowest starts at 0, the result is at most -10.
    unkScore = lowest - 10.0;
    return true;
}

// Each position i keeps the best total for the first i code units and where its last piece starts.
// With a = -3, b = -4 and ab = -5, "ab" first reaches -7 as two pieces, then -5 as one, so the
// single id of ab is returned.
QList<int64_t> UnigramTokenizer::encode(const QString& word, bool addPrefix) const
{
    QString s = word.normalized(QString::NormalizationForm_KC);
    if (addPrefix)
        s.prepend(wordStartMark);
    const int n = int(s.size());

    std::vector<double> best(n + 1, -std::numeric_limits<double>::infinity());
    std::vector<int> cut(n + 1, 0);
    std::vector<int64_t> pieceAt(n + 1, unkId);
    best[0] = 0.0;

    for (int i = 1; i <= n; ++i) {
        const int longest = std::min(maxPieceLength, i);
        for (int d = 1; d <= longest; ++d) {
            const auto found = pieceIds.constFind(s.mid(i - d, d));
            double score;
            int64_t id;
            if (found != pieceIds.constEnd()) {
                score = scores.value(found.value());
                id = found.value();
            } else if (d == 1) {
                // This fallback gives every position a finite score, so the walk back through cut
                // always reaches 0.
                score = unkScore;
                id = unkId;
            } else {
                continue;
            }
            const double total = best[i - d] + score;
            // Lengths are tried in ascending order, so on a tie the strict comparison keeps the
            // shorter last piece.
            if (total > best[i]) {
                best[i] = total;
                cut[i] = i - d;
                pieceAt[i] = id;
            }
        }
    }

    QList<int64_t> ids;
    for (int j = n; j > 0; j = cut[j])
        ids.prepend(pieceAt[j]);
    return ids;
}
