/*
 * Builds blob values from raw memory and hands a typed value to the matching SQLite bind call.
 */
#include "liball/std/sqlite_value.h"

#include <sqlite3.h>

namespace qv_sqlite {

sql_value sql_value::blob(const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    // A null pointer gives an empty blob whatever size says, so no memory is read through it.
    return sql_value(bytes(p, p + (p ? size : 0)));
}

int bind_value(sqlite3_stmt* st, int index, const sql_value& v) {
    switch (v.type()) {
        case sql_value::kind::null: return sqlite3_bind_null(st, index);
        case sql_value::kind::integer: return sqlite3_bind_int64(st, index, v.integer());
        case sql_value::kind::real: return sqlite3_bind_double(st, index, v.real());
        case sql_value::kind::text:
            // The explicit length keeps zero bytes inside the text, and SQLITE_TRANSIENT makes
            // SQLite copy it, so v may be destroyed before the statement runs.
            return sqlite3_bind_text64(st, index, v.text().data(), v.text().size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        case sql_value::kind::blob:
            // An empty blob is still a blob, not NULL: SQLite needs a non-null pointer for that.
            return sqlite3_bind_blob64(st, index, v.blob().empty() ? "" : static_cast<const void*>(v.blob().data()),
                                       v.blob().size(), SQLITE_TRANSIENT);
    }
    // Reached only when the type is none of the five kinds.
    return SQLITE_MISUSE;
}

}  // namespace qv_sqlite
