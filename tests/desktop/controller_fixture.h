// A ServerController that really starts: a settings file with the stand-in Whisper model, port 0
// and every outside host on loopback, and waits for the ends of starts and stops.
#pragma once

#include "desktop/server_controller.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QSignalSpy>
#include <QString>

#include <gtest/gtest.h>

using Ini = QMap<QString, QByteArray>;

// The settings of a server that starts, with prompt as the instruction file.
inline Ini completeIni(const QString& prompt)
{
    return {
        {"server/port", "0"},
        {"server/path", "/api/chunk"},
        {"server/api_key", "key"},
        {"models/whisper", PLENORA_TEST_WHISPER_MODEL},
        {"models/llama", ""},
        {"claude/api_key", ""},
        {"claude/prompt", prompt.toUtf8()},
        {"relecture/fournisseur", "openai"},
        {"relecture/url", "http://127.0.0.1:9/v1/chat/completions"},
        {"relecture/api_key", "test"},
        {"synthese/fournisseur", "openai"},
        {"synthese/url", "http://127.0.0.1:9/v1/chat/completions"},
        {"synthese/api_key", "test"},
        {"diarisation/actif", "false"},
        {"confidentialite/actif", "false"},
        {"smtp/host", "127.0.0.1"},
        {"smtp/port", "2525"},
        {"smtp/user", "moi@example.org"},
        {"smtp/password", "secret"},
        {"mail/to", "a@example.org"},
    };
}

inline void writeIni(const QString& dataDir, const Ini& values)
{
    ASSERT_TRUE(QDir().mkpath(dataDir));
    QMap<QString, QByteArray> sections;
    for (auto it = values.begin(); it != values.end(); ++it)
        sections[it.key().section('/', 0, 0)] += it.key().section('/', 1).toUtf8() + '=' + it.value() + '\n';
    QByteArray text;
    for (auto it = sections.begin(); it != sections.end(); ++it)
        text += '[' + it.key().toUtf8() + "]\n" + it.value();
    QFile file(QDir(dataDir).filePath("plenord.ini"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// Starts the controller and waits for the end of the start; the detail it reported.
inline QString startAndWait(ServerController& controller)
{
    QSignalSpy spy(&controller, &ServerController::stateChanged);
    controller.start();
    while (controller.state() == ServerController::State::Starting)
        if (!spy.wait(30000))
            break;
    return spy.isEmpty() ? QString() : spy.last().at(1).toString();
}

inline void stopAndWait(ServerController& controller)
{
    QSignalSpy spy(&controller, &ServerController::stateChanged);
    controller.stop();
    while (controller.state() != ServerController::State::Stopped)
        if (!spy.wait(30000))
            break;
    EXPECT_EQ(controller.state(), ServerController::State::Stopped);
}
