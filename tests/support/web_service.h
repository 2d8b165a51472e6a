#pragma once
// The real VantoluxService for the browser tests: a child process on a temporary data folder (or a road folder)
// with its web frontend on a free port of 127.0.0.1. The start creates the first operator with the setup code from
// web_setup_code.txt and accepts the liability exclusion over HTTP, as a person at a browser would, and waits for
// "copier running.". run_node runs a script of tests/browser against it with node and playwright-core.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/beast_client/beast_client.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace vlx_test {

class road_folder;

struct web_service_options {
    std::string user = "op";
    std::string password = "op-pass-12345";
    bool create_operator = true;    // setup and sign-in of the first operator
    bool accept_exclusion = true;   // and the exclusion accepted (needs create_operator)
    int loglevel = 3;               // config.json's log level (temporary folder only)
    std::string config_members;     // further members of config.json, JSON text without braces (temporary folder)
    // Called with the data folder before the start (temporary folder only), to write its stores.
    std::function<void(const std::filesystem::path&)> prepare;
    std::vector<std::string> extra_args;
    std::vector<std::string> env;   // added to the service's environment ("NAME=value")
};

// A signed-in HTTP client: the session cookie and the CSRF token.
struct web_session {
    std::string cookie, csrf, role;
};

struct node_result {
    int exit_code = -1;
    std::string out;  // standard output and error
};

class web_service {
public:
    explicit web_service(web_service_options o = {});
    web_service(const road_folder& road, web_service_options o = {});
    // On a data folder the test has prepared (config.json and stores written before the start); it stays the
    // caller's.
    web_service(const std::filesystem::path& data, web_service_options o);
    ~web_service();
    web_service(const web_service&) = delete;
    web_service& operator=(const web_service&) = delete;

    // False, with the reason, when the start, setup or acceptance failed.
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    int port() const { return port_; }
    std::string url() const;
    const std::filesystem::path& data() const { return data_; }
    const web_service_options& options() const { return o_; }
    std::string setup_code() const;
    std::string log(const std::string& name = "main.log") const;  // a file of the log folder, read now
    std::string output();                                           // the process's output so far
    running_child& process() { return *child_; }

    // One request; headers added to Host.
    nettest::http_answer call(const std::string& method, const std::string& target, const std::string& body = {},
                              std::vector<std::pair<std::string, std::string>> headers = {});
    // Signs in; an empty cookie when refused.
    web_session login(const std::string& user, const std::string& password);
    nettest::http_answer as(const web_session& s, const std::string& method, const std::string& target,
                            const std::string& body = {});

    // Runs tests/browser/<script> with node: the arguments after the script, and in the environment VLX_URL,
    // VLX_USER, VLX_PASSWORD (the first operator), VLX_DATA (the data folder), VLX_OUT (the screenshots' folder,
    // test_output/browser/<out_name or the script's stem> in the build folder, made empty first) and VLX_CHROMIUM.
    node_result run_node(const std::string& script, const std::vector<std::string>& args = {},
                         const std::string& out_name = {}, std::chrono::seconds timeout = std::chrono::seconds(240));
    // The same, started and not awaited, for a test that acts between the script's steps (harness.js `step`).
    std::unique_ptr<running_child> start_node(const std::string& script, const std::vector<std::string>& args = {},
                                              const std::string& out_name = {});
    // Waits for the script's "STEP <name>"; false when it does not come (or the script ended) within the time.
    static bool await_step(running_child& node, const std::string& name,
                           std::chrono::milliseconds within = std::chrono::seconds(120));
    // Lets the script go on past its step; `line` is what its step answers.
    static void answer_step(running_child& node, const std::string& line = {});
    // Waits for the script's end.
    static node_result finish_node(running_child& node, std::chrono::seconds within = std::chrono::seconds(120));
    // Whether node, playwright-core and chromium are installed; the reason when not.
    static bool browser_ready(std::string& why);

private:
    void start(std::vector<std::string> args);

    web_service_options o_;
    std::unique_ptr<temp_dir> own_;
    std::filesystem::path data_;
    int port_ = 0;
    std::unique_ptr<running_child> child_;
    std::string error_;
};

// Expects a script's run to have passed (its exit code 0 and harness.js's "BROWSER OK" in its output); the run, for
// what the test reads further from its output.
node_result expect_browser_ok(node_result r);

}  // namespace vlx_test
