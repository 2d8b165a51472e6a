// The web frontend in one process: started on a free port of 127.0.0.1 over a temporary data folder, reached by the
// independent Beast clients with cookies, Origin and Host of their own.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "service/service_host.h"
#include "service/web_api.h"
#include "service/web_server.h"
#include "service/web_views.h"
#include "src/config/_config_json.h"
#include "src/config/qvpaths.h"
#include "src/session/app.h"
#include "src/session/shell_ops.h"
#include "tests/support/beast_client/beast_client.h"
#include "tests/support/eventually.h"
#include "tests/support/free_port.h"
#include "tests/support/temp_cwd.h"

namespace web_frontend_test {

namespace {

using namespace std::chrono_literals;

// Tests the web server from outside, over HTTP and WebSocket connections to a server that the
// fixture starts before each test and stops after it. Requests go through call(); as() adds the
// cookie and CSRF token that login() took from an earlier answer. Tests that need a signed-in user
// create the operator with first_operator(), which reads the setup code from the config folder.
// Besides the answers they check the audit log and stored files, and some reach into the same
// process to publish a feed item or swap the dispatcher's areas. The disclaimer is due at the
// start of each test, so data routes answer 409 until it is accepted or switched off.
int g_accepted = 0;
// Callback for set_disclaimer_due; the count shows whether an acceptance set the copier going, and
// how often.
void accepted() { ++g_accepted; }

// A file that is missing gives an empty string, so a search in a log not yet written fails its
// check instead of throwing.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct web_fixture : ::testing::Test {
    // Declared first and so destroyed last: the folder outlives app and host.
    vlx_test::temp_cwd cwd;  // the web root: "web" in the working folder
    vlx_app app;
    service::host host;
    int port = 0;

    // The data root is moved into the temporary folder before the config handler is made, and the
    // web files are there before the server starts. The count and the disclaimer state belong to
    // the process, not to the fixture, so they are set anew for each test.
    void SetUp() override {
        ASSERT_TRUE(qvpaths::set_data_root((cwd / "data").string()));
        ASSERT_TRUE(qvpaths::ensure_data_root());
        app.config = std::make_shared<config_handler>(true, nullptr, gtstring<char>());
        std::filesystem::create_directories(cwd / "web" / "assets");
        std::ofstream(cwd / "web" / "index.html") << "<html>app</html>";
        std::ofstream(cwd / "web" / "assets" / "app.1.js") << "x()";
        g_accepted = 0;
        web::set_disclaimer_due(true, accepted);
        port = vlx_test::free_loopback_port();
        web::options o;
        o.port = port;
        std::string error;
        ASSERT_TRUE(web::start(o, host, error)) << error;
    }
    void TearDown() override {
        // The server stops first, so no request is being answered while the callback and the
        // config are taken away.
        web::stop();
        web::set_disclaimer_due(false, nullptr);
        app.config.reset();
    }
    std::string config_folder() const { return qvpaths::config_root().str(); }
    std::string audit_text() const { return read_file(std::filesystem::path(qvpaths::log_root().str()) / "web_audit.log"); }

    nettest::http_answer call(const std::string& method, const std::string& target, const std::string& body = {},
                              std::vector<std::pair<std::string, std::string>> headers = {}) {
        nettest::client_options o;
        o.headers = std::move(headers);
        // A login hashes its password at full strength, slow in the sanitizer build on a loaded machine.
        o.answer_within = 60s;
        return nettest::http_call(port, method, target, body, o);
    }
    // Takes the first run of 12 hex digits in the file, or an empty string if there is none.
    std::string setup_code() {
        const std::string text = read_file(std::filesystem::path(config_folder()) / "web_setup_code.txt");
        std::smatch m;
        return std::regex_search(text, m, std::regex("[0-9a-f]{12}")) ? m.str() : std::string();
    }
    // A logged-in browser: its cookie and CSRF token.
    struct browser {
        std::string cookie, csrf;
    };
    // Keeps the cookie up to its first semicolon: "vlx_session=ab; HttpOnly" gives
    // "vlx_session=ab", the form a Cookie header wants. A refused login is reported here but does
    // not end the test; the browser returned then has empty fields, and later requests with it
    // fail.
    browser login(const std::string& user, const std::string& password) {
        const auto a = call("POST", "/api/login", "{\"user\":\"" + user + "\",\"password\":\"" + password + "\"}");
        EXPECT_EQ(a.status, 200) << a.body;
        browser b;
        const std::string set = a.fields.count("set-cookie") ? a.fields.at("set-cookie") : "";
        b.cookie = set.substr(0, set.find(';'));
        rapidjson::Document d;
        d.Parse(a.body.c_str());
        if (d.IsObject() && d.HasMember("csrf")) b.csrf = d["csrf"].GetString();
        return b;
    }
    // With with_csrf false the session is valid and just the token is absent, which tests that
    // gate by itself.
    nettest::http_answer as(const browser& b, const std::string& method, const std::string& target,
                            const std::string& body = {}, bool with_csrf = true) {
        std::vector<std::pair<std::string, std::string>> h = {{"Cookie", b.cookie}};
        if (with_csrf) h.emplace_back("x-csrf-token", b.csrf);
        return call(method, target, body, h);
    }
    browser first_operator() {
        const auto a = call("POST", "/api/setup",
                            "{\"user\":\"op\",\"code\":\"" + setup_code() + "\",\"password\":\"secret-pass-1\"}");
        EXPECT_EQ(a.status, 200) << a.body;
        return login("op", "secret-pass-1");
    }
};

TEST_F(web_fixture, SetupLoginExclusionAndTheGatesInTheirOrder) {
    auto status = call("GET", "/api/status");
    EXPECT_NE(status.body.find("\"setup_required\":true,\"disclaimer_due\":true"), std::string::npos);
    // Also fails when no setup code was written: an empty string is found at position 0, which is
    // not npos.
    EXPECT_EQ(read_file(std::filesystem::path(qvpaths::log_root().str()) / "main.log").find(setup_code()),
              std::string::npos)
        << "the setup code is a credential";

    // A foreign page is refused before any password is looked at; no Origin at all is served.
    const auto foreign = call("POST", "/api/login", "{\"user\":\"op\",\"password\":\"x\"}",
                              {{"Origin", "http://evil.example"}});
    EXPECT_EQ(foreign.status, 403);
    // The user field is "-" because nobody is signed in; the name in the body is not taken for it.
    EXPECT_NE(audit_text().find("|-|127.0.0.1|login|refused: foreign origin http://evil.example"), std::string::npos);
    EXPECT_EQ(call("GET", "/api/status", {}, {{"Host", "evil.example:" + std::to_string(port)}}).status, 403)
        << "a name of another site that resolves to this machine";

    const browser op = first_operator();
    // A second login, since first_operator() keeps the name and value of the cookie but not its
    // attributes.
    const auto signed_in = call("POST", "/api/login", "{\"user\":\"op\",\"password\":\"secret-pass-1\"}");
    const std::string cookie = signed_in.fields.at("set-cookie");
    EXPECT_NE(cookie.find("; HttpOnly; SameSite=Strict"), std::string::npos);
    EXPECT_EQ(cookie.find("Secure"), std::string::npos) << "plain HTTP on loopback";

    // Signed in, but the disclaimer is still due: data is held back with 409 while the session
    // itself can be asked for.
    EXPECT_EQ(as(op, "GET", "/api/sources").status, 409);
    EXPECT_EQ(as(op, "GET", "/api/session").status, 200);
    // Three requests with one thing wrong in each: no token, "yes" as a string where the boolean
    // true is wanted, a wrong password. None of them may reach the callback.
    EXPECT_EQ(as(op, "POST", "/api/disclaimer/accept", "{\"accept\":true,\"password\":\"secret-pass-1\"}", false).status,
              403);
    EXPECT_EQ(as(op, "POST", "/api/disclaimer/accept", "{\"accept\":\"yes\",\"password\":\"secret-pass-1\"}").status,
              400);
    EXPECT_EQ(as(op, "POST", "/api/disclaimer/accept", "{\"accept\":true,\"password\":\"wrong\"}").status, 403);
    EXPECT_EQ(g_accepted, 0);
    EXPECT_EQ(as(op, "POST", "/api/disclaimer/accept", "{\"accept\":true,\"password\":\"secret-pass-1\"}").status,
              200);
    // A repeated acceptance is answered 200 as well, but does not call accepted() again.
    EXPECT_EQ(as(op, "POST", "/api/disclaimer/accept", "{\"accept\":true,\"password\":\"secret-pass-1\"}").status,
              200);
    EXPECT_EQ(g_accepted, 1) << "the copier starts once";
    EXPECT_EQ(as(op, "GET", "/api/sources").status, 200);

    // No session gives 401, a session without its token 403. The second refusal is logged under
    // op, as the session already tells who asks.
    EXPECT_EQ(call("GET", "/api/sources").status, 401);
    EXPECT_EQ(as(op, "POST", "/api/clear_errors", "{}", false).status, 403);
    EXPECT_NE(audit_text().find("|op|127.0.0.1|clear_errors|refused: CSRF token"), std::string::npos);
    EXPECT_EQ(as(op, "POST", "/api/clear_errors", "{}").status, 200);
    EXPECT_NE(audit_text().find("|op|127.0.0.1|clear_errors|200"), std::string::npos);

    // Idle time: a number in range, stored at once.
    EXPECT_EQ(as(op, "POST", "/api/web_session", "{\"idle_min\":4,\"password\":\"secret-pass-1\"}").body,
              "{\"error\":\"the idle time must be 5 to 720 minutes\"}");
    // A wrong type is refused like a number out of range; 720 is the upper end and is still taken.
    EXPECT_EQ(as(op, "POST", "/api/web_session", "{\"idle_min\":\"x\",\"password\":\"secret-pass-1\"}").status, 400);
    EXPECT_EQ(as(op, "POST", "/api/web_session", "{\"idle_min\":720,\"password\":\"secret-pass-1\"}").status, 200);
    EXPECT_NE(read_file(std::filesystem::path(config_folder()) / "config.json").find("\"session_idle_min\": 720"),
              std::string::npos);

    // Users: the password gate, then a viewer who may only change its own password.
    EXPECT_EQ(as(op, "POST", "/api/users", "{\"user\":\"vi\",\"new_password\":\"viewer-pass-1\",\"role\":\"viewer\"}")
                  .status,
              403);
    // "password" is the operator's own and confirms the change, "new_password" is for the new
    // user. The request before lacked the first and got 403.
    EXPECT_EQ(as(op, "POST", "/api/users",
                 "{\"user\":\"vi\",\"new_password\":\"viewer-pass-1\",\"role\":\"viewer\",\"password\":\"secret-pass-1\"}")
                  .status,
              200);
    const browser vi = login("vi", "viewer-pass-1");
    // The viewer sends a valid cookie and token, so these refusals come from its role.
    EXPECT_EQ(as(vi, "POST", "/api/clear_errors", "{}").status, 403);
    EXPECT_EQ(as(vi, "GET", "/api/users").status, 403);
    EXPECT_EQ(as(vi, "POST", "/api/my_password", "{\"password\":\"viewer-pass-1\",\"new_password\":\"viewer-pass-2\"}")
                  .status,
              200);
    EXPECT_EQ(as(op, "POST", "/api/users_delete", "{\"user\":\"vi\"}").status, 403);
    EXPECT_NE(audit_text().find("|op|127.0.0.1|users_delete|refused: password"), std::string::npos);
}

TEST_F(web_fixture, TheFeedGreetsCarriesItemsAndEndsWithItsSession) {
    first_operator();
    ASSERT_EQ(call("POST", "/api/disclaimer/accept").status, 401);
    // Two sessions of one user, so that ending the first can be shown to leave the second alone.
    const browser a = login("op", "secret-pass-1"), b = login("op", "secret-pass-1");
    nettest::client_options o;
    o.path = "/api/ws";
    nettest::ws_client none;
    EXPECT_FALSE(none.connect(port, o)) << "no session";
    // The cookie is good this time; the foreign Origin alone refuses the connection.
    o.headers = {{"Cookie", a.cookie}, {"Origin", "http://evil.example"}};
    nettest::ws_client foreign;
    EXPECT_FALSE(foreign.connect(port, o));

    service::feed_item item;
    item.kind = "log";
    // A quote, a line break and a backslash, the characters that would break a JSON string if they
    // were not escaped.
    item.text = "a \"quoted\" line\nand \\ more";
    // Puts the item into the history that /api/feed reads below; web::publish further down sends
    // it to the open connections. The test does both steps itself.
    host.add(item);
    o.headers = {{"Cookie", a.cookie}};
    nettest::ws_client first, second;
    ASSERT_TRUE(first.connect(port, o));
    o.headers = {{"Cookie", b.cookie}};
    ASSERT_TRUE(second.connect(port, o));
    const auto hello = first.read();
    ASSERT_TRUE(hello.ok);
    // The greeting comes before any item and carries the host's last sequence number.
    EXPECT_EQ(hello.data, "{\"hello\":\"op\",\"seq\":" + std::to_string(host.last_seq()) + "}");
    EXPECT_FALSE(hello.binary);
    second.read();
    web::publish(item);
    const auto got = first.read();
    rapidjson::Document d;
    d.Parse(got.data.c_str());
    ASSERT_TRUE(d.IsObject()) << got.data;
    // Compared after parsing, so the text must survive escaping and unescaping unchanged.
    EXPECT_EQ(std::string(d["text"].GetString()), item.text);

    EXPECT_EQ(as(a, "POST", "/api/logout").status, 200);
    EXPECT_TRUE(first.closed_within(4s));
    // This wait has to run out for the check to pass, so it is short; the one above ends as soon
    // as the connection closes and can allow more.
    EXPECT_FALSE(second.closed_within(300ms));
    // The disclaimer was not accepted in this test, and /api/feed is a route that it would hold
    // back.
    web::set_disclaimer_due(false, nullptr);
    const auto history = as(b, "GET", "/api/feed?since=0");
    EXPECT_EQ(history.status, 200);
    EXPECT_NE(history.body.find("\\\"quoted\\\""), std::string::npos);
}

// Asks the dispatcher directly, without HTTP. An empty result means that there is no help page to
// offer.
std::string help_page_in(const char* lang) {
    std::string out;
    EXPECT_TRUE(web::views::get("shell_info", {{"lang", lang}}, out));
    rapidjson::Document d;
    d.Parse(out.c_str());
    return d["help_page"].GetString();
}

// The help folder beside the test program is made and removed here, in this suite alone.
TEST_F(web_fixture, FilesStayInsideTheirFolders) {
    // 400 and not 404: the form of the path is refused, whatever is on the disk. "%2e%2e" and
    // "%00" show that the check sees the decoded path.
    for (const char* bad : {"/../x", "/%2e%2e/x", "//x", "/a\\b", "/c:x", "/a%00b"})
        EXPECT_EQ(call("GET", bad).status, 400) << bad;
    auto index = call("GET", "/some/route");
    EXPECT_EQ(index.body, "<html>app</html>") << "a name without extension is the application's";
    EXPECT_EQ(index.fields["cache-control"], "no-cache");
    // A name with an extension stands for a file, so a missing one is not answered with the
    // application's page.
    EXPECT_EQ(call("GET", "/missing.js").status, 404);
    // The index must be asked for again each time, but an asset may be kept for 31536000 seconds,
    // which is 365 days.
    EXPECT_EQ(call("GET", "/assets/app.1.js").fields["cache-control"], "public, max-age=31536000, immutable");
    EXPECT_EQ(call("POST", "/index.html").body, "<html>app</html>");

    const std::filesystem::path help = core::shell::help_root();
    // The end of this test deletes the folder with all its contents, so it must not start on one
    // that was there before.
    ASSERT_FALSE(std::filesystem::exists(help));
    EXPECT_EQ(call("GET", "/help/").status, 404);
    EXPECT_EQ(help_page_in("ja"), "");
    std::filesystem::create_directories(help / "en");
    std::ofstream(help / "en" / "index.html") << "<p>help</p>";
    std::ofstream(cwd / "secret.txt") << "outside";
    // The target exists and can be read, so the 404 below comes from where the link leads and not
    // from a missing file.
    std::filesystem::create_symlink(cwd / "secret.txt", help / "en" / "link.txt");
    EXPECT_EQ(call("GET", "/help/en/").body, "<p>help</p>");
    EXPECT_EQ(help_page_in("ja"), "help/en/index.html") << "no Japanese help: the English one";
    std::filesystem::create_directories(help / "ja");
    std::ofstream(help / "ja" / "index.html") << "<p>ja</p>";
    EXPECT_EQ(help_page_in("ja"), "help/ja/index.html");
    EXPECT_EQ(call("GET", "/help/en/link.txt").status, 404) << "a link out of the help folder";
    EXPECT_EQ(call("GET", "/help/%2e%2e/x").status, 400);
    EXPECT_EQ(call("GET", "/help/a%00b").status, 400);
    // Removes the link itself and not its target. A folder left behind would fail the ASSERT above
    // on the next run.
    std::filesystem::remove_all(help);
}

TEST_F(web_fixture, AuditFieldsCannotBeForgedAndTheConsoleKeepsTheRole) {
    // The name arrives as a, bar, b, line break, c. In the log the bar becomes a slash and the
    // break a space, "a/b c", so it can neither add a field nor start a line of its own.
    call("POST", "/api/login", "{\"user\":\"a|b\\nc\",\"password\":\"x\"}");
    const std::string text = audit_text();
    EXPECT_NE(text.find("|a/b c|127.0.0.1|login|wrong user or password\n"), std::string::npos) << text;
    first_operator();
    std::string password;
    // The result is an error text, and an empty one means success with the new password in the
    // second argument.
    EXPECT_EQ(web::console_new_password("nobody", password), "there is no user nobody");
    EXPECT_EQ(web::console_new_password("op", password), "");
    EXPECT_EQ(password.size(), 12u);
    // Ends the test on an empty list, before element 0 is read.
    ASSERT_EQ(web::console_users().size(), 1u);
    EXPECT_EQ(web::console_users()[0].second, "operator");
    // login() itself expects a 200, which proves that the new password works.
    login("op", password);
}

TEST_F(web_fixture, RefusalsBeforeLoginWriteShortAuditLinesAndKeepTheHistory) {
    first_operator();
    call("POST", "/api/login", "{\"user\":\"op\",\"password\":\"wrong-pass\"}");
    // A line written before the flood of refusals; it must still be in the log at the end.
    const std::string earlier = "|op|127.0.0.1|login|wrong user or password\n";
    ASSERT_NE(audit_text().find(earlier), std::string::npos) << audit_text();

    // Each field of the client's as long as a request head allows; a line keeps 200 bytes of each at most.
    const std::string name(3500, 'n');
    const std::string evil = "http://" + std::string(3500, 'o');
    // A cut field keeps 197 bytes and three dots. Here byte 197 is the first half of a two-byte
    // character, so the cut moves back to 196.
    const std::string accented = std::string(196, 'u') + "\xc3\xa9" + std::string(100, 'u');
    // The port is right, so the name alone makes the host foreign.
    const std::string host = std::string(2000, 'h') + ":" + std::to_string(port);
    struct row {
        std::string method, target, body;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string line_start;  // the line as far as it is known
    };
    const std::vector<row> rows{
        {"POST", "/api/" + name, "{}", {{"Origin", evil}}, "|-|127.0.0.1|" + std::string(197, 'n') + "...|"},
        {"GET", "/api/status", "", {{"Host", host}}, "|-|127.0.0.1|status|refused: foreign host " +
                                                         std::string(197, 'h') + "...\n"},
        {"POST", "/api/login", "{}", {{"Origin", evil}}, "|-|127.0.0.1|login|refused: foreign origin http://" +
                                                             std::string(190, 'o') + "...\n"},
        {"POST", "/api/login", "{\"user\":\"" + name + "\",\"password\":\"x\"}", {},
         "|" + std::string(197, 'n') + "...|127.0.0.1|login|wrong user or password\n"},
        // Never cut inside a character.
        {"POST", "/api/login", "{\"user\":\"" + accented + "\",\"password\":\"x\"}", {},
         "|" + std::string(196, 'u') + "...|127.0.0.1|login|wrong user or password\n"},
    };
    for (const row& r : rows) {
        // The reasons for refusal differ from row to row, so the status is just required not to be
        // 200; the log line tells which one it was.
        EXPECT_NE(call(r.method, r.target, r.body, r.headers).status, 200) << r.target.substr(0, 40);
        const std::string text = audit_text();
        EXPECT_NE(text.find(r.line_start), std::string::npos) << r.line_start.substr(0, 60);
    }
    // Enough refusals to have rolled the log with lines as long as the requests.
    for (int i = 0; i < 1600; ++i) call("POST", "/api/" + name, "{}", {{"Origin", evil}});
    // Uncut, 1600 lines with a name and an origin of 3500 bytes or more each would come to about
    // 11 MB; with both cut to 200 bytes they stay below 1 MB.
    const std::string text = audit_text();
    EXPECT_NE(text.find(earlier), std::string::npos) << "the history before the refusals is still in the log";
    std::istringstream lines(text);
    std::size_t longest = 0;
    for (std::string line; std::getline(lines, line);) longest = std::max(longest, line.size());
    // The bound is 950 bytes, so a single uncut field of 3500 would exceed it.
    EXPECT_LT(longest, 30 + 4 * 230u);
}

TEST_F(web_fixture, BodiesAreLimitedByTheirRoute) {
    // 71680 bytes, above what an ordinary route takes in; no session is needed to get this answer.
    EXPECT_EQ(call("POST", "/api/login", std::string(70 * 1024, 'x')).status, 413);
    // An image of a publication may be large; the publication itself is not.
    EXPECT_EQ(call("POST", "/api/reports_publish", std::string(70 * 1024, 'x')).status, 413);

    // The large bodies are for a signed-in browser only: without a live session the body is dropped by the
    // endpoint and never reaches the route table.
    const browser op = first_operator();
    // Three ways to have no live session: no Cookie header at all, a session value the server did
    // not give out, and a cookie of another name.
    const std::vector<std::pair<std::string, std::string>> unsigned_cookies = {
        {"", "no cookie"}, {"vlx_session=0123456789abcdef", "an unknown session"}, {"other=1", "another cookie"}};
    for (const char* path : {"/api/mapping_import", "/api/mapping_import_legacy", "/api/reports_publish_image"}) {
        for (const auto& [cookie, what] : unsigned_cookies) {
            std::vector<std::pair<std::string, std::string>> h;
            if (!cookie.empty()) h.emplace_back("Cookie", cookie);
            // The same route without a session: 2 MiB is refused for its size, 1 KiB gets as far
            // as the session check and is refused there.
            EXPECT_EQ(call("POST", path, std::string(2 * 1024 * 1024, 'x'), h).status, 413) << path << " " << what;
            EXPECT_EQ(call("POST", path, std::string(1024, 'x'), h).status, 401) << path << " " << what;
        }
        // The live session lifts the small limit for these routes. The disclaimer is still due in
        // this test, so the request is refused with 409 and no import or upload takes place.
        const auto big = as(op, "POST", path, std::string(2 * 1024 * 1024, 'x'));
        EXPECT_EQ(big.status, 409) << path << ": taken in and answered by the route table";
    }
}

// Two areas as the dispatcher sees them: the first writes half a page and declines it; the second answers it and
// counts the calls of its action, which wants the password.
int g_area_acts = 0;
// Takes no notice of the name, so it is tried for whichever page is asked. It leaves an object
// open with a key and no value; if the dispatcher kept that text, the next area's answer would be
// spoiled.
bool half_get(const std::string&, const web::views::query&, web::json::writer& w) {
    w.StartObject();
    w.Key("junk");
    return false;
}
// Declines other names before it writes anything.
bool whole_get(const std::string& name, const web::views::query&, web::json::writer& w) {
    if (name != "half") return false;
    w.StartObject();
    w.Key("whole");
    w.Bool(true);
    w.EndObject();
    return true;
}
// -1 says that the action is not this area's; when no area takes it, the client gets 404. The
// count goes up after the name check, so it shows real calls of the guarded action.
int guarded_act(const std::string& name, const rapidjson::Value&, std::string& out, std::string& note) {
    if (name != "guarded") return -1;
    ++g_area_acts;
    out = "{\"ok\":true}";
    note = "done";
    return 200;
}
// Asked by the dispatcher before the act, so that the password can be checked without the area's
// help.
bool guarded_password(const std::string& name) { return name == "guarded"; }
// The order counts: "half" must come before "whole", or its half-written page would not be tried
// first. The empty row ends the list, and a null pointer stands for a function that the area does
// not have.
const web::views::area k_contract_areas[] = {
    {"half", half_get, nullptr, nullptr, nullptr},
    {"whole", whole_get, guarded_act, guarded_password, nullptr},
    {},
};

TEST_F(web_fixture, TheAreaContractThroughHttp) {
    const browser op = first_operator();
    // Accepted first, or the requests below would be answered 409 before they reach the areas.
    ASSERT_EQ(as(op, "POST", "/api/disclaimer/accept", "{\"accept\":true,\"password\":\"secret-pass-1\"}").status,
              200);
    web::views::use_areas(k_contract_areas);
    g_area_acts = 0;

    // Both bodies are valid JSON but not objects, and they are refused although the action exists.
    for (const char* body : {"[]", "5"}) {
        const auto a = as(op, "POST", "/api/clear_errors", body);
        EXPECT_EQ(a.status, 400) << body;
        EXPECT_EQ(a.body, "{\"error\":\"the request is not a JSON object\"}") << body;
    }
    const auto unknown = as(op, "POST", "/api/no_such_action", "{}");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.body, "{\"error\":\"unknown action\"}");
    EXPECT_NE(audit_text().find("|op|127.0.0.1|no_such_action|404\n"), std::string::npos) << audit_text();

    const auto half = as(op, "GET", "/api/half");
    EXPECT_EQ(half.status, 200);
    EXPECT_EQ(half.body, "{\"whole\":true}") << "nothing of the declined half";

    EXPECT_EQ(as(op, "POST", "/api/guarded", "{\"password\":\"wrong\"}").status, 403);
    // A password left out is refused like a wrong one.
    EXPECT_EQ(as(op, "POST", "/api/guarded", "{}").status, 403);
    EXPECT_EQ(g_area_acts, 0) << "the area's act is not asked without the password";
    EXPECT_NE(audit_text().find("|op|127.0.0.1|guarded|refused: password"), std::string::npos);
    EXPECT_EQ(as(op, "POST", "/api/guarded", "{\"password\":\"secret-pass-1\"}").status, 200);
    EXPECT_EQ(g_area_acts, 1);
    // The area's note follows the status in the audit line: 200 and "done" become "200 done".
    EXPECT_NE(audit_text().find("|op|127.0.0.1|guarded|200 done\n"), std::string::npos);
    // The table belongs to the process, so later tests would get these areas too. Nothing but
    // EXPECT stands between the two use_areas calls, so a failed check still reaches this line.
    web::views::use_areas(nullptr);
}

// Its own process: the failures of the address are remembered by the process-wide user store.
struct web_lockout : web_fixture {};

// The five wrong codes have the right length and form, so they count as failed tries, and each is
// still answered 400. The sixth request brings the correct code and gets 429: the lock is looked
// at before the code.
TEST_F(web_lockout, FiveWrongSetupCodesLockTheAddress) {
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(call("POST", "/api/setup", "{\"user\":\"op\",\"code\":\"000000000000\",\"password\":\"secret-pass-1\"}")
                      .status,
                  400);
    EXPECT_EQ(call("POST", "/api/setup",
                   "{\"user\":\"op\",\"code\":\"" + setup_code() + "\",\"password\":\"secret-pass-1\"}")
                  .status,
              429);
}

}  // namespace

}  // namespace web_frontend_test
