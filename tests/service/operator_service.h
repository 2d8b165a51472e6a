#pragma once
// A real VantoluxService on a temporary data folder with a web port of its own, and one operator signed in over
// HTTP (first-user setup with the code the service wrote, then a login): the pages and actions of the web areas
// called as the browser calls them, with its cookie and CSRF token.
#include <rapidjson/document.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/beast_client/beast_client.h"
#include "tests/support/child_process.h"
#include "tests/support/file_bytes.h"
#include "tests/support/free_port.h"
#include "tests/support/temp_dir.h"

namespace vlx_test {

class operator_service {
public:
    struct answer {
        int status = 0;
        std::string body;
        std::map<std::string, std::string> fields;
    };

    // config_members: the members of config.json besides "general" (may be empty), as JSON text without braces.
    explicit operator_service(const std::string& config_members) {
        std::filesystem::create_directories(dir_ / "config");
        std::filesystem::create_directories(dir_ / "data");
        std::ofstream(dir_ / "config/config.json")
            << "{\"general\": {\"loglevel\": 3}" << (config_members.empty() ? "" : ", ") << config_members << "}\n";
    }
    ~operator_service() {
        if (child_) stop(*child_);
    }

    // Starts the service with the liability exclusion accepted, makes the operator and signs in.
    bool start(std::string& error, const std::vector<std::string>& extra_env = {}) {
        port_ = free_loopback_port();
        child_ = std::make_unique<running_child>(
            std::vector<std::string>{VLX_SERVICE_BIN, "--datadir", dir_.str(), "--no-browser", "--web-port",
                                     std::to_string(port_), "--accept-disclaimer"},
            extra_env);
        if (!child_->wait_for_output("copier running.", std::chrono::seconds(60))) {
            error = "the service did not start: " + child_->output();
            return false;
        }
        const std::string code_text = slurp(dir_ / "config/web_setup_code.txt");
        std::smatch m;
        if (!std::regex_search(code_text, m, std::regex("[0-9a-f]{12}"))) {
            error = "no setup code: " + code_text;
            return false;
        }
        const answer made = call("POST", "/api/setup",
                                 "{\"user\":\"op\",\"code\":\"" + m.str() + "\",\"password\":\"" + password() + "\"}");
        if (made.status != 200) {
            error = "setup: " + made.body;
            return false;
        }
        const answer in = call("POST", "/api/login", "{\"user\":\"op\",\"password\":\"" + password() + "\"}");
        rapidjson::Document d;
        d.Parse(in.body.c_str());
        const auto cookie = in.fields.find("set-cookie");
        if (in.status != 200 || cookie == in.fields.end() || !d.IsObject() || !d.HasMember("csrf")) {
            error = "login: " + in.body;
            return false;
        }
        cookie_ = cookie->second.substr(0, cookie->second.find(';'));
        csrf_ = d["csrf"].GetString();
        return true;
    }

    // GET /api/<name>?<query>.
    answer get(const std::string& name, const std::string& query = {}) const {
        return call("GET", "/api/" + name + (query.empty() ? "" : "?" + query), {}, true);
    }
    // POST /api/<name> with the JSON body.
    answer post(const std::string& name, const std::string& body) const {
        return call("POST", "/api/" + name, body, true);
    }

    std::string password() const { return "operator-Pass-1"; }
    int web_port() const { return port_; }
    const std::filesystem::path& folder() const { return dir_.path(); }
    std::filesystem::path log_folder() const { return dir_ / "log"; }
    std::string config_text() const { return slurp(dir_ / "config/config.json"); }
    // Every log file, and every file of the data and configuration folders, as bytes.
    std::string all_logs() const { return slurp_tree(log_folder()); }
    std::string data_files_text() const { return slurp_tree(dir_ / "data") + slurp_tree(dir_ / "config"); }
    running_child& child() { return *child_; }

private:
    answer call(const std::string& method, const std::string& target, const std::string& body,
                bool signed_in = false) const {
        nettest::client_options o;
        // A login hashes its password at full strength, slow in the sanitizer build on a loaded machine.
        o.answer_within = std::chrono::seconds(60);
        if (signed_in) o.headers = {{"Cookie", cookie_}, {"x-csrf-token", csrf_}};
        const nettest::http_answer a = nettest::http_call(port_, method, target, body, o);
        return answer{a.status, a.body, a.fields};
    }

    temp_dir dir_;
    int port_ = 0;
    std::unique_ptr<running_child> child_;
    std::string cookie_, csrf_;
};

}  // namespace vlx_test
