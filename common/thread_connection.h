// The connection a thread keeps for itself, named after the thread, reopened when the
// database path changes. Declare one slot thread_local per use; it closes at thread exit.
#pragma once

#include "common/store_connection.h"

#include <QString>

#include <memory>

class ThreadConnectionSlot final {
public:
    // The open connection "<prefix><thread id>" to dbPath, or null when it cannot be opened
    // (the next call tries again).
    StoreConnection* get(const QString& dbPath, const QString& prefix);

private:
    std::unique_ptr<StoreConnection> connection;
    QString path;
};
