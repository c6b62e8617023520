// Beginning, committing and rolling back a scoped store transaction.
#include "common/store_transaction.h"

#include <QSqlError>

// Only a successful begin sets active, and commit or rollback clears it, so the destructor's
// rollback does nothing after a commit.
StoreTransaction::StoreTransaction(const QSqlDatabase& db) : db(db)
{
    active = this->db.transaction();
    if (!active)
        lastErrorText = this->db.lastError().text();
}

StoreTransaction::~StoreTransaction()
{
    rollback();
}

bool StoreTransaction::commit()
{
    if (!active)
        return false;
    if (db.commit()) {
        active = false;
        return true;
    }
    // Taken before rollback, whose own driver call can replace the connection's last error.
    lastErrorText = db.lastError().text();
    rollback();
    return false;
}

void StoreTransaction::rollback()
{
    if (active)
        db.rollback();
    active = false;
}
