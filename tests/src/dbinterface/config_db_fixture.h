/*
 * Installs a recording host while the fixture lives and gives a test two ways to the same
 * database: open() goes through the store, raw() through a separate sqlite connection. The host is
 * set globally, so two fixtures must not be alive at once. take() hands over the recorded lines
 * and starts the list anew.
 */
#pragma once
// A configuration database in a fresh folder, with the live-view lines it raised.
#include <sqlite3.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "src/core/core_events.h"
#include "src/dbinterface/zorbex_config_database.h"
#include "tests/support/temp_dir.h"

namespace vlx_test {

class line_host : public core::ihost {
public:
    void notify(const core::event& e) override {
        // Another kind may carry another payload type, on which the any_cast would throw.
        if (e.kind != 21) return;
        std::lock_guard<std::mutex> g(m);
        lines.push_back(std::any_cast<core::log_line>(e.payload).text);
    }
    // Runs at once on the caller's thread, so nothing stays pending.
    void post(std::function<void()> fn) override { fn(); }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> g(m);
        return std::exchange(lines, {});
    }

private:
    std::mutex m;
    std::vector<std::string> lines;
};

struct config_db_fixture {
    temp_dir dir;
    line_host host;
    config_db_fixture() { core::set_host(&host); }
    ~config_db_fixture() { core::set_host(nullptr); }

    std::string file() const { return (dir / "config.zorbdb").string(); }

    // Returns the store even when initialize_db fails; a test that needs the result calls it
    // again.
    std::shared_ptr<zorbex_config_database> open() {
        auto db = std::make_shared<zorbex_config_database>(nullptr);
        db->initialize_db(gtstring<char>(file()));
        return db;
    }

    // Runs SQL on the file outside the store (to build old layouts and to look at what was stored).
    std::string raw(const std::string& sql) {
        sqlite3* h = nullptr;
        sqlite3_open(file().c_str(), &h);
        std::string out;
        char* err = nullptr;
        sqlite3_exec(
            h, sql.c_str(),
            [](void* o, int n, char** v, char**) {
                auto* s = static_cast<std::string*>(o);
                for (int i = 0; i < n; ++i) {
                    // Rows and columns share one separator: two rows a and b give a|b.
                    if (!s->empty()) s->push_back('|');
                    *s += v[i] ? v[i] : "NULL";
                }
                return 0;
            },
            &out, &err);
        if (err) {
            out = std::string("ERR:") + err;
            sqlite3_free(err);
        }
        sqlite3_close(h);
        return out;
    }
};

}  // namespace vlx_test
