#pragma once
// The reader pattern of the configuration database's row operations.
#include "liball/std/sqlite_statement.h"
#include "src/dbinterface/zorbex_config_database.h"

template <typename Row>
void zorbex_config_database::read_rows(const text& sql, const qv_sqlite::sql_params& params, const char* reader,
                                       Row row) {
    {
        auto st = request_statement();
        if (st->add(sql) == 0 && st->param_bind_all(params) == 0) {
            int rc;
            while ((rc = st->step(true)) == 100) row(*st);
            if (rc != 101) set_error(reader, rc, text("#"), sql, true);
        }
        st->finalize();
    }
    // The statement is finalized first, so that the close is not deferred behind it.
    auto_close(true);
}
