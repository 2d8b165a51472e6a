/*
 * Keeps named text variables in a map in memory and moves them to and from one SQLite table. A
 * load feeds each row through sqlitecb and add_var into set_var, the same function the typed
 * setters end in; a save writes the whole map back as one batch. The connection's lock also guards
 * the map's changes here: set_var and save take it first and the map's own lock second, an order
 * that new code must keep to avoid a deadlock.
 */
#include "liball/std/global_variables_qv.h"

#include <memory>

#include "liball/std/sqlite_query_result.h"

namespace {

// SQLite does not enforce the lengths 50 and 500, so longer texts are stored whole.
const char* const create_table =
    "CREATE TABLE IF NOT EXISTS  [glob_vars] ([NAME] VARCHAR(50)  UNIQUE NOT NULL PRIMARY KEY,[VALUE] VARCHAR(500)  "
    "NULL)";

}  // namespace

qv_global_variables::qv_global_variables(const text& path) : qv_sqlite::db(text(), 10000, 20000, 4096, 0, {}) {
    if (!path.empty()) load(path);
}

qv_global_variables::~qv_global_variables() {
    try {
        // The empty path makes save use db_path. An exception leaving the destructor would end the
        // program, hence the catch-all.
        save(text());
    } catch (...) {
        // a destructor has nobody to tell; the rows stored before stay as they were
    }
}

bool qv_global_variables::load(const text& path) {
    qv_lock hold(*this);
    // The variables go before the path is checked, so a load that returns false has dropped them
    // too.
    variables.auto_clean();
    if (!path.empty()) db_path = path;
    if (db_path.empty() || open(db_path, 4096, 1024) != 0) return false;
    if (execute(text(create_table), false, true, 4) != 0) {
        close();
        return false;
    }
    // The rows are read on this thread: the load waits for them anyway, and so the callback gets this object.
    qv_sqlite::query_result rows{text("SELECT * FROM glob_vars")};
    // Each row reaches set_var, which locks this object again while load still holds it, so the
    // lock must be one that the same thread can re-enter.
    const int rc = select_cb(rows, &qv_global_variables::sqlitecb, this);
    close();
    return rc == 0;
}

bool qv_global_variables::save(const text& path) {
    qv_lock hold(*this);
    if (!path.empty()) db_path = path;
    if (db_path.empty() || open(db_path, 4096, 1024) != 0) return false;
    int rc = 0;
    {
        // The table is created when missing, so that a first save into a new file keeps the variables.
        qv_sqlite::bulk_guard batch(*this, true);
        batch.execute(text(create_table));
        // Clearing the table first removes variables no longer in the map and keeps the inserts
        // from hitting the unique NAME of an old row.
        batch.execute(text("DELETE FROM  glob_vars"));
        {
            qv_lock vars(variables);
            for (const auto& [name, value] : variables.items)
                batch.execute(text("INSERT INTO glob_vars (NAME, VALUE) VALUES (?, ?)"),
                              {qv_sqlite::sql_value(name), qv_sqlite::sql_value(value ? *value : text())});
        }
        rc = batch.finish();
    }
    close();
    return rc == 0;
}

void qv_global_variables::set_var(const text& name, const text& value) {
    qv_lock hold(*this);
    qv_lock vars(variables);
    if (text* stored = variables.get(name, nullptr)) {
        *stored = value;
        return;
    }
    // The unique_ptr frees the text if add throws; it lets go only after the map has taken the
    // pointer.
    auto fresh = std::make_unique<text>(value);
    variables.add(name, fresh.get());
    fresh.release();
}

void qv_global_variables::setb(const text& name, bool value) { set_var(name, text(value ? "1" : "0")); }

void qv_global_variables::seti(const text& name, int32_t value) { set_var(name, text(value)); }

void qv_global_variables::seti64(const text& name, int64_t value) {
    set_var(name, text(static_cast<long long>(value)));
}

void qv_global_variables::setd(const text& name, double value) {
    text t;
    // Assignment writes 15 digits after the point, so 0.5 is stored as 0.500000000000000.
    t = value;
    set_var(name, t);
}

void qv_global_variables::add_var(const char* name, const char* value) {
    if (!name) return;
    set_var(text(name), text(value ? value : ""));
}

int qv_global_variables::sqlitecb(void* object, int count, char** values, char** names) {
    if (object && count >= 2 && values) static_cast<qv_global_variables*>(object)->add_var(values[0], values[1]);
    return 0;
}
