// The settings record of the meeting server: one plain value, copied by whoever needs it.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>

// Built-in hosts; tests point every one of them at 127.0.0.1.
inline constexpr const char kDefaultAnthropicUrl[] = "https://api.anthropic.com/v1/messages";
inline constexpr const char kDefaultOpenAiUrl[] = "https://api.mistral.ai/v1/chat/completions";
inline constexpr const char kDefaultSmtpHost[] = "smtp.gmail.com";
inline constexpr const char kDefaultModel[] = "claude-sonnet-5-5";
inline constexpr const char kDefaultApiVersion[] = "2026-10-21";
inline constexpr const char kDefaultOpenAiModel[] = "mistral-large-latest";

struct ServerSettings {
    std::string host = "0.0.0.0";
    int port = 8765;
    std::string path = "/api/chunk";
    std::string apiKey;                     // shared key expected in "X-Api-Key"
    int64_t maxBodyBytes = 4194304;         // request body limit
};

struct LlmEndpoint {
    QString apiKey;                         // empty: service not configured
    QString model = QString::fromLatin1(kDefaultModel);
    QString apiVersion = QString::fromLatin1(kDefaultApiVersion);
    QString url = QString::fromLatin1(kDefaultAnthropicUrl);
    int transferTimeoutMs = 180000;
    int maxTokens = 8192;
    bool openAiCompatible = false;          // chat completions instead of Messages
};

struct DiarizationSettings {
    bool enabled = true;
    QString segmentationModel;
    QString embeddingModel;
    int threads = 4;
    float threshold = 1.3f;                 // clustering threshold
    // The engine's clustering memory grows with the square of the audio's length (0.55 GB at
    // 30 min, 1.7 GB at 60): a longer meeting is separated in parts of partMinutes, and one
    // longer than maxMinutes not at all. Neither is a key of the settings file.
    int partMinutes = 30;
    int maxMinutes = 480;
};

struct NerConfig {
    QString modelPath;                      // ONNX model
    QString vocabularyPath;                 // tokenizer JSON
    QString categoriesPath;                 // config JSON with id2label
    int threads = 4;
};

struct PrivacySettings {
    bool enabled = true;
    NerConfig ner;
    bool maskPlaces = false;
    bool maskOrganisations = false;
};

struct SmtpSettings {
    QString host = QString::fromLatin1(kDefaultSmtpHost);
    int port = 465;
    QString user;
    QString password;
    int timeoutMs = 30000;
};

struct AppSettings {
    QString dataDir;
    ServerSettings server;
    QString whisperModel;
    QString llamaModel;                     // empty: no local model
    QString llamaPrompt;
    int llamaThreads = 8;
    LlmEndpoint correction;
    QString correctionPrompt;
    LlmEndpoint synthesis;
    LlmEndpoint correctionFallback;         // Anthropic copy when correction is OpenAI-compatible
    LlmEndpoint synthesisFallback;
    QString synthesisPrompt;
    DiarizationSettings diarization;
    PrivacySettings privacy;
    SmtpSettings smtp;
    QString mailFrom;
    QStringList mailTo;
};
