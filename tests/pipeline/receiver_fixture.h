// A data folder with a migrated meetings.db, for tests that store uploads.
#pragma once

#include "common/app_settings.h"
#include "common/meeting_store.h"
#include "common/store_connection.h"
#include "pipeline/chunk_upload.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// Gives each test its own temporary data folder with a migrated database, and keeps one connection
// open for checking what the code under test wrote. SetUp must have run before store() is used,
// since it creates that connection. The upload builders share one reference, so their uploads
// belong to the same meeting.
class DataFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings.dataDir = dir.path();
        dbPath = meetingsDbPath(dir.path());
        connection = std::make_unique<StoreConnection>(dbPath, "check");
        ASSERT_TRUE(connection->open());
        ASSERT_TRUE(MeetingStore(connection->database()).migrateSchema());
    }

    MeetingStore store() const { return MeetingStore(connection->database()); }

    // A server for this process alone: loopback, any free port, a key, mail kept local, and
    // no named-entity model to load.
    void serveOnLoopback()
    {
        settings.server.host = "127.0.0.1";
        settings.server.port = 0;
        settings.server.apiKey = "key";
        settings.smtp.host = QStringLiteral("127.0.0.1");
        settings.privacy.enabled = false;
    }

    // The default audio is not a decodable Ogg stream; tests that transcribe must pass real audio.
    static ChunkUpload chunk(int index, bool last = false, const std::string& audio = "OggS-audio")
    {
        ChunkUpload upload;
        upload.reference = "20250101_120000";
        upload.index = index;
        upload.last = last;
        upload.hasAudio = true;
        upload.audio = audio;
        return upload;
    }

    static ChunkUpload record(const std::string& type = "entreprise", bool useAi = true)
    {
        ChunkUpload upload;
        upload.reference = "20250101_120000";
        upload.typeCode = type;
        upload.instruction = "consigne " + type;
        upload.participants = "Jean, Marie";
        upload.useAi = useAi;
        return upload;
    }

    // Declared before the connection, so it is destroyed after it: the database is closed before
    // the folder is deleted.
    QTemporaryDir dir;
    AppSettings settings;
    QString dbPath;
    std::unique_ptr<StoreConnection> connection;
};
