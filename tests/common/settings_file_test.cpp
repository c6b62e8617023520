// plenord.ini: creation, completion, provider switch, path rules, validation and bad files.
#include "common/settings_file.h"

#include "support/case_table.h"
#include "support/qt_printers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Keys the loader adds to an existing file when they are absent: 6 + 4 + 4 + 5 + 7 = 26 over the
// five groups. A key added here also changes the counts 26 and 39 expected in the tests below.
const QStringList kMissingKeys = {
    "claude/api_key", "claude/model", "claude/api_version", "claude/prompt", "claude/synthesis_model",
    "claude/synthesis_prompt", "relecture/fournisseur", "relecture/url", "relecture/api_key", "relecture/model",
    "synthese/fournisseur", "synthese/url", "synthese/api_key", "synthese/model", "diarisation/actif",
    "diarisation/modele_segmentation", "diarisation/modele_voix", "diarisation/threads", "diarisation/seuil",
    "confidentialite/actif", "confidentialite/masquer_lieux", "confidentialite/masquer_organisations",
    "confidentialite/modele", "confidentialite/vocabulaire", "confidentialite/categories", "confidentialite/threads",
};
// Written only when the file is created, never put back into a file that lacks them. These 13 plus
// the 26 above make the 39 keys of a new file.
const QStringList kCreationKeys = {
    "server/port", "server/path", "server/api_key", "models/whisper", "models/llama", "models/cleanup_prompt",
    "models/llama_threads", "smtp/host", "smtp/port", "smtp/user", "smtp/password", "mail/from", "mail/to",
};

// Permission bits of the file. The zeroed struct makes a failed stat yield 0, which cannot pass
// for 0600.
int modeOf(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    // The mask drops the file type bits, so a regular file's 0100600 becomes 0600.
    return st.st_mode & 0777;
}

// GoogleTest builds a new fixture for each test, so each one works in its own empty folder.
class SettingsFileTest : public ::testing::Test {
protected:
    QString iniPath() const { return dir.filePath("plenord.ini"); }

    // Replaces the whole file. It is closed when the function returns, so the bytes are on disk
    // before a following load reads them.
    void writeIni(const QByteArray& text)
    {
        QFile file(iniPath());
        // A failed assertion leaves only this helper, not the calling test, and it compiles only
        // because the function returns void.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    // Raw INI values by "group/key"; rendered one section per group.
    using Ini = QMap<QString, QByteArray>;

    // Values go in unescaped, so quotes, commas and blanks reach the INI parser as written. For
    // example {"mail/to", "x"} becomes "[mail]", then "to=x".
    void writeIni(const Ini& values)
    {
        // Lines are gathered per group first, so that each section header appears once.
        QMap<QString, QByteArray> sections;
        for (auto it = values.begin(); it != values.end(); ++it) {
            // Splits at the first slash: "server/port" gives the group "server" and the key
            // "port".
            const QString group = it.key().section('/', 0, 0);
            sections[group] += it.key().section('/', 1).toUtf8() + '=' + it.value() + '\n';
        }
        QByteArray text;
        for (auto it = sections.begin(); it != sections.end(); ++it)
            text += '[' + it.key().toUtf8() + "]\n" + it.value();
        writeIni(text);
    }

    // A file that passes validation (every checked file exists), with the overrides applied.
    Ini completeIni(const Ini& overrides = {})
    {
        // The optional keys are left out on purpose, so loading this file also exercises the
        // writing of missing keys and their defaults.
        Ini values{
            {"server/api_key", "0123456789abcdef0123456789abcdef"},
            {"models/whisper", touch("ggml.bin").toUtf8()},
            {"claude/api_key", "sk-test"},
            {"claude/prompt", touch("prompt.txt").toUtf8()},
            {"confidentialite/modele", touch("ner.onnx").toUtf8()},
            {"confidentialite/vocabulaire", touch("tok.json").toUtf8()},
            {"confidentialite/categories", touch("cfg.json").toUtf8()},
            {"smtp/user", "moi@example.org"},
            {"smtp/password", "abcd efgh"},
            {"mail/to", "a@example.org"},
        };
        // An override can replace or add a key but not remove one. An empty value leaves the key
        // present and empty, which is not the same as absent.
        for (auto it = overrides.begin(); it != overrides.end(); ++it)
            values[it.key()] = it.value();
        return values;
    }

    // A file of the given name holding the given bytes.
    QString touch(const QString& name, const QByteArray& content = "contenu")
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(content);
        return path;
    }

    // Takes the folder, not the INI path: the loader appends plenord.ini itself.
    bool load(AppSettings& out, QString& error) { return loadSettings(dir.path(), out, error); }

    // Deletes the folder and its content on destruction, so a file left undeletable in it would
    // stay behind.
    QTemporaryDir dir;
};

// With no file at all, the loader writes one and returns false with the creation message, without
// listing the validation problems.
TEST_F(SettingsFileTest, FirstStartCreatesEveryKeyAndAsksToComplete)
{
    AppSettings out;
    QString error;
    EXPECT_FALSE(load(out, error));
    EXPECT_EQ(error, "fichier de réglages créé, à compléter : " + QDir::toNativeSeparators(iniPath()));
    EXPECT_EQ(out.dataDir, dir.path());
    EXPECT_TRUE(out.whisperModel.isEmpty()) << "nothing is read on creation";

    QSettings ini(iniPath(), QSettings::IniFormat);
    // The exact count also catches an unexpected extra key, which the loop below would not notice.
    EXPECT_EQ(ini.allKeys().size(), 39);
    for (const QString& key : kCreationKeys + kMissingKeys)
        EXPECT_TRUE(ini.contains(key)) << key.toStdString();
    EXPECT_EQ(ini.value("models/whisper").toString(),
              QDir(dir.path() + "/models").filePath("ggml-large-v3-turbo-q8_0.bin"));
    EXPECT_EQ(ini.value("server/port").toInt(), 8765);
    EXPECT_EQ(ini.value("smtp/host").toString(), QString(kDefaultSmtpHost));
}

// With the mask 022 an ordinary new file would be 0644 (0666 without 022), so 0600 can only come
// from the loader restricting it.
TEST_F(SettingsFileTest, NewFileHoldsARandomKeyAndIsOwnerOnly)
{
    ::umask(022);
    AppSettings out;
    QString error;
    load(out, error);
    const QString first = QSettings(iniPath(), QSettings::IniFormat).value("server/api_key").toString();
    // 32 hex digits hold 16 random bytes.
    EXPECT_EQ(first.size(), 32);
    // fromHex skips characters that are not hex and toHex writes lower case, so the round trip
    // matches only for pure lower-case hex.
    EXPECT_TRUE(QByteArray::fromHex(first.toLatin1()).toHex() == first.toLatin1()) << "hex text";
    EXPECT_EQ(modeOf(iniPath()), 0600);
    // Hidden files are listed too, so a leftover temporary file with a leading dot would show.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"plenord.ini"})
        << "written under a temporary name, then renamed";

    // A constant key would pass the checks above; a second folder shows that each new file gets
    // its own.
    QTemporaryDir other;
    loadSettings(other.path(), out, error);
    EXPECT_NE(QSettings(other.filePath("plenord.ini"), QSettings::IniFormat).value("server/api_key").toString(), first);

    // Completing the file later keeps it owner-only.
    QSettings(iniPath(), QSettings::IniFormat).remove("claude/model");
    // The temporary QSettings above saves the removal when it is destroyed at the end of its
    // statement, so this load finds a key to add and must rewrite the file.
    load(out, error);
    EXPECT_EQ(modeOf(iniPath()), 0600);
}

// The paths written to the file must stay valid when the process later runs from another folder.
TEST_F(SettingsFileTest, RelativeDataFolderIsMadeAbsolute)
{
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir(dir.path()).mkdir("donnees"));
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    AppSettings out;
    QString error;
    loadSettings("donnees", out, error);
    // The current folder belongs to the whole process, so it is put back before the checks, which
    // use absolute paths.
    QDir::setCurrent(previous);
    EXPECT_EQ(out.dataDir, dir.filePath("donnees"));
    EXPECT_EQ(QSettings(dir.filePath("donnees/plenord.ini"), QSettings::IniFormat).value("models/whisper").toString(),
              dir.filePath("donnees/models/ggml-large-v3-turbo-q8_0.bin"));
}

// An empty file differs from no file: the 26 missing keys are added, the creation keys are not,
// and validation runs at once.
TEST_F(SettingsFileTest, EmptyFileGetsOnlyMissingKeysAndReportsProblemsInOrder)
{
    writeIni("");
    AppSettings out;
    QString error;
    EXPECT_FALSE(load(out, error));

    QSettings ini(iniPath(), QSettings::IniFormat);
    QStringList keys = ini.allKeys();
    EXPECT_EQ(keys.size(), 26);
    for (const QString& key : kMissingKeys)
        EXPECT_TRUE(ini.contains(key)) << key.toStdString();

    // The message is compared whole, so the order of the checks in the loader is part of what is
    // tested.
    const QString problems = "models/whisper (fichier introuvable), confidentialite/modele (fichier introuvable), "
                             "confidentialite/vocabulaire (fichier introuvable), confidentialite/categories (fichier "
                             "introuvable), claude/api_key (ou models/llama), smtp/user, smtp/password, mail/to, server/api_key";
    EXPECT_EQ(error, "réglages à compléter dans " + QDir::toNativeSeparators(iniPath()) + " : " + problems);
    // The server key is reported as a problem rather than generated again.
    EXPECT_EQ(out.server.apiKey, "") << "a C key deleted from the file is not written back";
    // Port and path still get their defaults in memory, although their keys stay out of the file.
    EXPECT_EQ(out.server.port, 8765);
    EXPECT_EQ(out.server.path, "/api/chunk");
}

TEST_F(SettingsFileTest, CompleteFileLoadsAndFollowsTheRules)
{
    // The INI parser splits the unquoted value at its commas. The blank middle entry must be
    // dropped and the last one trimmed, which leaves two addresses.
    writeIni(completeIni({{"mail/to", "a@example.org, ,b@example.org "}}));
    AppSettings out;
    QString error;
    ASSERT_TRUE(load(out, error)) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(out.mailTo, QStringList({"a@example.org", "b@example.org"}));
    // The blank inside "abcd efgh" is removed as well, not only those at the ends.
    EXPECT_EQ(out.smtp.password, "abcdefgh");
    EXPECT_EQ(out.mailFrom, "moi@example.org") << "sender defaults to the SMTP user";
    EXPECT_EQ(out.correction.apiKey, "sk-test");
    EXPECT_EQ(out.synthesis.apiKey, "sk-test");
    EXPECT_EQ(out.synthesis.model, "claude-sonnet-5-5");
    EXPECT_FALSE(out.correction.openAiCompatible);
    // A fallback is filled only when the service itself is OpenAI compatible; an empty key marks
    // it as unused.
    EXPECT_TRUE(out.correctionFallback.apiKey.isEmpty());
    EXPECT_TRUE(out.synthesisFallback.apiKey.isEmpty());
    EXPECT_FLOAT_EQ(out.diarization.threshold, 1.3f);
    // Relative defaults are resolved against the application's folder, not the data folder.
    EXPECT_EQ(out.diarization.segmentationModel,
              QCoreApplication::applicationDirPath() + "/diarisation/segmentation-pyannote-3.0.int8.onnx");
    EXPECT_EQ(out.synthesisPrompt, QCoreApplication::applicationDirPath() + "/prompts/synthesis_system.txt");
    EXPECT_EQ(out.privacy.ner.modelPath, dir.filePath("ner.onnx")) << "absolute paths are kept";
}

struct ProviderCase {
    const char* name;
    QMap<QString, QByteArray> extra;   // overrides of a complete file
    bool correctionOpenAi;
    bool synthesisOpenAi;
};

// Adds a parameter to the common fixture, so each row runs with its own temporary folder and INI
// helpers.
class ProviderSwitchTest : public SettingsFileTest, public ::testing::WithParamInterface<ProviderCase> {};

// The relecture group drives the correction service and the synthese group the synthesis service,
// each switched independently. Whichever moves to OpenAI keeps the claude settings as its
// fallback.
TEST_P(ProviderSwitchTest, SelectsServiceAndFallback)
{
    const ProviderCase& c = GetParam();
    Ini values = completeIni(c.extra);
    // Values unlike the defaults, so a match below proves that they were read from the file.
    values["claude/model"] = "claude-x";
    values["claude/api_version"] = "2030-01-01";
    writeIni(values);
    AppSettings out;
    QString error;
    load(out, error);
    EXPECT_EQ(out.correction.openAiCompatible, c.correctionOpenAi);
    EXPECT_EQ(out.synthesis.openAiCompatible, c.synthesisOpenAi);
    EXPECT_EQ(out.correction.apiVersion, "2030-01-01");
    EXPECT_EQ(out.synthesis.apiVersion, "2030-01-01");
    if (c.correctionOpenAi) {
        EXPECT_EQ(out.correction.url, "http://127.0.0.1:9/v1/chat/completions");
        EXPECT_EQ(out.correction.apiKey, "ok-key");
        EXPECT_EQ(out.correction.model, "mistral-small");
        EXPECT_EQ(out.correctionFallback.apiKey, "sk-test");
        EXPECT_EQ(out.correctionFallback.model, "claude-x");
        EXPECT_FALSE(out.correctionFallback.openAiCompatible);
    } else {
        EXPECT_EQ(out.correction.model, "claude-x");
        EXPECT_TRUE(out.correctionFallback.apiKey.isEmpty());
    }
    if (c.synthesisOpenAi) {
        EXPECT_EQ(out.synthesisFallback.apiKey, "sk-test");
        // The synthesis model comes from claude/synthesis_model, so it keeps its default even
        // though claude/model is "claude-x".
        EXPECT_EQ(out.synthesisFallback.model, "claude-sonnet-5-5");
    } else {
        EXPECT_TRUE(out.synthesisFallback.apiKey.isEmpty());
    }
}

// The quotes keep the outer blanks through INI parsing, so the first row shows that the loader
// trims and ignores case itself. In the second, "mistral" is not a known provider: the claude
// settings stay in use and the relecture key is ignored.
INSTANTIATE_TEST_SUITE_P(
    Providers, ProviderSwitchTest,
    ::testing::Values(
        ProviderCase{"openai_mixed_case_with_blanks",
                     {{"relecture/fournisseur", "\"  OpenAI \""},
                      {"relecture/url", "\" http://127.0.0.1:9/v1/chat/completions \""},
                      {"relecture/api_key", "\" ok-key \""},
                      {"relecture/model", "\" mistral-small \""}},
                     true, false},
        ProviderCase{"other_word_keeps_anthropic", {{"relecture/fournisseur", "mistral"}, {"relecture/api_key", "ok-key"}}, false, false},
        ProviderCase{"synthesis_only", {{"synthese/fournisseur", "openai"}, {"synthese/api_key", "s-key"}}, false, true}),
    rowName);

struct ValidationCase {
    const char* name;
    QMap<QString, QByteArray> extra;
    // Only the part after " : " in the message; the test adds the start, which holds the path.
    QString expectedProblems;   // empty: loads
};

class ValidationTest : public SettingsFileTest, public ::testing::WithParamInterface<ValidationCase> {};

// Each row starts from a file that loads, so the reported problems come from its overrides alone.
TEST_P(ValidationTest, ReportsProblems)
{
    const ValidationCase& c = GetParam();
    writeIni(completeIni(c.extra));
    AppSettings out;
    QString error;
    const bool ok = load(out, error);
    if (c.expectedProblems.isEmpty()) {
        EXPECT_TRUE(ok) << error.toStdString();
    } else {
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, "réglages à compléter dans " + QDir::toNativeSeparators(iniPath()) + " : " + c.expectedProblems);
    }
}

// Some rows look surprising. Choosing openai without its own key fails even though claude/api_key
// is set. Setting models/llama also makes its cleanup prompt required. "non" switches nothing off,
// because Qt reads as false only an empty text, "0" or "false".
INSTANTIATE_TEST_SUITE_P(
    Rules, ValidationTest,
    ::testing::Values(
        ValidationCase{"openai_without_key_needs_a_key", {{"relecture/fournisseur", "openai"}},
                       "claude/api_key (ou models/llama)"},
        ValidationCase{"llama_with_empty_prompt", {{"models/llama", "/etc/hostname"}, {"models/cleanup_prompt", ""}},
                       "models/cleanup_prompt (fichier introuvable)"},
        ValidationCase{"llama_missing", {{"models/llama", "/nonexistent/model.gguf"}},
                       "models/llama (fichier introuvable), models/cleanup_prompt (fichier introuvable)"},
        ValidationCase{"blank_recipients", {{"mail/to", "  ,  "}}, "mail/to"},
        ValidationCase{"privacy_off_skips_model_files",
                       {{"confidentialite/actif", "false"}, {"confidentialite/modele", "/nonexistent"}}, ""},
        ValidationCase{"french_no_reads_true", {{"confidentialite/actif", "non"}, {"confidentialite/modele", "/nonexistent"}},
                       "confidentialite/modele (fichier introuvable)"},
        ValidationCase{"percent_in_values_is_literal", {{"models/whisper", "/nonexistent/%1%2"}},
                       "models/whisper (fichier introuvable)"}),
    rowName);

// An empty prompt would be read as no prompt: the routing would silently skip the service.
TEST_F(SettingsFileTest, EmptyPromptFilesCountAsMissing)
{
    // The empty content is passed explicitly, since the default would make the file a valid
    // prompt.
    const QByteArray empty = touch("vide.txt", QByteArray()).toUtf8();
    writeIni(completeIni({{"claude/prompt", empty}, {"models/llama", touch("llama.gguf").toUtf8()},
                          {"models/cleanup_prompt", empty}}));
    AppSettings out;
    QString error;
    EXPECT_FALSE(load(out, error));
    EXPECT_EQ(error, "réglages à compléter dans " + QDir::toNativeSeparators(iniPath())
                         + " : models/cleanup_prompt (fichier introuvable), claude/prompt (fichier introuvable)");

    // An empty name gives the folder itself: it exists but is not a file, so it must be reported
    // too. Llama is no longer set, so claude/prompt is the only problem left.
    writeIni(completeIni({{"claude/prompt", dir.filePath("").toUtf8()}}));
    EXPECT_FALSE(load(out, error));
    EXPECT_TRUE(error.endsWith(" : claude/prompt (fichier introuvable)")) << error.toStdString();
}

TEST_F(SettingsFileTest, DeletedMissingKeyIsWrittenBackBeforeReading)
{
    writeIni(completeIni({{"claude/synthesis_model", "autre"}}));
    AppSettings out;
    QString error;
    load(out, error);
    EXPECT_EQ(out.synthesis.model, "autre");
    QSettings(iniPath(), QSettings::IniFormat).remove("claude/synthesis_model");
    // A fresh object, so the first load cannot leave its value behind and hide a missing default.
    AppSettings again;
    load(again, error);
    EXPECT_EQ(again.synthesis.model, "claude-sonnet-5-5");
}

TEST_F(SettingsFileTest, GarbageAndNonNumbersNeverCrash)
{
    // The valid [diarisation] section comes after the broken lines to show that parsing carries on
    // past them.
    writeIni("\x01\x02garbage without equals\n[server\nport=abc\n[models]\nllama_threads=huit\n=\n[[[\n"
             "[diarisation]\nseuil=beaucoup\nmodele_segmentation=\n");
    AppSettings out;
    QString error;
    EXPECT_FALSE(load(out, error));
    EXPECT_FALSE(error.isEmpty());
    // The default applies only to an absent key. This one is present, so its unreadable text is
    // converted and gives 0; the threshold below behaves alike.
    EXPECT_EQ(out.llamaThreads, 0) << "a non-number reads as 0";
    EXPECT_EQ(out.diarization.threshold, 0.0f);
    EXPECT_EQ(out.diarization.segmentationModel, QCoreApplication::applicationDirPath() + "/diarisation")
        << "an empty speaker model resolves to the folder itself";
}

// The file lacks the diarisation keys and cannot receive them, yet loading must succeed with their
// defaults, such as 4 threads.
TEST_F(SettingsFileTest, ReadOnlyFileStillYieldsDefaultsInMemory)
{
    writeIni(completeIni());
    QFile::setPermissions(iniPath(), QFile::ReadOwner);
    // Root writes read-only files; an immutable file stands in for one there.
    const bool immutable = ::geteuid() == 0;
    // Any result but 0 skips the test, whether chattr is absent or the file system refuses the
    // flag. Nothing needs undoing at that point.
    if (immutable && QProcess::execute("chattr", {"+i", iniPath()}) != 0)
        GTEST_SKIP() << "no read-only file can be made here";
    // The destructor clears the flag however the test ends, including the early return of a failed
    // ASSERT. It runs before the fixture is destroyed, since an immutable file would keep the
    // temporary folder from being deleted.
    struct Restore {
        QString path;
        bool immutable;
        ~Restore()
        {
            if (immutable)
                QProcess::execute("chattr", {"-i", path});
        }
    } restore{iniPath(), immutable};

    AppSettings out;
    QString error;
    EXPECT_TRUE(load(out, error)) << error.toStdString();
    EXPECT_EQ(out.diarization.threads, 4);
    EXPECT_EQ(out.mailTo, QStringList{"a@example.org"});
    QFile file(iniPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The complete file holds no such section, so finding one would mean that the loader had
    // written to it.
    EXPECT_FALSE(file.readAll().contains("[diarisation]")) << "the file itself is unchanged";
}

// A regular file stands where the parent folder should be, so creation fails even for root, whom
// permissions would not stop.
TEST_F(SettingsFileTest, FolderThatCannotBeCreatedIsNotReportedAsCreated)
{
    const QString blocker = touch("not-a-folder");
    AppSettings out;
    QString error;
    EXPECT_FALSE(loadSettings(blocker + "/data", out, error));
    EXPECT_EQ(error, "fichier de réglages impossible à créer : " + QDir::toNativeSeparators(blocker + "/data/plenord.ini"));
}

// Settings are plain values: changing a copy, its list or a nested endpoint must leave the
// original as it was.
TEST(SettingsRecord, DefaultsAndValueCopies)
{
    const LlmEndpoint endpoint;
    EXPECT_TRUE(endpoint.apiKey.isEmpty());
    EXPECT_EQ(endpoint.model, "claude-sonnet-5-5");
    EXPECT_EQ(endpoint.apiVersion, "2026-10-21");
    // Three minutes, in milliseconds.
    EXPECT_EQ(endpoint.transferTimeoutMs, 180000);
    EXPECT_EQ(endpoint.maxTokens, 8192);
    EXPECT_FALSE(endpoint.openAiCompatible);

    AppSettings original;
    EXPECT_TRUE(original.whisperModel.isEmpty());
    EXPECT_TRUE(original.llamaPrompt.isEmpty());
    original.mailTo = {"a@example.org"};
    AppSettings copy = original;
    copy.mailTo.append("b@example.org");
    copy.correction.apiKey = "changed";
    EXPECT_EQ(original.mailTo.size(), 1);
    EXPECT_TRUE(original.correction.apiKey.isEmpty());
}

TEST(FixedPaths, FollowTheirFolders)
{
    EXPECT_EQ(userTemplatePath("/d"), "/d/templates/modele_defaut.docx");
    EXPECT_EQ(defaultTemplatePath(), QCoreApplication::applicationDirPath() + "/templates/modele_defaut.docx");
    EXPECT_TRUE(defaultDataDir().endsWith("/Plenora"));
    // Empty stays empty instead of becoming the prompts folder, unlike the empty diarisation model
    // above.
    EXPECT_EQ(resolvePromptPath(""), "");
    EXPECT_EQ(resolvePromptPath("/abs/p.txt"), "/abs/p.txt");
    // Only a relative name is placed under the application's prompts folder; an absolute path
    // passes unchanged.
    EXPECT_EQ(resolvePromptPath("p.txt"), QCoreApplication::applicationDirPath() + "/prompts/p.txt");
}

} // namespace
