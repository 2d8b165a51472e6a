// The settings and control pages of a real VantoluxService on a temporary data folder, read and changed over HTTP
// by a signed-in operator; the audit lines and config.json on disk show what each change left behind.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <rapidjson/document.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/chat_server/fake_chat_server.h"
#include "tests/support/file_bytes.h"
#include "tests/support/free_port.h"
#include "tests/support/web_service.h"
#include "tests/support/json_text.h"

namespace web_settings_service_test {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using vlx_test::parsed;

// The refusal's text of an answer, "(none)" without one.
std::string error_of(const std::string& body) {
    // rapidjson asserts when a member is looked up on a value that is no object, so the order of
    // the checks matters: object, then member, then text. An object without "error", or with an
    // "error" that is a number, gives "(none)".
    const rapidjson::Document d = parsed(body);
    return d.IsObject() && d.HasMember("error") && d["error"].IsString() ? d["error"].GetString() : "(none)";
}

// The row of the key on the settings page, or null.
const rapidjson::Value* row_of(const rapidjson::Document& page, const std::string& key) {
    // The result points into the page document, which must outlive it. In (*row_of(settings(),
    // key))["value"].GetInt() the temporary page lives to the end of the full expression; a
    // pointer kept longer needs a named document. The first row with the key wins.
    for (const auto& section : page["sections"].GetArray())
        for (const auto& row : section["rows"].GetArray())
            if (key == row["key"].GetString()) return &row;
    return nullptr;
}

// A port of 127.0.0.1 held by another listener for the life of the object.
struct busy_port {
    // -1 means that no port is held. The constructor reports a failure in no other way, so a test
    // has to look at fd before it relies on the port being taken.
    int fd = -1;
    explicit busy_port(int port) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        // bind takes the port and listen makes it a live listener. If either fails, also because
        // socket() gave -1, the descriptor is closed and fd goes back to -1, which keeps the
        // destructor from closing the same number again.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~busy_port() {
        if (fd >= 0) ::close(fd);
    }
};

// The suite shares one service, one data folder and one signed-in session, so whatever a test
// stores is still there for the next. A test that blocks a file or holds a port has to release it
// before it ends.
class SettingsService : public ::testing::Test {
protected:
    // Runs once before the first test. The three ports are picked at run time, so the suite does
    // not depend on fixed numbers being free on the machine, and they go into the configuration
    // before the service is built.
    static void SetUpTestSuite() {
        const int copy = vlx_test::free_loopback_port();
        const int api = vlx_test::free_loopback_port();
        const int remote = vlx_test::free_loopback_port();
        vlx_test::web_service_options o;
        o.config_members = "\"MTConnection\": {\"CommPort\": " + std::to_string(copy) +
                           ", \"ApiPort\": " + std::to_string(api) + ", \"RemotePort\": " + std::to_string(remote) +
                           ", \"RemoteBind\": \"127.0.0.1\"}";
        service = new vlx_test::web_service(o);
        // A service that did not start cannot be signed in to. op then keeps its empty cookie, and
        // SetUp turns either condition into a failure of the test.
        if (service->ok()) op = service->login(o.user, o.password);
    }
    static void TearDownTestSuite() {
        delete service;
        service = nullptr;
    }
    // The checks sit here and not in the suite's set-up so that each test stops with the service's
    // own error text instead of running on against a service that is not there.
    void SetUp() override {
        ASSERT_TRUE(service->ok()) << service->error();
        ASSERT_FALSE(op.cookie.empty());
    }

    static rapidjson::Document page(const std::string& name) {
        const auto a = service->as(op, "GET", "/api/" + name);
        // EXPECT and not ASSERT, since an ASSERT cannot return from a function with a result.
        // After a wrong status the body is still parsed and handed back, so the caller's own
        // checks may fail as well.
        EXPECT_EQ(a.status, 200) << name << " " << a.body;
        return parsed(a.body);
    }
    static nettest::http_answer post(const std::string& action, const std::string& body) {
        return service->as(op, "POST", "/api/" + action, body);
    }
    static std::string password() { return service->options().password; }
    static std::string config_text() { return vlx_test::slurp(service->data() / "config/config.json"); }
    static std::string settings_text() { return service->as(op, "GET", "/api/settings").body; }
    static rapidjson::Document settings() { return page("settings"); }
    // The last audit line of the action.
    static std::string audit_of(const std::string& action) {
        // The bars around the action make it match as a whole field: "|settings_set|" is not found
        // inside a longer action name. rfind takes the latest line, so call this right after the
        // post in question, before another post of the same action.
        const std::string text = service->log("web_audit.log");
        const std::string needle = "|" + action + "|";
        const size_t at = text.rfind(needle);
        if (at == std::string::npos) return {};
        const size_t end = text.find('\n', at);
        // Gives the rest of the line after the action, status first. For a line ending in
        // "|settings_confirm|200 3 off" the needle is 18 characters long and "200 3 off" is left.
        // A last line without a line break is taken to the end of the text; an action never logged
        // gives an empty string.
        return text.substr(at + needle.size(), end == std::string::npos ? std::string::npos : end - at - needle.size());
    }

    // Owned by the suite: created in SetUpTestSuite and deleted in TearDownTestSuite. Both members
    // are static because gtest builds a new fixture object for each test.
    static inline vlx_test::web_service* service = nullptr;
    static inline vlx_test::web_session op;
};

TEST_F(SettingsService, AFreshFolderShowsEveryKindWithItsKeysAndEveryConfirmationOn) {
    const auto s = settings();
    ASSERT_EQ(s["sections"].Size(), 7u);
    EXPECT_EQ(std::string(s["sections"][0]["id"].GetString()), "copying");
    EXPECT_EQ(std::string(s["sections"][6]["id"].GetString()), "ai");

    // min, max and value say whether the row has such a member, not what it holds. The password
    // and secret rows must have no value member at all, not even an empty one.
    struct expect_row {
        const char* key;
        const char* type;
        bool min, max, value;
    };
    // One key for each type of row the page knows here, with two for "int": cb_max_openings has a
    // lower bound alone, mail_port has both.
    for (const expect_row& e : {expect_row{"cb_max_openings", "int", true, false, true},
                                expect_row{"mail_port", "int", true, true, true},
                                expect_row{"copy_new_entries", "bool", false, false, true},
                                expect_row{"mail_password", "password", false, false, false},
                                expect_row{"ai_key", "secret", false, false, false},
                                expect_row{"cert", "readonly", false, false, true},
                                expect_row{"ai_test", "action", false, false, true}}) {
        SCOPED_TRACE(e.key);
        const rapidjson::Value* row = row_of(s, e.key);
        // Has to be an ASSERT, because the lines below dereference the row.
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(std::string((*row)["type"].GetString()), e.type);
        EXPECT_EQ(row->HasMember("min"), e.min);
        EXPECT_EQ(row->HasMember("max"), e.max);
        EXPECT_EQ(row->HasMember("value"), e.value);
    }
    EXPECT_EQ((*row_of(s, "cb_max_openings"))["min"].GetInt(), 1);
    EXPECT_EQ((*row_of(s, "mail_port"))["max"].GetInt(), 65535);
    // In place of the value these two rows carry a "stored" flag, which is how the browser learns
    // whether something is set. The hint of the key is empty as long as none is stored.
    EXPECT_FALSE((*row_of(s, "mail_password"))["stored"].GetBool());
    EXPECT_FALSE((*row_of(s, "ai_key"))["stored"].GetBool());
    EXPECT_EQ(std::string((*row_of(s, "ai_key"))["hint"].GetString()), "");
    EXPECT_EQ((*row_of(s, "mail_security"))["choices"].Size(), 3u);
    EXPECT_EQ(std::string((*row_of(s, "copy_port"))["group"].GetString()), "Server ports");

    const auto& c = s["confirmations"];
    ASSERT_EQ(c["rows"].Size(), 6u);
    for (const auto& r : c["rows"].GetArray()) EXPECT_TRUE(r["value"].GetBool()) << r["id"].GetInt();
    EXPECT_TRUE(c["close_password"]["value"].GetBool());
    EXPECT_EQ(s["log_level"]["names"].Size(), 7u);
    EXPECT_TRUE(s.HasMember("test_mail_to"));

    const auto texts = page("settings_mail_texts");
    EXPECT_EQ(texts["items"].Size(), 20u);
    EXPECT_NE(std::string(texts["hint"].GetString()).find("{token}"), std::string::npos);
}

TEST_F(SettingsService, NumbersAreClampedAndANumberThatIsNoneIsRefusedByName) {
    // 30 lies below the lowest allowed 50, so it is raised and not refused: value comes back as 50
    // and corrected as true. The audit line keeps the 30 that was sent, while config.json gets the
    // 50.
    auto a = post("settings_set", R"({"key":"log_budget_mb","value":30})");
    EXPECT_EQ(a.status, 200) << a.body;
    auto d = parsed(a.body);
    EXPECT_TRUE(d["ok"].GetBool());
    EXPECT_TRUE(d["corrected"].GetBool());
    EXPECT_EQ(d["value"].GetInt(), 50);
    EXPECT_EQ(audit_of("settings_set"), "200 log_budget_mb=30");
    EXPECT_NE(config_text().find("\"budget_mb\": 50"), std::string::npos) << "stored at once";

    // The entries are pieces of JSON, so four of them are texts in quotes and true is a bare
    // boolean. "nan" and "inf" are there because C's number parsing accepts them, and "12abc"
    // because it would stop after 12 without complaint.
    for (const char* bad : {R"("nan")", R"("abc")", R"("12abc")", "true", R"("inf")"}) {
        a = post("settings_set", std::string(R"({"key":"log_budget_mb","value":)") + bad + "}");
        EXPECT_EQ(a.status, 400) << bad;
        EXPECT_NE(a.body.find("log_budget_mb"), std::string::npos) << a.body;
    }
    EXPECT_EQ(post("settings_set", R"({"key":"log_budget_mb","value":"70"})").status, 200) << "a decimal text";
    EXPECT_EQ((*row_of(settings(), "log_budget_mb"))["value"].GetInt(), 70);

    // An unknown key is a 404, unlike a bad value for a known key, which is a 400. Its audit line
    // ends after the status.
    a = post("settings_set", R"({"key":"no_such_key","value":1})");
    EXPECT_EQ(a.status, 404);
    EXPECT_EQ(audit_of("settings_set"), "404") << "no detail for a refusal of the check";

    // A read-only row is refused inside the full answer, with its value for the browser to put back.
    a = post("settings_set", R"({"key":"cert","value":"x"})");
    EXPECT_EQ(a.status, 400);
    d = parsed(a.body);
    EXPECT_FALSE(d["ok"].GetBool());
    EXPECT_EQ(std::string(d["error"].GetString()), "this value cannot be changed here");
    EXPECT_TRUE(d["value"].IsString()) << "the fingerprint, empty while the remote port never had an identity";

    const std::string long_text(1000, 'x');
    a = post("settings_set", R"({"key":"so_sender_name","value":")" + long_text + "\"}");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(parsed(a.body)["value"].GetString(), long_text) << "the whole value is stored";
    // The audit detail is cut at 300 characters, the key included. "so_sender_name=" takes 15 of
    // them, which leaves 285 of the 1000 letters; the status in front does not count. The cut
    // touches the audit line alone, as the check of the stored value above shows.
    EXPECT_EQ(audit_of("settings_set"), "200 so_sender_name=" + long_text.substr(0, 300 - 15));
}

TEST_F(SettingsService, ThePasswordAndTheKeyNeverLeaveTheServerAndTheMaskKeepsThePassword) {
    const std::string password = "smtp-Pass-77";
    auto a = post("settings_set", R"({"key":"mail_password","value":")" + password + "\"}");
    EXPECT_EQ(a.status, 200) << a.body;
    // The answer to the very request that carried the password must not repeat it. The page
    // reports "stored" and the audit line says "changed", both without the text.
    EXPECT_EQ(a.body.find(password), std::string::npos);
    EXPECT_TRUE(parsed(a.body)["stored"].GetBool());
    EXPECT_EQ(audit_of("settings_set"), "200 mail_password changed");

    // The browser sends back the mask it was shown: the password stays.
    a = post("settings_set", R"({"key":"mail_password","value":"********"})");
    EXPECT_TRUE(parsed(a.body)["stored"].GetBool()) << a.body;
    EXPECT_EQ(audit_of("settings_set"), "200 mail_password kept");
    EXPECT_TRUE((*row_of(settings(), "mail_password"))["stored"].GetBool());
    EXPECT_EQ(settings_text().find(password), std::string::npos);

    // An empty text is the way to remove the password, in contrast to the mask, which keeps it.
    // The three cases leave three different audit words: changed, kept and removed.
    a = post("settings_set", R"({"key":"mail_password","value":""})");
    EXPECT_FALSE(parsed(a.body)["stored"].GetBool());
    EXPECT_EQ(audit_of("settings_set"), "200 mail_password removed");

    // The key has no such rule for an empty field: a request without a value is refused, and
    // removal has to be asked for with "clear".
    a = post("settings_set", R"({"key":"ai_key"})");
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(std::string(parsed(a.body)["error"].GetString()), "no key given");
    a = post("settings_set", R"({"key":"ai_key","clear":true})");
    EXPECT_EQ(a.status, 200);
    {
        const auto d = parsed(a.body);
        EXPECT_FALSE(d["stored"].GetBool());
        EXPECT_EQ(std::string(d["hint"].GetString()), "");
    }
    EXPECT_EQ(audit_of("settings_set"), "200 ai_key cleared");
    // Looks through the whole log folder and not just the audit log, after the password has been
    // set, masked and removed, so a line written at any of those steps would be found.
    EXPECT_EQ(vlx_test::slurp_tree(service->data() / "log").find(password), std::string::npos);
    for (const char* folder : {"data", "config"})
        EXPECT_EQ(vlx_test::slurp_tree(service->data() / folder).find(password), std::string::npos)
            << "mail_secret.dat is enciphered";
}

TEST_F(SettingsService, APasswordThatCouldNotBeStoredIsAnsweredAsRefused) {
    // A directory where the file must go: the rename onto it fails even for root.
    const fs::path secret = service->data() / "data/config/mail_secret.dat";
    // A password file left by an earlier test would stand in the way of the directory. The inner
    // folder "held" keeps the directory from being empty.
    fs::remove_all(secret);
    fs::create_directories(secret / "held");
    const auto a = post("settings_set", R"({"key":"mail_password","value":"smtp-Pass-88"})");
    // Cleared before the checks, so that the tests that follow on the shared service can store a
    // password again whatever the answer was.
    fs::remove_all(secret);
    EXPECT_EQ(a.status, 400) << a.body;
    EXPECT_EQ(a.body.find("\"ok\":true"), std::string::npos) << a.body;
    EXPECT_EQ(error_of(a.body), "the SMTP password could not be stored - see the log");
    // The detail names what was asked for; the 400 in front of it is what tells that it did not
    // happen.
    EXPECT_EQ(audit_of("settings_set"), "400 mail_password changed");
}

TEST_F(SettingsService, ASettingOrMailTextConfigJsonCouldNotTakeIsAnsweredAsRefused) {
    const fs::path config = service->data() / "config/config.json";
    const fs::path aside = service->data() / "config/config.json.kept";
    // The real file is moved aside and a directory takes its name, so a write to config.json
    // fails. The five posts run in that state, and their answers are kept and judged after the
    // file is back.
    fs::rename(config, aside);
    fs::create_directories(config / "held");
    const auto set = post("settings_set", R"({"key":"data_budget_mb","value":1000})");
    const auto texts = post("settings_mail_texts_save",
                            R"({"items":[{"kind":1,"lang":0,"subject":"Cancelled","body":"Goodbye {name}"}]})");
    const auto port = post("control_port", R"({"which":1,"on":false})");
    const auto ask = post("settings_confirm", R"({"id":2,"value":false})");
    const auto ask_all = post("settings_confirm", R"({"id":"all","value":false})");
    // The directory has to go first: a file cannot be renamed onto a directory.
    fs::remove_all(config);
    fs::rename(aside, config);
    // The same failure has two statuses: settings_set answers 400, as it does for a value it
    // refuses, while the mail texts, the port switch and the confirmations answer 500.
    EXPECT_EQ(set.status, 400) << set.body;
    EXPECT_EQ(set.body.find("\"ok\":true"), std::string::npos) << set.body;
    EXPECT_EQ(error_of(set.body),
              "the setting could not be stored - see the log; it holds only until the copier stops");
    EXPECT_EQ(texts.status, 500) << texts.body;
    EXPECT_EQ(error_of(texts.body),
              "the mail text could not be stored - see the log; it holds only until the copier stops");
    EXPECT_EQ(audit_of("settings_mail_texts_save"), "500 1 text(s)");
    EXPECT_EQ(port.status, 500) << port.body;
    EXPECT_EQ(error_of(port.body), "the setting could not be stored");
    // The single and the "all" form of the confirmation must both report the failed write.
    for (const auto* a : {&ask, &ask_all}) {
        EXPECT_EQ(a->status, 500) << a->body;
        EXPECT_EQ(error_of(a->body), "the setting could not be stored");
    }
}

TEST_F(SettingsService, ALocalChatServerOffThisMachineIsRefusedAndTheTestAsksTheOneThatIs) {
    vlx_test::fake_chat_server chat;
    chat.answer(200, R"({"choices":[{"message":{"role":"assistant","content":"ready."}}]})");
    // Provider, address and model are ASSERTs because the test request further down depends on the
    // three of them being stored.
    ASSERT_EQ(post("settings_set", R"({"key":"ai_provider","value":0})").status, 200);
    const std::string here = "http://127.0.0.1:" + std::to_string(chat.port());
    ASSERT_EQ(post("settings_set", R"({"key":"ai_endpoint","value":")" + here + "\"}").status, 200);
    ASSERT_EQ(post("settings_set", R"({"key":"ai_model","value":"llama"})").status, 200);

    // An address of a private network is still another machine, so it is refused. The page must go
    // on showing the loopback address, which the test request then uses.
    auto a = post("settings_set", R"({"key":"ai_endpoint","value":"http://10.0.0.5:11434"})");
    EXPECT_EQ(a.status, 400) << a.body;
    EXPECT_EQ(std::string((*row_of(settings(), "ai_endpoint"))["value"].GetString()), here) << "the stored one kept";

    a = post("settings_ai_test", "{}");
    EXPECT_EQ(a.status, 200);
    auto d = parsed(a.body);
    EXPECT_TRUE(d["ok"].GetBool()) << a.body;
    EXPECT_NE(std::string(d["text"].GetString()).find("ready."), std::string::npos);
    EXPECT_EQ(audit_of("settings_ai_test"), "200 answered");
    // Exactly one request reached the server: storing the address and the model did not contact
    // it, and the test asked once.
    EXPECT_EQ(chat.seen().size(), 1u);

    chat.answer(500, "{}");
    a = post("settings_ai_test", "{}");
    EXPECT_EQ(a.status, 200) << "a failed test is no error status";
    EXPECT_FALSE(parsed(a.body)["ok"].GetBool());
    EXPECT_EQ(audit_of("settings_ai_test"), "200 no answer");
}

TEST_F(SettingsService, ConfirmationsLogLevelMailTextsAndTheTestMail) {
    EXPECT_EQ(post("settings_confirm", R"({"id":"3","value":false})").status, 200);
    EXPECT_EQ(audit_of("settings_confirm"), "200 3 off");
    EXPECT_FALSE(settings()["confirmations"]["rows"][3]["value"].GetBool()) << "\"3\" is 3";
    // The six confirmations have the ids 0 to 5, so 6 is the first that does not exist.
    EXPECT_EQ(post("settings_confirm", R"({"id":6,"value":false})").status, 404);
    EXPECT_EQ(post("settings_confirm", R"({"id":"all","value":false})").status, 200);
    auto s = settings();
    for (const auto& r : s["confirmations"]["rows"].GetArray()) EXPECT_FALSE(r["value"].GetBool());
    // A request without a value switches on, so an incomplete one cannot silence the questions.
    EXPECT_EQ(post("settings_confirm", R"({"id":"all"})").status, 200);
    EXPECT_EQ(audit_of("settings_confirm"), "200 all on");
    s = settings();
    for (const auto& r : s["confirmations"]["rows"].GetArray()) EXPECT_TRUE(r["value"].GetBool());

    // There are seven level names, so 0 to 6 are valid and 7 is one too many. The last post leaves
    // level 3 and not 6 for the tests after this one.
    EXPECT_EQ(post("settings_log_level", R"({"value":7})").status, 400);
    EXPECT_EQ(post("settings_log_level", R"({"value":6})").status, 200);
    EXPECT_EQ(settings()["log_level"]["value"].GetInt(), 6);
    EXPECT_EQ(post("settings_log_level", R"({"value":3})").status, 200);

    auto a = post("settings_mail_texts_save",
                  R"({"items":[1,{"kind":0,"lang":0,"subject":"Your key {token}","body":"Hello {name}: {token}"}]})");
    EXPECT_EQ(a.status, 200) << a.body;
    // The bare 1 in the list is no object and is skipped without being counted, hence one text and
    // not two.
    EXPECT_EQ(audit_of("settings_mail_texts_save"), "200 1 text(s)");
    EXPECT_EQ(std::string(page("settings_mail_texts")["items"][0]["subject"].GetString()), "Your key {token}");
    EXPECT_EQ(post("settings_mail_texts_save", R"({"items":{}})").status, 400);
    // A kind or language the page does not know is ignored and counted; nothing failed, so the answer is 200.
    a = post("settings_mail_texts_save", R"({"items":[{"kind":5,"lang":0},{"kind":0,"lang":12,"subject":"x"}]})");
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(audit_of("settings_mail_texts_save"), "200 2 text(s)");
    EXPECT_EQ(std::string(page("settings_mail_texts")["items"][0]["subject"].GetString()), "Your key {token}");

    // Two different refusals: without a recipient the request itself is bad, 400; with one it is
    // the missing server that stands in the way, 409.
    EXPECT_EQ(post("settings_mail_test", "{}").status, 400);
    a = post("settings_mail_test", R"({"to":"ops@example.com"})");
    EXPECT_EQ(a.status, 409) << "no SMTP server set";
    EXPECT_NE(a.body.find("no SMTP server set"), std::string::npos) << a.body;
    EXPECT_EQ(audit_of("settings_mail_test"), "409 ops@example.com");
}

TEST_F(SettingsService, PortsSwitchWithTheirStateAndTheControlPageShowsThem) {
    // Switching a port on or off reports the state it ended in; changing a port number, as in the
    // next post, does not.
    auto a = post("settings_set", R"({"key":"remote_on","value":false})");
    EXPECT_TRUE(parsed(a.body).HasMember("port_state")) << a.body;
    a = post("settings_set", R"({"key":"copy_port","value":)" + std::to_string(vlx_test::free_loopback_port()) + "}");
    EXPECT_FALSE(parsed(a.body).HasMember("port_state")) << a.body;

    a = post("control_port", R"({"which":1,"on":true})");
    EXPECT_EQ(a.status, 200);
    // Compared as whole bodies: 1 is open, 0 is switched off and -1, further down, is wanted but
    // could not be opened. "which" is also the index in the control page's ports, so 1 is the API
    // port in both.
    EXPECT_EQ(a.body, R"({"state":1})");
    EXPECT_EQ(audit_of("control_port"), "200 api on");
    auto c = page("control");
    ASSERT_EQ(c["ports"].Size(), 3u);
    EXPECT_TRUE(c["ports"][1]["enabled"].GetBool());
    EXPECT_EQ(std::string(c["ports"][1]["tone"].GetString()), "good");
    EXPECT_EQ(post("control_port", R"({"which":1,"on":false})").body, R"({"state":0})");
    {
        const int other = vlx_test::free_loopback_port();
        busy_port taken(other);
        // Without the listener the port would be free and the switch would succeed, so the checks
        // below would say nothing about a taken port.
        ASSERT_GE(taken.fd, 0);
        ASSERT_EQ(post("settings_set", R"({"key":"api_port","value":)" + std::to_string(other) + "}").status, 200);
        EXPECT_EQ(post("control_port", R"({"which":1,"on":true})").body, R"({"state":-1})");
        EXPECT_EQ(std::string(page("control")["ports"][1]["tone"].GetString()), "bad");
    }
    // The port is switched off again, as it was still wanted on after the failed opening. which
    // runs from 0 to 2, so 3 is a 404.
    EXPECT_EQ(post("control_port", R"({"which":1,"on":false})").status, 200);
    EXPECT_EQ(post("control_port", R"({"which":3,"on":true})").status, 404);

    c = page("control");
    EXPECT_TRUE(c["why"].IsArray());
    EXPECT_TRUE(c["why_since_ms"].IsInt64());
    ASSERT_TRUE(c["data_folder"].IsObject()) << "the start-up cleanup named the folder";
    EXPECT_GT(c["data_folder"]["used"].GetInt64(), 0);
    EXPECT_EQ(c["data_folder"]["budget_mb"].GetInt(), 0);
    EXPECT_EQ(c["errors"].GetInt(), 0);
}

TEST_F(SettingsService, TheClosePasswordSwitchAsksForThePasswordBothWays) {
    // A missing password is answered like a wrong one, and the switch stays as it was.
    auto a = post("settings_close_password", R"({"value":false})");
    EXPECT_EQ(a.status, 403);
    EXPECT_NE(a.body.find("the password is wrong"), std::string::npos);
    EXPECT_TRUE(settings()["confirmations"]["close_password"]["value"].GetBool()) << "unchanged";

    a = post("settings_close_password", R"({"value":false,"password":")" + password() + "\"}");
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(audit_of("settings_close_password"), "200 off");
    EXPECT_FALSE(settings()["confirmations"]["close_password"]["value"].GetBool());
    // Switching back on needs the password too, although it makes the rules stricter. The last
    // post ends the test with the switch on, as it was at the start.
    EXPECT_EQ(post("settings_close_password", R"({"value":true})").status, 403);
    a = post("settings_close_password", R"({"password":")" + password() + "\"}");
    EXPECT_EQ(a.status, 200);
    EXPECT_TRUE(settings()["confirmations"]["close_password"]["value"].GetBool()) << "no value: on";
}

}  // namespace

}  // namespace web_settings_service_test
