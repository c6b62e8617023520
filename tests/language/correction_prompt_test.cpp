// The shipped local correction prompt asks for what the local engine's grammar lets it write,
// and names the paragraphs of the message that the local corrector builds.
#include "language/correction_proposal.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

QString localPrompt()
{
    QFile file(QStringLiteral(PLENORA_SOURCE_DIR "/data/prompts/cleanup_system.txt"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The head of one paragraph of the message, as buildCheckPrompt writes it ("Contexte :").
QString paragraphHead(const std::string& message, const std::string& text)
{
    const std::string head = message.substr(0, message.find(text));
    return QString::fromStdString(head).trimmed();
}

TEST(LocalCorrectionPrompt, AsksForTheBareListTheGrammarAllows)
{
    const QString prompt = localPrompt();
    ASSERT_FALSE(prompt.isEmpty());
    EXPECT_FALSE(prompt.contains(QStringLiteral("corrections\""))) << "no object around the list";

    // Every JSON shape the prompt shows is a list of {"avant", "apres"} objects, the only form
    // the grammar can produce, and one that parseCorrections reads as a list.
    const QRegularExpression example(QStringLiteral("\\[(?:\\{[^\\]]*\\})?\\]"));
    int shown = 0;
    for (auto match = example.globalMatch(prompt); match.hasNext(); ++shown) {
        const QString json = match.next().captured(0);
        const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
        ASSERT_TRUE(document.isArray()) << json.toStdString();
        for (const QJsonValue& item : document.array())
            EXPECT_EQ(item.toObject().keys(), (QStringList{"apres", "avant"})) << json.toStdString();
        std::vector<CorrectionProposal> proposals;
        EXPECT_TRUE(parseCorrections(json.toStdString(), proposals)) << json.toStdString();
    }
    EXPECT_GE(shown, 2) << "the answer's form and the empty list";
    EXPECT_TRUE(prompt.contains(QStringLiteral("16"))) << "the grammar's limit on the pairs";
    EXPECT_TRUE(prompt.contains(QStringLiteral("80 caractères"))) << "the grammar's limit on each text";
}

TEST(LocalCorrectionPrompt, NamesTheContextParagraphAsNotToBeCorrected)
{
    const QString prompt = localPrompt();
    const std::string message = buildCheckPrompt("Fin du passage précédent.", "Texte du passage.");
    const QString context = paragraphHead(message, "Fin du passage");
    const QString checked = paragraphHead(message.substr(message.find("\n\n") + 2), "Texte du passage");
    ASSERT_EQ(context, QStringLiteral("Contexte :"));
    EXPECT_TRUE(prompt.contains(QStringLiteral("« %1 »").arg(context)));
    EXPECT_TRUE(prompt.contains(QStringLiteral("« %1 »").arg(checked)));
    const QString contextRule = prompt.section(QStringLiteral("« %1 »").arg(context), 1).section(QLatin1Char('\n'), 0, 0);
    EXPECT_TRUE(contextRule.contains(QStringLiteral("Ne la corrige pas"))) << contextRule.toStdString();
}

} // namespace
