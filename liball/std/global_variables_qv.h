#pragma once
// qv_global_variables: named text variables kept in the table glob_vars of an SQLite file. The object is itself
// the connection; each load and save opens it and closes it again before returning.
#include <cstdint>

#include "liball/std/gtstring.h"
#include "liball/std/qv_type_to_ptr.h"
#include "liball/std/sqlite_db.h"

class qv_global_variables : public qv_sqlite::db {
public:
    using text = gtstring<char>;

    // A non-empty path is loaded at once.
    explicit qv_global_variables(const text& path = text());
    // Saves to the path of the last load or save (nothing happens without one); a failed save is not reported.
    ~qv_global_variables() override;

    // Drops the variables held, then reads every row of the file (a non-empty path replaces the remembered one).
    // False without a path, when the file does not open or the table cannot be created or read.
    bool load(const text& path);
    // Replaces the table's rows by the variables held, in one transaction: on any failure the transaction is
    // rolled back, the rows stored before stay, and the answer is false. Names and values are bound.
    bool save(const text& path);

    void setb(const text& name, bool value);
    void seti(const text& name, int32_t value);
    void seti64(const text& name, int64_t value);
    void setd(const text& name, double value);
    // A null name does nothing; a null value counts as the empty text.
    void add_var(const char* name, const char* value);

    // The row callback of load: name and value from the first two columns; always 0 so the query goes on.
    static int sqlitecb(void* object, int count, char** values, char** names);

    // The variables by name; the map owns its texts and has its own lock.
    qv_type_to_ptr<text, text> variables{"qv_type_to_ptr", true};
    text db_path;

private:
    // Under the connection's lock: the variable's text becomes value; a missing variable is created.
    void set_var(const text& name, const text& value);
};
