#pragma once
// The base of every copier store: one SQLite file named after the store in the data folder, opened lazily in WAL
// mode with synchronous writing NORMAL (no fsync per commit, no corruption on a power loss), its schema created by the
// subclass's hook.
#include <memory>
#include <mutex>

#include "liball/std/gtstring.h"
#include "liball/std/sqlite_db.h"

class qv_log;

class zorbex_database : public qv_sqlite::db {
public:
    using text = gtstring<char>;

    // env_folder: the folder the file is created in (the data folder); empty puts the bare file name in the working
    // directory. n is handed to the connection unchanged.
    zorbex_database(const text& name, std::shared_ptr<qv_log> log, const text& env_folder, bool plugin_side,
                    uint64_t n);
    ~zorbex_database() override;

    virtual int stale_days(int days);
    virtual bool initialize_db(const text& name);
    virtual bool createTables();
    virtual bool createTable(const text& sql);

    bool open_db();
    bool createDBName(const text& name);
    bool delete_db(bool, bool recreate);

    text env() const;
    void env(const text& folder);
    text prefix() const;
    void prefix(const text& value);
    // The name of the store: the stem of its file before the file is opened.
    text name() const;

    std::recursive_mutex& db_lock() { return db_lock_; }

protected:
    // Opens the recorded file (creating it private to the owner when missing); answers the SQLite result code.
    int open_private();

    std::recursive_mutex db_lock_;
    mutable std::recursive_mutex names_lock_;
    text env_;
    text prefix_;
    text name_;
    bool plugin_side_;
};
