#pragma once
// account_protection.db: one row per master account with the settings and state of its equity stop.
#include <memory>

#include "liball/std/gtstring.h"
#include "liball/std/sqlite_db.h"

class qv_log;
class zorbb_acc_protection;

extern const gtstring<char> ZORB_DB_account_protection;
extern const gtstring<char> ZORB_DB_CREATE_account_protection;
extern const gtstring<char> ZORB_DB_SELECT_account_protection_acc;

class account_protection_db : public qv_sqlite::db {
public:
    // Ensures the table every time an object is built.
    account_protection_db(std::shared_ptr<qv_log> log, const gtstring<char>& folder);
    ~account_protection_db() override;

    bool load_zorbb_acc_protection(zorbb_acc_protection* protection);
    bool save_zorbb_acc_protection(zorbb_acc_protection* protection);
    bool disable_all();
};
