// Reading correction proposals and building the local model's check request.
#include "language/correction_proposal.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

const std::string& correctionsGrammar()
{
    // One item plus up to 15 more gives the limit of 16, and the optional group lets the model
    // answer "[]" when nothing needs correcting. Capping space at two characters keeps it from
    // padding without end.
    static const std::string grammar = R"grammar(
root   ::= "[" space ( item ( "," space item ){0,15} )? space "]"
item   ::= "{" space "\"avant\"" space ":" space string space "," space "\"apres\"" space ":" space string space "}"
string ::= "\"" char{1,80} "\""
char   ::= [^"\\\x00-\x1f] | "\\" ["\\/nt]
space  ::= [ \n]{0,2}
)grammar";
    return grammar;
}

std::string buildCheckPrompt(const std::string& context, const std::string& text)
{
    std::string message;
    if (!context.empty())
        message = "Contexte : " + context + "\n\n";
    message += "Texte à vérifier : " + text;
    return message;
}

bool parseCorrections(const std::string& jsonText, std::vector<CorrectionProposal>& proposals)
{
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromStdString(jsonText));
    QJsonArray list;
    if (document.isArray()) {
        list = document.array();
    } else {
        // Malformed JSON gives a null document, whose object() is empty; the lookup then yields an
        // undefined value, so bad syntax and a missing key both end in the false below.
        const QJsonValue corrections = document.object().value(QStringLiteral("corrections"));
        if (!corrections.isArray())
            return false;
        list = corrections.toArray();
    }
    for (const QJsonValue& element : list) {
        // An element that is no object reads as an empty one, and a missing or non-string field as
        // "": [1] still appends a pair of empty strings and returns true.
        const QJsonObject item = element.toObject();
        proposals.push_back({item.value(QStringLiteral("avant")).toString().toStdString(),
                             item.value(QStringLiteral("apres")).toString().toStdString()});
    }
    return true;
}
