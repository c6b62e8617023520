// Fuzz target: a plenord.ini of arbitrary bytes, completed, read and validated.
#include "common/settings_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

// Stores each input as the settings file of a new temporary folder, loads it and checks the
// outcome; the application object is made once, before the first input.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QTemporaryDir dir;
    {
        // The inner block closes the file, and so flushes it, before loadSettings reads it.
        QFile file(settingsFilePath(dir.path()));
        if (!file.open(QIODevice::WriteOnly))
            __builtin_trap();
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    AppSettings settings;
    QString error;
    const bool loaded = loadSettings(dir.path(), settings, error);
    // Traps on success with a message and on failure without one.
    if (loaded == !error.isEmpty())
        __builtin_trap();
    if (settings.dataDir != QDir(dir.path()).absolutePath())
        __builtin_trap();
    return 0;
}
