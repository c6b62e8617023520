// Time of the correction check from a half-hour meeting (5,000 words, 100 proposals) to a
// four-hour one (40,000 words, 800 proposals): each doubling of both should stay near twice.
#include "language/correction_check.h"

#include "bench_row.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

const std::vector<std::string> vocabulary = {
    "le", "la", "les", "un", "une", "des", "et", "mais", "donc", "alors", "nous", "vous", "ils",
    "budget", "réunion", "projet", "équipe", "client", "contrat", "délai", "livraison", "prix",
    "semaine", "prochaine", "dernière", "année", "mois", "dossier", "rapport", "chiffre", "affaires",
    "comité", "direction", "service", "commercial", "technique", "réseau", "serveur", "logiciel",
    "version", "test", "recette", "formation", "salarié", "embauche", "recrutement", "marché",
    "appel", "offre", "devis", "facture", "paiement", "retard", "avance", "point", "sujet", "ordre",
    "jour", "compte", "rendu", "décision", "action", "suivi", "planning", "calendrier", "réserve",
    "question", "réponse", "problème", "solution", "idée", "proposition", "vote", "accord",
    "est", "sont", "avons", "avez", "faut", "peut", "doit", "va", "vont", "fait", "dit", "voit",
};

// A deterministic masked transcript: sentences of 5 to 19 words, a person placeholder now and then.
std::string transcript(int words)
{
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    std::string text;
    int inSentence = 0;
    int sentenceLength = 5 + int(next() % 15);
    for (int i = 0; i < words; ++i) {
        if (!text.empty())
            text += ' ';
        if (next() % 40 == 0)
            text += "[PERSONNE_" + std::to_string(1 + next() % 12) + "]";
        else
            text += vocabulary[next() % vocabulary.size()];
        if (++inSentence == sentenceLength) {
            text += (next() % 5 == 0) ? "?" : ".";
            if (next() % 8 == 0)
                text += "\n\n";
            inSentence = 0;
            sentenceLength = 5 + int(next() % 15);
        }
    }
    return text;
}

// Proposals of the kinds a model makes: one-word and two-word corrections found in the text,
// case changes found only case-insensitively, passages absent from the text, and proposals
// that an early rule refuses.
std::vector<CorrectionProposal> proposals(int count)
{
    std::vector<CorrectionProposal> list;
    for (int i = 0; i < count; ++i) {
        const std::string& word = vocabulary[13 + i % (vocabulary.size() - 13)];
        const std::string& other = vocabulary[13 + (i * 7 + 3) % (vocabulary.size() - 13)];
        switch (i % 5) {
        case 0: list.push_back({word, word + "s"}); break;
        case 1: list.push_back({"le " + word, "le " + word + "s"}); break;
        case 2: list.push_back({"Le " + other, "le " + other}); break;
        case 3: list.push_back({word + " introuvable", word + " introuvables"}); break;
        default: list.push_back({word, "une tout autre formulation du passage"}); break;
        }
    }
    return list;
}

void BM_CheckCorrections(benchmark::State& state)
{
    const std::string text = transcript(int(state.range(0)));
    const std::vector<CorrectionProposal> list = proposals(int(state.range(1)));
    size_t accepted = 0;
    for (auto _ : state) {
        const CorrectionCheckResult result = checkCorrections(text, list, CorrectionCheckOptions());
        accepted = result.accepted.size();
        benchmark::DoNotOptimize(result.text.data());
    }
    state.counters["accepted"] = double(accepted);
    tableRow(state, "correction check",
             std::to_string(state.range(0)) + " words, " + std::to_string(state.range(1)) + " proposals",
             BenchSide::Ours);
}

BENCHMARK(BM_CheckCorrections)->Args({5000, 100})->Args({10000, 200})->Args({20000, 400})->Args({40000, 800})->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
