// Fuzz target: a lexique.txt of arbitrary bytes, loaded and applied to a sentence.
#include "language/lexicon.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

// Writes the input where lexiconPath() places the lexicon, loads it and applies the entries to one
// fixed accented sentence. Apart from crashes, the property checked is that the reported count
// isn't negative.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = lexiconPath(dir.path());
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            __builtin_trap();
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    const QList<LexiconEntry> entries = loadLexicon(path);
    int count = 0;
    applyLexicon(QStringLiteral("Le conseil municipal de Saint-Étienne a voté le budget, 12 voix pour."), entries,
                 count);
    if (count < 0)
        __builtin_trap();
    // The result is dropped: the call only has to survive these entries.
    lexiconTerms(entries);
    return 0;
}
