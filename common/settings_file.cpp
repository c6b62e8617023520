// Reading plenord.ini into AppSettings. The key table below is the file's whole vocabulary.
#include "common/settings_file.h"

#include "platform/private_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace {

namespace Key {
// QSettings takes the part before the slash as the INI section, so this one is the key port under
// [server]. Renaming a key makes existing files lose their value for it, since the old name is no
// longer read.
const QString serverPort = QStringLiteral("server/port");
const QString serverPath = QStringLiteral("server/path");
const QString serverApiKey = QStringLiteral("server/api_key");
const QString whisper = QStringLiteral("models/whisper");
const QString llama = QStringLiteral("models/llama");
const QString cleanupPrompt = QStringLiteral("models/cleanup_prompt");
const QString llamaThreads = QStringLiteral("models/llama_threads");
const QString smtpHost = QStringLiteral("smtp/host");
const QString smtpPort = QStringLiteral("smtp/port");
const QString smtpUser = QStringLiteral("smtp/user");
const QString smtpPassword = QStringLiteral("smtp/password");
const QString mailFrom = QStringLiteral("mail/from");
const QString mailTo = QStringLiteral("mail/to");
const QString claudeApiKey = QStringLiteral("claude/api_key");
const QString claudeModel = QStringLiteral("claude/model");
const QString claudeApiVersion = QStringLiteral("claude/api_version");
const QString claudePrompt = QStringLiteral("claude/prompt");
const QString claudeSynthesisModel = QStringLiteral("claude/synthesis_model");
const QString claudeSynthesisPrompt = QStringLiteral("claude/synthesis_prompt");
const QString diarEnabled = QStringLiteral("diarisation/actif");
const QString diarSegmentation = QStringLiteral("diarisation/modele_segmentation");
const QString diarEmbedding = QStringLiteral("diarisation/modele_voix");
const QString diarThreads = QStringLiteral("diarisation/threads");
const QString diarThreshold = QStringLiteral("diarisation/seuil");
const QString privacyEnabled = QStringLiteral("confidentialite/actif");
const QString privacyPlaces = QStringLiteral("confidentialite/masquer_lieux");
const QString privacyOrganisations = QStringLiteral("confidentialite/masquer_organisations");
const QString privacyThreads = QStringLiteral("confidentialite/threads");
const QString privacyModel = QStringLiteral("confidentialite/modele");
const QString privacyVocabulary = QStringLiteral("confidentialite/vocabulaire");
const QString privacyCategories = QStringLiteral("confidentialite/categories");
}

// The keys of a provider section: the correction's and the synthesis's service.
struct ProviderKeys {
    QString provider;
    QString url;
    QString apiKey;
    QString model;
};

// Builds the four full names from a section name: "relecture" gives "relecture/fournisseur",
// "relecture/url" and so on. Both sections therefore share one vocabulary.
ProviderKeys providerKeys(const char* section)
{
    const QString prefix = QLatin1String(section) + QLatin1Char('/');
    return {prefix + QStringLiteral("fournisseur"), prefix + QStringLiteral("url"), prefix + QStringLiteral("api_key"),
            prefix + QStringLiteral("model")};
}

const ProviderKeys kCorrectionKeys = providerKeys("relecture");
const ProviderKeys kSynthesisKeys = providerKeys("synthese");

// Values of the provider key; any other word keeps the Anthropic service.
const char kProviderClaude[] = "claude";
const char kProviderOpenAi[] = "openai";

// Default values of the keys that the records leave empty.
const char kWhisperFile[] = "ggml-large-v3-turbo-q8_0.bin";
const char kCleanupPromptFile[] = "cleanup_system.txt";
const char kClaudePromptFile[] = "cleanup_system_claude.txt";
const char kSynthesisPromptFile[] = "synthesis_system.txt";
const char kSegmentationFile[] = "segmentation-pyannote-3.0.int8.onnx";
const char kEmbeddingFile[] = "voix-3dspeaker-campplus-voxceleb.onnx";
const char kNerModelFile[] = "ner-camembert.int8.onnx";
const char kNerVocabularyFile[] = "ner-camembert-tokenizer.json";
const char kNerCategoriesFile[] = "ner-camembert-config.json";
// Relative on purpose: userTemplatePath and defaultTemplatePath append it to different roots, so
// the two folders keep the same layout.
QString templateInFolder()
{
    return QStringLiteral("templates/") + QLatin1String(kDefaultTemplateFile);
}

// Relative to the executable's folder, not the working folder. The QCoreApplication object must
// exist before this is called.
QString appFolder(const char* sub)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(sub);
}

// Drops spaces and line ends around the value, so one made only of blanks reads as empty. The
// fallback applies only when the key is absent, not when it is present but empty.
QString trimmedValue(QSettings& settings, const QString& key, const QVariant& fallback = QVariant())
{
    return settings.value(key, fallback).toString().trimmed();
}

// Unlike trimmedValue, this keeps surrounding spaces. The result is UTF-8.
std::string utf8Value(QSettings& settings, const QString& key, const QString& fallback)
{
    return settings.value(key, fallback).toString().toStdString();
}

// Sets its keys without looking at what is there, so it is meant for a new file only; on an
// existing one it would replace the server key and blank the mail account. writeMissingDefaults
// does not restore these keys later: readSettings falls back to a built-in default or to an empty
// value.
void writeCreationKeys(QSettings& settings, const QString& dataDir)
{
    const AppSettings defaults;
    settings.setValue(Key::serverPort, defaults.server.port);
    settings.setValue(Key::serverPath, QString::fromStdString(defaults.server.path));
    settings.setValue(Key::serverApiKey, generateApiKey());
    // An absolute path is stored when dataDir is absolute, which loadSettings ensures before it
    // creates the file.
    settings.setValue(Key::whisper, QDir(dataDir + QStringLiteral("/models")).filePath(QLatin1String(kWhisperFile)));
    // Empty means no local model. validateSettings then requires the correction service's key
    // instead.
    settings.setValue(Key::llama, QString());
    settings.setValue(Key::cleanupPrompt, QLatin1String(kCleanupPromptFile));
    settings.setValue(Key::llamaThreads, defaults.llamaThreads);
    settings.setValue(Key::smtpHost, defaults.smtp.host);
    settings.setValue(Key::smtpPort, defaults.smtp.port);
    settings.setValue(Key::smtpUser, QString());
    settings.setValue(Key::smtpPassword, QString());
    settings.setValue(Key::mailFrom, QString());
    settings.setValue(Key::mailTo, QString());
    // Writes the values out now, so that the status read by createSettingsFile reflects a failed
    // write.
    settings.sync();
}

} // namespace

QString generateApiKey()
{
    // Four 32-bit words are 16 bytes, which toHex turns into 32 hexadecimal digits.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
}

void setDefaultIfMissing(QSettings& settings, const QString& key, const QVariant& value)
{
    // Tests presence, not content: a key the user left empty stays empty and is not refilled at
    // the next start.
    if (!settings.contains(key))
        settings.setValue(key, value);
}

// Runs at each load of an existing file as well as at creation, so a file lacking some of these
// keys gains them while its own values stay. readSettings relies on this for keys it reads without
// a fallback, such as the synthesis model and the prompts.
void writeMissingDefaults(QSettings& settings)
{
    const AppSettings defaults;
    const LlmEndpoint& endpoint = defaults.correction;
    const QString openAiUrl = QString::fromLatin1(kDefaultOpenAiUrl);
    const QString openAiModel = QString::fromLatin1(kDefaultOpenAiModel);
    setDefaultIfMissing(settings, Key::claudeApiKey, QString());
    setDefaultIfMissing(settings, Key::claudeModel, endpoint.model);
    setDefaultIfMissing(settings, Key::claudeApiVersion, endpoint.apiVersion);
    setDefaultIfMissing(settings, Key::claudePrompt, QLatin1String(kClaudePromptFile));
    setDefaultIfMissing(settings, Key::claudeSynthesisModel, endpoint.model);
    setDefaultIfMissing(settings, Key::claudeSynthesisPrompt, QLatin1String(kSynthesisPromptFile));
    // Both sections start on the Claude provider, so the address, key and model written here have
    // no effect until the provider word is changed to openai.
    for (const ProviderKeys* keys : {&kCorrectionKeys, &kSynthesisKeys}) {
        setDefaultIfMissing(settings, keys->provider, QLatin1String(kProviderClaude));
        setDefaultIfMissing(settings, keys->url, openAiUrl);
        setDefaultIfMissing(settings, keys->apiKey, QString());
        setDefaultIfMissing(settings, keys->model, openAiModel);
    }
    setDefaultIfMissing(settings, Key::diarEnabled, defaults.diarization.enabled);
    setDefaultIfMissing(settings, Key::diarSegmentation, QString::fromLatin1(kSegmentationFile));
    setDefaultIfMissing(settings, Key::diarEmbedding, QString::fromLatin1(kEmbeddingFile));
    setDefaultIfMissing(settings, Key::diarThreads, defaults.diarization.threads);
    setDefaultIfMissing(settings, Key::diarThreshold, defaults.diarization.threshold);
    setDefaultIfMissing(settings, Key::privacyEnabled, defaults.privacy.enabled);
    setDefaultIfMissing(settings, Key::privacyPlaces, defaults.privacy.maskPlaces);
    setDefaultIfMissing(settings, Key::privacyOrganisations, defaults.privacy.maskOrganisations);
    setDefaultIfMissing(settings, Key::privacyModel, QString::fromLatin1(kNerModelFile));
    setDefaultIfMissing(settings, Key::privacyVocabulary, QString::fromLatin1(kNerVocabularyFile));
    setDefaultIfMissing(settings, Key::privacyCategories, QString::fromLatin1(kNerCategoriesFile));
    setDefaultIfMissing(settings, Key::privacyThreads, defaults.privacy.ner.threads);
    settings.sync();
}

QString resolvePromptPath(const QString& path)
{
    // QDir::filePath would turn an empty name into the folder itself, so an unset prompt is
    // returned as it is. Otherwise a relative name lands in the program's prompts folder and an
    // absolute path is kept.
    if (path.isEmpty())
        return path;
    return QDir(appFolder("prompts")).filePath(path);
}

QString resolveDiarizationPath(const QString& path)
{
    // An absolute path is returned unchanged; a bare file name is looked up in the diarisation
    // folder beside the program.
    return QDir(appFolder("diarisation")).filePath(path);
}

namespace {

QString readPrivacyPath(QSettings& settings, const QString& key, const char* defaultFileName)
{
    // The default name is used only when the key is absent; an absolute path in the file takes
    // precedence over the program's folder.
    const QString value = settings.value(key, QString::fromLatin1(defaultFileName)).toString();
    return QDir(appFolder("confidentialite")).filePath(value);
}

// Overwrites an endpoint already filled with the Anthropic values, and does so only for the word
// openai, in any letter case. Any other word leaves the endpoint as it was.
void readProviderSection(QSettings& settings, const ProviderKeys& keys, LlmEndpoint& endpoint)
{
    if (trimmedValue(settings, keys.provider).toLower() != QLatin1String(kProviderOpenAi))
        return;
    endpoint.openAiCompatible = true;
    endpoint.url = trimmedValue(settings, keys.url, QString::fromLatin1(kDefaultOpenAiUrl));
    // Replaced even when the section's key is empty, so the Anthropic key is not carried over to
    // the other service's address.
    endpoint.apiKey = trimmedValue(settings, keys.apiKey);
    endpoint.model = trimmedValue(settings, keys.model, QString::fromLatin1(kDefaultOpenAiModel));
}

} // namespace

// Expects out to hold default endpoints: its correction model and API version serve as fallbacks
// below, and openAiCompatible is only ever set here, not cleared. The values are converted but not
// checked; validateSettings does that afterwards.
void readSettings(QSettings& settings, AppSettings& out)
{
    const AppSettings defaults;
    out.server.port = settings.value(Key::serverPort, defaults.server.port).toInt();
    out.server.path = utf8Value(settings, Key::serverPath, QString::fromStdString(defaults.server.path));
    out.server.apiKey = utf8Value(settings, Key::serverApiKey, QString());

    out.whisperModel = settings.value(Key::whisper).toString();
    out.llamaModel = settings.value(Key::llama).toString();
    out.llamaPrompt = resolvePromptPath(settings.value(Key::cleanupPrompt).toString());
    out.llamaThreads = settings.value(Key::llamaThreads, defaults.llamaThreads).toInt();

    out.correction.apiKey = trimmedValue(settings, Key::claudeApiKey);
    out.correction.model = settings.value(Key::claudeModel, out.correction.model).toString();
    out.correction.apiVersion = settings.value(Key::claudeApiVersion, out.correction.apiVersion).toString();
    out.correctionPrompt = resolvePromptPath(settings.value(Key::claudePrompt).toString());

    // The synthesis shares the correction's key and API version and differs by its model and
    // prompt. The copy must come before the provider sections are read, or it would inherit the
    // correction's OpenAI settings.
    out.synthesis = out.correction;
    out.synthesis.model = settings.value(Key::claudeSynthesisModel).toString();
    out.synthesisPrompt = resolvePromptPath(settings.value(Key::claudeSynthesisPrompt).toString());

    // Kept before the provider sections overwrite them, since they become the fallbacks. With
    // openai for the correction and claude for the synthesis, correctionFallback holds the
    // Anthropic endpoint and synthesisFallback is a default-constructed one.
    const LlmEndpoint anthropicCorrection = out.correction;
    const LlmEndpoint anthropicSynthesis = out.synthesis;
    readProviderSection(settings, kCorrectionKeys, out.correction);
    readProviderSection(settings, kSynthesisKeys, out.synthesis);
    out.correctionFallback = out.correction.openAiCompatible ? anthropicCorrection : LlmEndpoint();
    out.synthesisFallback = out.synthesis.openAiCompatible ? anthropicSynthesis : LlmEndpoint();

    // Qt reads text as true unless it is empty, "0" or "false", whatever the letter case. This
    // holds for the privacy switches too.
    out.diarization.enabled = settings.value(Key::diarEnabled, defaults.diarization.enabled).toBool();
    out.diarization.segmentationModel = resolveDiarizationPath(
        settings.value(Key::diarSegmentation, QString::fromLatin1(kSegmentationFile)).toString());
    out.diarization.embeddingModel = resolveDiarizationPath(
        settings.value(Key::diarEmbedding, QString::fromLatin1(kEmbeddingFile)).toString());
    out.diarization.threads = settings.value(Key::diarThreads, defaults.diarization.threads).toInt();
    out.diarization.threshold = settings.value(Key::diarThreshold, defaults.diarization.threshold).toFloat();

    out.privacy.enabled = settings.value(Key::privacyEnabled, defaults.privacy.enabled).toBool();
    out.privacy.maskPlaces = settings.value(Key::privacyPlaces, defaults.privacy.maskPlaces).toBool();
    out.privacy.maskOrganisations = settings.value(Key::privacyOrganisations, defaults.privacy.maskOrganisations).toBool();
    out.privacy.ner.modelPath = readPrivacyPath(settings, Key::privacyModel, kNerModelFile);
    out.privacy.ner.vocabularyPath = readPrivacyPath(settings, Key::privacyVocabulary, kNerVocabularyFile);
    out.privacy.ner.categoriesPath = readPrivacyPath(settings, Key::privacyCategories, kNerCategoriesFile);
    out.privacy.ner.threads = settings.value(Key::privacyThreads, defaults.privacy.ner.threads).toInt();

    out.smtp.host = settings.value(Key::smtpHost, defaults.smtp.host).toString();
    out.smtp.port = settings.value(Key::smtpPort, defaults.smtp.port).toInt();
    out.smtp.user = settings.value(Key::smtpUser).toString();
    // Removes spaces inside the password as well as around it: "abcd efgh" becomes "abcdefgh". A
    // password that really contains a space cannot be given here.
    out.smtp.password = settings.value(Key::smtpPassword).toString().remove(QLatin1Char(' '));

    out.mailFrom = settings.value(Key::mailFrom).toString();
    // Cleared first so that reading into the same object again does not double the recipients.
    out.mailTo.clear();
    // QSettings splits an unquoted value at its commas, and a single address gives a list of one.
    // Blank parts are dropped: "one,,two" yields three parts and two recipients.
    const QStringList recipients = settings.value(Key::mailTo).toStringList();
    for (const QString& recipient : recipients) {
        const QString trimmed = recipient.trimmed();
        if (!trimmed.isEmpty())
            out.mailTo.append(trimmed);
    }
    // Must follow the reading of smtp.user, which serves as the sender when none is given.
    if (out.mailFrom.isEmpty())
        out.mailFrom = out.smtp.user;
}

// Returns one entry per problem, named by its key in the file so the user can find it; an empty
// list means the settings can be used. Files are only looked at from outside: their contents are
// not parsed.
QStringList validateSettings(const AppSettings& settings)
{
    QList<QPair<QString, QString>> files{{Key::whisper, settings.whisperModel}};
    // The local model is optional, so its file and its prompt are checked only when one is
    // configured.
    if (!settings.llamaModel.isEmpty()) {
        files.append({Key::llama, settings.llamaModel});
        files.append({Key::cleanupPrompt, settings.llamaPrompt});
    }
    // Tests the key of whichever provider was selected, since readProviderSection has already
    // replaced it by now.
    if (!settings.correction.apiKey.isEmpty())
        files.append({Key::claudePrompt, settings.correctionPrompt});
    // With masking switched off, the absence of its three files is not a problem.
    if (settings.privacy.enabled) {
        files.append({Key::privacyModel, settings.privacy.ner.modelPath});
        files.append({Key::privacyVocabulary, settings.privacy.ner.vocabularyPath});
        files.append({Key::privacyCategories, settings.privacy.ner.categoriesPath});
    }

    // An empty prompt file would be read as no prompt at all: the service would never be used.
    const auto missing = [](const QString& key, const QString& path) {
        const QFileInfo info(path);
        // Other entries only need to exist, while a prompt must be a regular file with at least
        // one byte. A prompt of zero bytes is thus listed with the same "introuvable" text as an
        // absent one.
        const bool prompt = key == Key::cleanupPrompt || key == Key::claudePrompt;
        return !info.exists() || (prompt && (!info.isFile() || info.size() == 0));
    };
    QStringList problems;
    for (const auto& [key, path] : files) {
        if (missing(key, path))
            problems.append(key + QStringLiteral(" (fichier introuvable)"));
    }
    // One of the two is enough, so a single entry names both keys: "claude/api_key (ou
    // models/llama)".
    if (settings.llamaModel.isEmpty() && settings.correction.apiKey.isEmpty())
        problems.append(Key::claudeApiKey + QStringLiteral(" (ou ") + Key::llama + QLatin1Char(')'));
    if (settings.smtp.user.isEmpty())
        problems.append(Key::smtpUser);
    if (settings.smtp.password.isEmpty())
        problems.append(Key::smtpPassword);
    if (settings.mailTo.isEmpty())
        problems.append(Key::mailTo);
    // An empty key refuses every upload: such a server would receive nothing.
    if (settings.server.apiKey.empty())
        problems.append(Key::serverApiKey);
    return problems;
}

namespace {

// Writes a new settings file whole under a temporary name, then gives it its name: a process
// killed on the way leaves no settings file, never a partial one.
bool createSettingsFile(const QString& path, const QString& dataDir)
{
    // Created beside the final file, so the rename stays within one folder. If a later step fails,
    // the object's destructor removes the temporary file.
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));   // owner only, as the file must stay
    if (!file.open())
        return false;
    // Closed before QSettings opens the same file by name; the file itself stays until the object
    // is destroyed.
    file.close();
    {
        // The inner block destroys this object before the rename, so nothing is still to be
        // written under the temporary name.
        QSettings settings(file.fileName(), QSettings::IniFormat);
        writeCreationKeys(settings, dataDir);
        writeMissingDefaults(settings);
        if (settings.status() != QSettings::NoError)
            return false;
    }
    // Access is restricted before the file gets its final name. QFile::rename does not overwrite:
    // if a settings file has appeared meanwhile, it is kept and this returns false.
    return restrictToOwner(file.fileName()) && QFile::rename(file.fileName(), path);
}

// These two beginnings are also how settingsToComplete recognises the error, so an error text that
// asks for completion must start with one of them.
const QString kCreatedToComplete = QStringLiteral("fichier de réglages créé, à compléter : ");
const QString kToCompleteIn = QStringLiteral("réglages à compléter dans ");

} // namespace

bool settingsToComplete(const QString& error)
{
    return error.startsWith(kCreatedToComplete) || error.startsWith(kToCompleteIn);
}

// A newly created file also gives false, because it still lacks the values only the user can
// supply. The caller passes an empty error: it is not cleared here, and on an existing file the
// result depends on it being empty.
bool loadSettings(const QString& dataDir, AppSettings& out, QString& error)
{
    const QString path = settingsFilePath(dataDir);
    const QString nativePath = QDir::toNativeSeparators(path);
    // Paths derived from the folder are stored; they must not depend on the working folder.
    out.dataDir = QFileInfo(dataDir).absoluteFilePath();

    if (!QFileInfo::exists(path)) {
        // Takes the absolute folder rather than dataDir, because the Whisper path built from it is
        // stored in the file.
        if (!createSettingsFile(path, out.dataDir)) {
            error = QStringLiteral("fichier de réglages impossible à créer : ") + nativePath;
            return false;
        }
        error = kCreatedToComplete + nativePath;
        return false;
    }

    QSettings settings(path, QSettings::IniFormat);
    // Must come before readSettings, which then finds the added keys in the file.
    writeMissingDefaults(settings);
    readSettings(settings, out);
    const QStringList problems = validateSettings(out);
    // Passing both texts to one arg() call replaces them in a single pass, so a "%2" inside the
    // path is left alone. All problems are listed at once, separated by commas.
    if (!problems.isEmpty())
        error = kToCompleteIn + QStringLiteral("%1 : %2").arg(nativePath, problems.join(QStringLiteral(", ")));
    return error.isEmpty();
}

QString settingsFilePath(const QString& dataDir)
{
    return QDir(dataDir).filePath(QStringLiteral("plenord.ini"));
}

// Only builds the path; the logs folder is not created here.
QString logFilePath(const QString& dataDir)
{
    return QDir(dataDir).filePath(QStringLiteral("logs/plenord.log"));
}

QString defaultDataDir()
{
    // The generic location does not include the application's name, so programs run by the same
    // user get the same folder.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("Plenora"));
}

QString userTemplatePath(const QString& dir)
{
    // Nothing checks that the file exists: this and defaultTemplatePath only name the two places,
    // and choosing between them is left to the caller.
    return QDir(dir).filePath(templateInFolder());
}

QString defaultTemplatePath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(templateInFolder());
}
