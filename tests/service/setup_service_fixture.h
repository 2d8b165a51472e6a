#pragma once
// The real VantoluxService (tests/support/web_service) on a temporary data folder, driven through the web frontend's
// setup actions as a signed-in operator, with the stores read back from the files while it runs.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "tests/support/eventually.h"
#include "tests/support/file_bytes.h"
#include "tests/support/free_port.h"
#include "tests/support/json_text.h"
#include "tests/support/sim_ea/sim_ea.h"
#include "tests/support/sqlite_value.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_hook.h"
#include "tests/support/web_service.h"

namespace setup_service_fixture {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using vlx_test::parsed;

// A member of a JSON answer as text; "<missing>" when the answer has no such member (or is no object).
inline std::string member(const rapidjson::Document& d, const char* name) {
    if (!d.IsObject() || !d.HasMember(name)) return "<missing>";
    const auto& v = d[name];
    if (v.IsString()) return v.GetString();
    if (v.IsBool()) return v.GetBool() ? "true" : "false";
    if (v.IsInt64()) return std::to_string(v.GetInt64());
    return "<other>";
}

// Runs SQL on the service's database from a second connection (a trigger that makes it refuse writes, say).
inline bool exec_sql(const fs::path& db, const std::string& sql) {
    sqlite3* h = nullptr;
    bool ok = sqlite3_open_v2(db.string().c_str(), &h, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    if (ok) {
        sqlite3_busy_timeout(h, 5000);
        ok = sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    sqlite3_close(h);
    return ok;
}

// The data folder with its copy port (and what a test adds to config.json), and the service on it with the first
// operator signed in.
class service {
public:
    // connection: further members of "MTConnection" after the copy port; extra_json: further members of
    // config.json.
    explicit service(const std::string& connection = "", const std::string& extra_json = "")
        : copy_port_(vlx_test::free_loopback_port()) {
        fs::create_directories(dir_ / "config");
        fs::create_directories(dir_ / "data");
        std::ofstream(dir_ / "config/config.json") << "{\"general\": {\"loglevel\": 3}, \"MTConnection\": {\"CommPort\": "
                                                   << copy_port_ << connection << "}" << extra_json << "}\n";
    }

    const fs::path& path() const { return dir_.path(); }
    fs::path config_db() const { return dir_ / "data/config.zorbdb"; }
    std::string copy_url() const { return "ws://127.0.0.1:" + std::to_string(copy_port_) + "/"; }
    std::string logs() const { return vlx_test::slurp_tree(dir_ / "log"); }
    std::string audit() const { return vlx_test::slurp(dir_ / "log/web_audit.log"); }
    // The first value the query answers from config.zorbdb while the service runs; "<none>" when it answers no row.
    std::string db(const std::string& sql) const { return vlx_test::db_text(config_db(), sql, "<none>"); }
    const std::string& password() const { return options_.password; }

    // Starts the service on the folder as it stands and signs the first operator in; false with the reason in why.
    bool start(std::string& why, const std::vector<std::string>& env = {}) {
        options_.env = env;
        web_ = std::make_unique<vlx_test::web_service>(dir_.path(), options_);
        if (!web_->ok()) {
            why = web_->error();
            return false;
        }
        op_ = web_->login(options_.user, options_.password);
        if (op_.cookie.empty()) why = "the first operator could not sign in";
        return !op_.cookie.empty();
    }
    void stop() { web_.reset(); }

    // An action as the signed-in operator.
    nettest::http_answer act(const std::string& name, const std::string& body) {
        return web_->as(op_, "POST", "/api/" + name, body);
    }
    // A page as the signed-in operator.
    nettest::http_answer page(const std::string& name, const std::string& query) {
        return web_->as(op_, "GET", "/api/" + name + "?" + query);
    }
    // A test hook's answer (the service started with VLX_TEST_HOOKS=1), once the service has taken the request.
    std::string hook(const std::string& name, const std::string& request) const {
        return vlx_test::hook_answer(dir_.path(), name, request);
    }
    // The EA connects to the copy port, registers and reports its situation.
    bool board(sim_ea::terminal& ea, std::string& why) const {
        if (!vlx_test::eventually([&] { return ea.connected() || ea.connect(copy_url()); }, 20s, 100ms)) {
            why = "the EA could not connect";
            return false;
        }
        if (!ea.send_register() ||
            !ea.wait_until([](const sim_ea::copier_view& v) { return v.blocks >= 1 || v.closed; }, 20s)) {
            why = "no information block from the copier";
            return false;
        }
        if (ea.view().closed || !ea.report_situation()) {
            why = "the copier closed the EA's connection";
            return false;
        }
        return true;
    }

private:
    vlx_test::temp_dir dir_;
    int copy_port_ = 0;
    vlx_test::web_service_options options_;
    std::unique_ptr<vlx_test::web_service> web_;
    vlx_test::web_session op_;
};

}  // namespace setup_service_fixture
