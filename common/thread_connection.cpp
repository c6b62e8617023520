// ThreadConnectionSlot: open on first use, keep, replace when the path changes.
#include "common/thread_connection.h"

#include <QThread>

StoreConnection* ThreadConnectionSlot::get(const QString& dbPath, const QString& prefix)
{
    if (connection && path == dbPath)
        return connection.get();
    connection.reset();
    path.clear();
    auto opened = std::make_unique<StoreConnection>(dbPath, prefix + QString::number(quintptr(QThread::currentThreadId())));
    if (!opened->open())
        return nullptr;
    connection = std::move(opened);
    path = dbPath;
    return connection.get();
}
