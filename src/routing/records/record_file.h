#pragma once
// The SQLite file behind one routing record (ignored, excluded, refused orders). The record's entries in memory are
// the authority; the file mirrors every change so that they survive a restart. The file is the user's alone (0600)
// and stays open until closed; every value is bound; a failed write is logged once per key until that key is
// written again. The owning record's mutex guards every call.
#include <set>
#include <string>
#include <vector>

#include "liball/std/sqlite_db.h"

namespace routing {

class record_file {
public:
    // `tag` opens the lines ("[IGNORED]"), `file` names the file in them ("ignored.db").
    record_file(const char* tag, const char* file);

    // Opens the file and runs the schema statements; false (and closed) when the file or a statement fails.
    bool open(const std::string& path, const std::vector<const char*>& schema);
    void close();
    bool is_open() const { return open_; }

    // One bound statement that writes the entry named `key`; with close_after the connection is closed after it
    // (the next statement opens the file again).
    bool write(const std::string& key, const char* sql, const qv_sqlite::sql_params& params, bool close_after = false);
    qv_sqlite::db& db() { return db_; }

private:
    const char* tag_;
    const char* file_;
    qv_sqlite::db db_;
    bool open_ = false;
    std::set<std::string> failed_keys_;
};

}  // namespace routing
