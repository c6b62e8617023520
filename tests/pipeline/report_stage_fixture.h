// What the report stages' tests start from: a data folder whose store holds one meeting, and
// settings whose services point at a loopback port where nothing listens.
#pragma once

#include "common/app_settings.h"
#include "common/meeting_store.h"
#include "common/store_connection.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

class ReportStageFixture {
protected:
    // The endpoints on loopback, the first one holding a key; true when the meeting is stored.
    bool prepare(std::initializer_list<LlmEndpoint*> endpoints, const QString& connectionName)
    {
        settings.dataDir = dir.path();
        settings.privacy.enabled = false;
        for (LlmEndpoint* endpoint : endpoints) {
            endpoint->url = "http://127.0.0.1:9/v1/messages";
            endpoint->transferTimeoutMs = 5000;
        }
        (*endpoints.begin())->apiKey = "local-test";
        connection = std::make_unique<StoreConnection>(meetingsDbPath(dir.path()), connectionName);
        if (!connection->open())
            return false;
        MeetingStore store(connection->database());
        bool inserted = false;
        meeting.reference = "20260305_140709";
        return store.migrateSchema() && store.insertMeeting(meeting.reference, "entreprise", "", meeting.id, inserted);
    }

    QTemporaryDir dir;
    AppSettings settings;
    MeetingRow meeting;
    std::unique_ptr<StoreConnection> connection;
};
