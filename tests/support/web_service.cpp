/*
 * Starts the service as a child process and brings it, over its own HTTP interface, to the state a
 * browser test needs. The three constructors differ in where the data folder and command line come
 * from; all end in start, which goes through the stages in order and records the first failure in
 * error_ instead of throwing. The HTTP helpers serve both that start and the tests. The node
 * helpers pass the address, the operator and an emptied output folder to a script through its
 * environment, and either wait for its end or leave it running to be driven step by step.
 */
#include "tests/support/web_service.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "tests/support/eventually.h"
#include "tests/support/file_bytes.h"
#include "tests/support/free_port.h"
#include "tests/support/road/road_folder.h"

namespace vlx_test {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Finds the first "name":"value" pair by regex, without parsing: it expects no space around the
// colon and a string value without escaped quotes. Empty when there is no match.
std::string member(const std::string& json, const std::string& name) {
    std::smatch m;
    return std::regex_search(json, m, std::regex("\"" + name + "\":\"([^\"]*)\"")) ? m[1].str() : std::string();
}

// Quotes a string for a JSON body, with a backslash before quotes and backslashes: a"b becomes
// "a\"b".
std::string json_text(const std::string& s) {
    std::string out = "\"";
    for (const char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

const fs::path k_browser_dir = fs::path(VLX_TEST_SOURCE_DIR) / "tests/browser";
constexpr const char* k_chromium = "/usr/bin/chromium";

}  // namespace

web_service::web_service(web_service_options o) : o_(std::move(o)), own_(std::make_unique<temp_dir>()) {
    data_ = own_->path();
    fs::create_directories(data_ / "config");
    // config_members is placed after the general member, with a comma only when there is any: "x":
    // 1 gives {"general": {"loglevel": 3}, "x": 1}.
    std::ofstream(data_ / "config/config.json") << "{\"general\": {\"loglevel\": " << o_.loglevel << "}"
                                                << (o_.config_members.empty() ? "" : ", ") << o_.config_members
                                                << "}\n";
    // Runs after config.json is written and before the process exists, so the hook may also
    // replace that file.
    if (o_.prepare) o_.prepare(data_);
    port_ = free_loopback_port();
    start({VLX_SERVICE_BIN, "--datadir", data_.string(), "--no-browser", "--web-port", std::to_string(port_)});
}

// own_ stays null here, so the folder outlives this object.
web_service::web_service(const fs::path& data, web_service_options o) : o_(std::move(o)), data_(data) {
    port_ = free_loopback_port();
    start({VLX_SERVICE_BIN, "--datadir", data_.string(), "--no-browser", "--web-port", std::to_string(port_)});
}

web_service::web_service(const road_folder& road, web_service_options o) : o_(std::move(o)) {
    data_ = road.path();
    port_ = free_loopback_port();
    // The road's own command line, with this port and without the exclusion accepted on it: here a browser does.
    std::vector<std::string> args;
    const std::vector<std::string> given = road.args(VLX_SERVICE_BIN);
    for (size_t i = 0; i < given.size(); ++i) {
        if (given[i] == "--accept-disclaimer") continue;
        // Drops the option together with its value; the port chosen here is appended once after
        // the loop.
        if (given[i] == "--web-port" && i + 1 < given.size()) {
            ++i;
            continue;
        }
        args.push_back(given[i]);
    }
    args.insert(args.end(), {"--web-port", std::to_string(port_)});
    start(std::move(args));
}

web_service::~web_service() {
    // The process is stopped in the destructor's body, before the members go and own_ deletes the
    // folder it writes to.
    if (child_) stop(*child_);
}

// Each stage relies on the one before: the frontend answers, the operator exists, the exclusion is
// accepted, the copier runs. The options can end the sequence early, and error_ then stays empty,
// so ok() speaks only for the stages asked for.
void web_service::start(std::vector<std::string> args) {
    args.insert(args.end(), o_.extra_args.begin(), o_.extra_args.end());
    child_ = std::make_unique<running_child>(args, o_.env);
    // The frontend answers once the session is open; the copier itself waits for the exclusion.
    if (!eventually([&] { return call("GET", "/api/status").status == 200; }, 90s,
                    100ms)) {
        error_ = "the web frontend did not answer on port " + std::to_string(port_) + ":\n" + output();
        return;
    }
    if (!o_.create_operator) return;
    const auto status = call("GET", "/api/status");
    // A prepared folder may already have its operator; setup is then skipped, and the sign-in
    // below needs o_.user and o_.password to match that operator.
    if (status.body.find("\"setup_required\":true") != std::string::npos) {
        const auto a = call("POST", "/api/setup",
                            "{\"user\":" + json_text(o_.user) + ",\"code\":" + json_text(setup_code()) +
                                ",\"password\":" + json_text(o_.password) + "}");
        if (a.status != 200) {
            error_ = "setup refused: " + std::to_string(a.status) + " " + a.body;
            return;
        }
    }
    if (!o_.accept_exclusion) return;
    if (call("GET", "/api/status").body.find("\"disclaimer_due\":true") != std::string::npos) {
        const web_session s = login(o_.user, o_.password);
        if (s.cookie.empty()) {
            error_ = "the first operator could not sign in";
            return;
        }
        const auto a = as(s, "POST", "/api/disclaimer/accept", "{\"accept\":true,\"password\":" + json_text(o_.password) + "}");
        if (a.status != 200) {
            error_ = "the exclusion was refused: " + std::to_string(a.status) + " " + a.body;
            return;
        }
    }
    // Also reached when no acceptance was due, since the copier then starts without one.
    if (!child_->wait_for_output("copier running.", 90s)) error_ = "the copier did not start:\n" + output();
}

std::string web_service::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string web_service::setup_code() const {
    const std::string text = slurp(data_ / "config/web_setup_code.txt");
    std::smatch m;
    // Takes the first run of 12 lowercase hex digits, whatever text surrounds it; empty when there
    // is none.
    return std::regex_search(text, m, std::regex("[0-9a-f]{12}")) ? m.str() : std::string();
}

std::string web_service::log(const std::string& name) const { return slurp(data_ / "log" / name); }

std::string web_service::output() { return child_ ? child_->output() : std::string(); }

nettest::http_answer web_service::call(const std::string& method, const std::string& target, const std::string& body,
                                       std::vector<std::pair<std::string, std::string>> headers) {
    nettest::client_options o;
    o.headers = std::move(headers);
    // A sign-in hashes its password at full strength: slow in the sanitizer build on a loaded machine.
    o.answer_within = 60s;
    return nettest::http_call(port_, method, target, body, o);
}

web_session web_service::login(const std::string& user, const std::string& password) {
    const auto a = call("POST", "/api/login", "{\"user\":" + json_text(user) + ",\"password\":" + json_text(password) + "}");
    web_session s;
    if (a.status != 200) return s;
    const std::string set = a.fields.count("set-cookie") ? a.fields.at("set-cookie") : "";
    // Keeps only the name=value pair, which is what a Cookie header sends back: "sid=ab; Path=/"
    // becomes "sid=ab".
    s.cookie = set.substr(0, set.find(';'));
    s.csrf = member(a.body, "csrf");
    s.role = member(a.body, "role");
    return s;
}

// Sends the session's cookie and its CSRF token together, both taken from the answer to login.
nettest::http_answer web_service::as(const web_session& s, const std::string& method, const std::string& target,
                                     const std::string& body) {
    return call(method, target, body, {{"Cookie", s.cookie}, {"x-csrf-token", s.csrf}});
}

node_result expect_browser_ok(node_result r) {
    // EXPECT and not ASSERT, so both conditions are reported and the run is still returned to the
    // caller.
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("BROWSER OK"), std::string::npos) << r.out;
    return r;
}

bool web_service::browser_ready(std::string& why) {
    if (!fs::exists(k_browser_dir / "node_modules/playwright-core"))
        why = "playwright-core is not installed; run scripts/setup.sh (npm ci in " + k_browser_dir.string() + ")";
    else if (!fs::exists(k_chromium))
        why = "chromium is not installed; run scripts/setup.sh";
    else
        why.clear();
    return why.empty();
}

namespace {

std::vector<std::string> node_env(const web_service& w, const fs::path& out) {
    return {"VLX_URL=" + w.url(), "VLX_USER=" + w.options().user, "VLX_PASSWORD=" + w.options().password,
            "VLX_DATA=" + w.data().string(), "VLX_OUT=" + out.string(), std::string("VLX_CHROMIUM=") + k_chromium};
}

// The screenshots' folder of a script, made empty.
fs::path fresh_out(const std::string& script, const std::string& out_name) {
    // Without an out_name, login.js writes to .../browser/login; a name of its own keeps a second
    // run of the same script from emptying the first one's folder.
    const fs::path out = fs::path(VLX_BINARY_DIR) / "test_output/browser" /
                         (out_name.empty() ? fs::path(script).stem().string() : out_name);
    std::error_code ec;
    fs::remove_all(out, ec);
    fs::create_directories(out);
    return out;
}

std::vector<std::string> node_argv(const std::string& script, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"node", (k_browser_dir / script).string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

}  // namespace

node_result web_service::run_node(const std::string& script, const std::vector<std::string>& args,
                                  const std::string& out_name, std::chrono::seconds timeout) {
    const fs::path out = fresh_out(script, out_name);
    const child_result r = run_child(node_argv(script, args), "", timeout, node_env(*this, out));
    node_result n;
    // A timeout is given as -1, so a check for exit code 0 fails, and the note in the output tells
    // why.
    n.exit_code = r.timed_out ? -1 : r.exit_code;
    n.out = r.out + r.err + (r.timed_out ? "\n(node timed out)" : "");
    return n;
}

std::unique_ptr<running_child> web_service::start_node(const std::string& script, const std::vector<std::string>& args,
                                                       const std::string& out_name) {
    const fs::path out = fresh_out(script, out_name);
    return std::make_unique<running_child>(node_argv(script, args), node_env(*this, out));
}

bool web_service::await_step(running_child& node, const std::string& name, std::chrono::milliseconds within) {
    // The newline is part of the match, so waiting for "save" is not satisfied by "STEP saved".
    return node.wait_for_output("STEP " + name + "\n", within);
}

void web_service::answer_step(running_child& node, const std::string& line) { node.write_stdin(line + "\n"); }

node_result web_service::finish_node(running_child& node, std::chrono::seconds within) {
    child_result r;
    node_result n;
    if (!node.wait_exit(within, r)) {
        // exit_code keeps its initial -1 here, and the output so far shows how far the script
        // came. The script is not stopped; it still belongs to the caller.
        n.out = node.output() + "\n(node did not end)";
        return n;
    }
    n.exit_code = r.exit_code;
    n.out = r.out + r.err;
    return n;
}

}  // namespace vlx_test
