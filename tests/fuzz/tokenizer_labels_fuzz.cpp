// Fuzz target: the named-entity model's tokenizer file and label file, split at the first NUL
// byte, loaded as the model loads them; words are encoded with a tokenizer that loads.
#include "language/ner_model.h"
#include "language/unigram_tokenizer.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

void writeFile(const QString& path, const char* data, size_t size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        __builtin_trap();
    file.write(data, qint64(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    const char* bytes = reinterpret_cast<const char*>(data);
    size_t split = 0;
    while (split < size && data[split] != 0)
        ++split;
    NerConfig config;
    config.vocabularyPath = dir.filePath("tokenizer.json");
    config.categoriesPath = dir.filePath("config.json");
    config.modelPath = dir.filePath("absent.onnx");
    config.threads = 1;
    writeFile(config.vocabularyPath, bytes, split);
    writeFile(config.categoriesPath, split < size ? bytes + split + 1 : bytes, split < size ? size - split - 1 : 0);

    UnigramTokenizer tokenizer;
    QString error;
    if (tokenizer.load(config.vocabularyPath, error)) {
        for (const char* word : {"Bonjour", "Jean-Pierre", "ça", "Saint-Étienne", "𓀀"}) {
            tokenizer.encode(QString::fromUtf8(word), true);
            tokenizer.encode(QString::fromUtf8(word), false);
        }
    } else if (error.isEmpty()) {
        __builtin_trap();
    }
    NerModel model;
    if (model.load(config, error))
        __builtin_trap();   // there is no model file
    return 0;
}
