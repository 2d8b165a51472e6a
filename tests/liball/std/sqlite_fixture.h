#pragma once
// A temporary folder with a log file that the SQLite tests can read back.
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "liball/std/log_qv.h"
#include "liball/std/sqlite_db.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace vlx_test {

struct sqlite_fixture {
    temp_dir dir;
    std::shared_ptr<qv_log> log =
        std::make_shared<qv_log>(gtstring<char>((dir / "db.log").string()), false, 0, 0x14, 6);

    std::string file(const std::string& name) const { return (dir / name).string(); }

    std::unique_ptr<qv_sqlite::db> open(const std::string& name) {
        return std::make_unique<qv_sqlite::db>(gtstring<char>(file(name)), 10000, 20000, 4096, 0, log);
    }

    // Everything written to the log so far.
    std::string log_text() {
        log->close_log();
        return vlx_test::slurp(dir / "db.log");
    }
};

}  // namespace vlx_test
