// Batches of a cloud correction run, their requests and the gathering of their results.
#include "language/cloud_correction.h"

#include "common/meeting_format.h"
#include "language/correction_proposal.h"
#include "language/llm_request.h"
#include "language/pair_list_schema_p.h"
#include "language/proper_name_check.h"
#include "language/text_splitter.h"

#include <QJsonDocument>

#include <chrono>

namespace {

// Corrects a whole text through an LLM service. correctTextWithLlm first has the proper names
// checked, then splits the working text into pieces, groups them into batches and sends these one
// after another through correctBatchWithLlm, which passes the proposed word pairs to
// checkCorrections. Batch results gather in local variables and reach outcome only when the last
// batch has succeeded; the first failing batch ends the run.
const int batchWords = 800;

// Words are runs of bytes other than ' ' and '\n'.
int countWords(const std::string& text)
{
    // The letters a and b on one line, a blank line and then c count as 3 words: a word is counted
    // where it begins, so repeated separators add nothing.
    int count = 0;
    bool inWord = false;
    for (const char c : text) {
        const bool separator = c == ' ' || c == '\n';
        if (!separator && !inWord)
            ++count;
        inWord = !separator;
    }
    return count;
}

// Consecutive pieces grouped until a group reaches batchWords words.
std::vector<std::string> makeBatches(const std::vector<std::string>& pieces)
{
    std::vector<std::string> batches;
    std::string batch;
    for (const std::string& piece : pieces) {
        if (!batch.empty())
            batch += paragraphSeparator;
        batch += piece;
        // Tested after adding a whole piece, so a batch may exceed the limit: pieces of 500, 400
        // and 300 words give batches of 900 and 300.
        if (countWords(batch) >= batchWords) {
            batches.push_back(batch);
            batch.clear();
        }
    }
    if (!batch.empty())
        batches.push_back(batch);
    return batches;
}

void appendAll(std::vector<std::string>& to, const std::vector<std::string>& from)
{
    to.insert(to.end(), from.begin(), from.end());
}

} // namespace

// Proposals turned down by the checks end up in result and are not a failure; only a failed
// request or an unreadable answer is.
bool correctBatchWithLlm(const LlmClient& client, const std::string& contextLine,
                         const std::string& batch, CorrectionCheckResult& result, int& tokens,
                         std::string& error)
{
    const QString message = QStringLiteral("Réunion : ") + QString::fromStdString(contextLine)
        + QStringLiteral("\n\nTexte à vérifier :\n") + QString::fromStdString(batch);
    const QJsonObject schema = pairListSchema(QStringLiteral("corrections"),
                                              QStringLiteral("avant"), QStringLiteral("apres"));
    QJsonObject answer;
    int requestTokens = 0;
    bool ok = llmRequest(client.endpoint, client.systemPrompt, message, schema, answer,
                         requestTokens, error, client.stopRequested);
    if (ok) {
        std::vector<CorrectionProposal> proposals;
        const QByteArray json = QJsonDocument(answer).toJson(QJsonDocument::Compact);
        ok = parseCorrections(json.toStdString(), proposals);
        if (ok)
            result = checkCorrections(batch, proposals, CorrectionCheckOptions());
        else
            error = "liste de corrections de Claude illisible";
    }
    if (!ok)
        result = CorrectionCheckResult();
    // Runs after a failure as well, so tokens reported for a request whose answer was unreadable
    // still count.
    tokens += requestTokens;
    return ok;
}

bool correctTextWithLlm(const LlmClient& client, const std::string& contextLine,
                        const std::string& text, CorrectionOutcome& outcome, std::string& error)
{
    const auto start = std::chrono::steady_clock::now();
    std::string working = text;
    bool ok = !client.endpoint.apiKey.isEmpty();

    std::vector<std::string> notes;
    int namesCorrected = 0;
    int tokens = 0;
    if (ok) {
        std::string namesError;
        // A failed name pass leaves a note for the log, and the word corrections still run.
        if (!verifyProperNames(client.endpoint, contextLine, working, notes, namesCorrected,
                               tokens, namesError, client.stopRequested)) {
            notes.push_back("noms propres non vérifiés : " + namesError);
        }

        CorrectionCheckResult total;
        for (const std::string& batch : makeBatches(splitIntoPieces(working, MeetingFormat::kPieceWords))) {
            CorrectionCheckResult result;
            if (!correctBatchWithLlm(client, contextLine, batch, result, tokens, error)) {
                ok = false;
                break;
            }
            if (!total.text.empty())
                total.text += paragraphSeparator;
            total.text += result.text;
            total.accepted.insert(total.accepted.end(), result.accepted.begin(),
                                  result.accepted.end());
            appendAll(total.rejected, result.rejected);
        }

        if (ok) {
            // The joined batches are cut anew into pieces. Pieces and log lines are added to what
            // outcome holds while the counts are overwritten, so they agree only if outcome comes
            // in empty.
            appendAll(outcome.pieces, splitIntoPieces(total.text, MeetingFormat::kPieceWords));
            for (const CorrectionProposal& accepted : total.accepted) {
                outcome.logLines.push_back(correctedLine(accepted.first, accepted.second));
            }
            for (const std::string& refusal : total.rejected)
                outcome.logLines.push_back(refusedLine(refusal));
            outcome.corrections = int(total.accepted.size());
            outcome.rejected = int(total.rejected.size());
            // Notes go to the front, so the log opens with the name pass, which ran first.
            outcome.logLines.insert(outcome.logLines.begin(), notes.begin(), notes.end());
            // Must follow the assignment above, which would erase it: 5 accepted pairs and 2 names
            // give 7.
            outcome.corrections += namesCorrected;
            outcome.tokens = tokens;
        }
    }

    const auto elapsed = std::chrono::steady_clock::now() - start;
    outcome.seconds =
        double(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) / 1e9;
    return ok;
}
