/*
 * Keeps the settings and state of an equity stop in one SQLite table, keyed by master account.
 * Load, save and disable_all each take the object's own lock, open the file, run one main
 * statement and close again, so callers need no set-up beyond construction. Load writes straight
 * into the protection it is given, and save reads from it. The columns offset and threshold hold
 * the protection's baseline and stop.
 */
#include "src/accountbuffer/account_protection_db.h"

#include <mutex>

#include "liball/std/file_qv.h"
#include "liball/std/sqlite_statement.h"
#include "src/accountbuffer/zorbb_acc_protection.h"
#include "src/dbinterface/bound_row.h"

const gtstring<char> ZORB_DB_account_protection("account_protection");
const gtstring<char> ZORB_DB_CREATE_account_protection(
    "CREATE TABLE IF NOT EXISTS [account_protection] ([account] VARCHAR(20) UNIQUE NOT NULL PRIMARY KEY,[pct] "
    "FLOAT  NULL,[offset] FLOAT  NULL,[threshold] FLOAT  NULL,[trail] BOOLEAN  NULL,[active] BOOLEAN  NULL,[state] "
    "INTEGER  NULL,[extrad] FLOAT  NULL,[extras] VARCHAR(100)  NULL)");
// load_zorbb_acc_protection reads these columns by position, so a change of order here must be
// made there too. Active comes before trail, unlike in the table definition.
const gtstring<char> ZORB_DB_SELECT_account_protection_acc(
    "SELECT pct,offset,threshold,active,trail,state,extras FROM account_protection");

account_protection_db::account_protection_db(std::shared_ptr<qv_log> logger, const gtstring<char>& folder)
    : qv_sqlite::db(gtstring<char>(), 10000, 20000, 4096, 0, std::move(logger)) {
    path = qv_file::append_to_dir(folder, gtstring<char>("account_protection.db"));
    file_name = gtstring<char>("account_protection.db");
    // Each operation works on one connection and closes it at its end.
    auto_close_limit = -1;
    execute(ZORB_DB_CREATE_account_protection, true, true, 4);
    auto_close(true);
}

account_protection_db::~account_protection_db() = default;

bool account_protection_db::load_zorbb_acc_protection(zorbb_acc_protection* p) {
    if (!p) return false;
    std::lock_guard<qv_mutex> hold(*this);
    reset();
    if (open(path) != 0) return false;
    bool found = false;
    {
        auto st = select_bound(ZORB_DB_SELECT_account_protection_acc + gtstring<char>(" WHERE account=?"),
                               {p->master_account.str()});
        // 100 is SQLite's "row" and 101 its "done". A statement that could not be prepared counts
        // as 101, so it ends like a missing row: false is returned and the protection keeps its
        // values.
        const int rc = st->prepared() ? st->step() : 101;
        if (rc == 100) {
            p->pct = st->dbl(0);
            p->baseline = st->dbl(1);
            p->stop = st->dbl(2);
            p->active = st->bol(3);
            p->trail = st->bol(4);
            p->state = st->int32(5);
            // This setter only replaces the account; set_ref_account would clear the baseline and
            // stop that were just read.
            p->set_reference_loaded(qv_mfc_str(st->column_text(6)));
            found = true;
        } else if (rc != 101) {
            set_error("select_str", rc, gtstring<char>("#"), gtstring<char>(""), true);
        }
    }
    auto_close(true);
    return found;
}

bool account_protection_db::save_zorbb_acc_protection(zorbb_acc_protection* p) {
    if (!p || p->master_account.empty()) return false;
    std::lock_guard<qv_mutex> hold(*this);
    reset();
    if (open(path) != 0) return false;
    bound_row row;
    // The names must match the table's columns. The threshold comes from threshold(), which first
    // derives a missing stop from baseline and pct and also leaves it in the protection.
    row.add("account", p->master_account.str())
        .add("pct", p->pct)
        .add("offset", p->baseline)
        .add("threshold", p->threshold())
        .add("trail", bool(p->trail))
        .add("active", bool(p->active))
        .add("state", int(p->state))
        .add("extras", p->ref_account.str());
    const gtstring<char> sql = row.upsert_sql(ZORB_DB_account_protection.c_str(), "account");
    int rc = execute_bound(sql, row.values(), false, true, 4);
    // One row must have been written; anything else is a failed store, not a success.
    if (rc == 0 && select_single_str(gtstring<char>("SELECT changes()"), false) != gtstring<char>("1")) rc = -1;
    if (rc != 0)
        write_log(1, "save_zorbb_acc_protection", "failed to update table <%s> %s", ZORB_DB_account_protection.c_str(),
                  sql.c_str());
    auto_close(true);
    return rc == 0;
}

bool account_protection_db::disable_all() {
    std::lock_guard<qv_mutex> hold(*this);
    if (open(path) != 0) return false;
    // Only the stored flag changes. A protection already in memory keeps its own active value and
    // writes that back at its next save.
    const int rc = execute(gtstring<char>("UPDATE account_protection SET active=0"), false, true, 4);
    auto_close(true);
    return rc == 0;
}
