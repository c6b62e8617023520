// The stand-in named-entity model written by tools/ner_model, as a model configuration.
#pragma once

#include "common/app_settings.h"

#include <QDir>

inline QString standInFile(const char* name)
{
    return QDir(QStringLiteral(PLENORA_TEST_NER_MODEL_DIR)).filePath(QString::fromLatin1(name));
}

// The stand-in's vocabulary and labels with one of its networks.
inline NerConfig standInConfig(const char* model = "ner-test.onnx")
{
    NerConfig config;
    config.modelPath = standInFile(model);
    config.vocabularyPath = standInFile("tokenizer.json");
    config.categoriesPath = standInFile("config.json");
    config.threads = 1;
    return config;
}
