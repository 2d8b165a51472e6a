// The view dispatcher and its own pages and actions over the real registry of sources (a simulated EA on the
// bridge's copy port), a global state over a real config.zorbdb and the real routing records.
#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "service/web_pages.h"
#include "service/web_shell_languages.h"
#include "service/web_views.h"
#include "src/config/_config_json.h"
#include "src/routing/loadtest/loadtest.h"
#include "src/routing/records/ignored.h"
#include "src/session/app.h"
#include "src/session/shell_ops.h"
#include "src/session/wall_clock.h"
#include "tests/src/bridgeservercomm/bridge_fixture.h"
#include "tests/support/json_text.h"

namespace web_views_test {

namespace {

using namespace std::chrono_literals;
namespace views = web::views;

using vlx_test::parsed;

// ---- dispatch order, over a list of test areas ----

bool first_get(const std::string& name, const views::query&, web::json::writer& w) {
    // "journal" is claimed here although the dispatcher answers it itself, so the tests can see
    // that this area is never asked.
    if (name == "both" || name == "journal") {
        w.StartObject();
        w.Key("first");
        w.Bool(true);
        w.EndObject();
        return true;
    }
    if (name == "declined") {  // writes, then declines: nothing of it may reach the next area
        w.StartObject();
        // This leaves an open object and a key without a value. If any of it reached the answer,
        // the next area's output would be spoiled.
        w.Key("junk");
        return false;
    }
    return false;
}
// It also answers "both", so the result shows which area was asked first, and "declined", so there
// is someone to take over.
bool second_get(const std::string& name, const views::query&, web::json::writer& w) {
    if (name != "both" && name != "declined") return false;
    w.StartObject();
    w.Key("second");
    w.Bool(true);
    w.EndObject();
    return true;
}
// The return value steers the search: -1 passes the action on to the next area, and zero or more
// ends it with that status.
int first_act(const std::string& name, const rapidjson::Value& body, std::string& out, std::string& note) {
    if (name == "failing") {
        out = "{\"error\":\"first\"}";
        return 500;  // a failure still ends the search
    }
    if (name == "object" && body.IsObject()) {
        // The member count makes the parsed body visible in the answer, so a test can tell an
        // empty object from one with a member.
        out = "{\"members\":" + std::to_string(body.MemberCount()) + "}";
        note = "first";
        return 0;
    }
    if (name == "clear_errors" || name == "estop") {
        out = "{\"area\":true}";
        return 200;
    }
    return -1;
}
// The output is filled in before the name is looked at, so even a declined action leaves text
// behind that the dispatcher must replace. "failing" would get 201 here, which shows up if the
// search goes on after the first area's 500.
int second_act(const std::string& name, const rapidjson::Value&, std::string& out, std::string&) {
    out = "{\"second\":true}";
    return name == "failing" || name == "passed_on" ? 201 : -1;
}
bool second_password(const std::string& name) { return name == "guarded"; }
bool second_file(const std::string& name, const views::query& q, views::file_answer& a) {
    // The name is checked before the query is read, because at() throws when the viewer key is
    // missing.
    if (name != "report.csv") return false;
    a.body = "viewer=" + q.at(views::kViewerKey);
    a.content_type = "text/csv";
    return true;
}

// The list ends at the row without a name. "empty" has a name but no handlers, so the dispatcher
// must test each pointer before calling it.
const views::area k_test_areas[] = {
    {"first", first_get, first_act, nullptr, nullptr},
    {"empty"},
    {"second", second_get, second_act, second_password, second_file},
    {},
};

// The fixture's global state and configuration as the session's.
struct views_fixture : vlx_test::bridge_fixture {
    vlx_app app;

    void SetUp() override {
        bridge_fixture::SetUp();
        // The fixture keeps ownership of the state. The empty deleter lets the app hold a shared
        // pointer to it without destroying it a second time.
        app.global_state = std::shared_ptr<zorb_globals>(state.get(), [](zorb_globals*) {});
        app.config = handler;
    }
    void TearDown() override {
        // The list of areas is not part of the fixture, so a test's own list would otherwise stay
        // in force for the next test.
        views::use_areas(nullptr);
        // The app's pointer does not keep the state alive, so it is dropped before the base class
        // tears down what it points to.
        app.global_state.reset();
        app.config.reset();
        bridge_fixture::TearDown();
    }
    // A page that nobody answers fails the test but still returns, normally with empty text, so
    // the caller's own checks run as well.
    std::string page(const std::string& name, const views::query& q = {}) {
        std::string out;
        EXPECT_TRUE(views::get(name, q, out)) << name;
        return out;
    }
    void add_target(int id, int kind, bool on, const std::string& master = "U1", int port = 7496,
                    const std::string& label = "T") {
        auto t = std::make_shared<zorbex_target>();
        t->target_id = id;
        t->kind = kind;
        t->enabled = on;
        t->master_account = gtstring<char>(master);
        t->port = port;
        t->label = gtstring<char>(label);
        // The target is filled in completely before it enters the list, and the list is changed
        // only inside the function handed to the state.
        state->change_targets([&](std::vector<std::shared_ptr<zorbex_target>>& list) { list.push_back(t); });
    }
    // This only builds the record; nothing is stored until save_route. Fields not set here keep
    // their defaults, among them the multiplier that a later test expects to be 1.
    zorbex_route connector(long long source, int target, bool on) {
        zorbex_route r;
        r.source_uid = source;
        r.target_id = target;
        r.enabled = on;
        return r;
    }
};

TEST_F(views_fixture, PagesGoToTheFirstAreaThatAnswersAndBuiltInsNeverReachAnArea) {
    views::use_areas(k_test_areas);
    EXPECT_EQ(page("both"), "{\"first\":true}");
    EXPECT_EQ(page("declined"), "{\"second\":true}");
    EXPECT_EQ(page("journal"), "[]") << "the journal is the dispatcher's own";
    // The text is filled beforehand to show that an unanswered page leaves the caller's string
    // alone.
    std::string out = "kept";
    EXPECT_FALSE(views::get("nobody", {}, out));
    EXPECT_EQ(out, "kept");

    views::file_answer a;
    // Only the second area has a file handler, so the search has to pass two areas with a null
    // pointer to reach it.
    EXPECT_TRUE(views::file("report.csv", {{views::kViewerKey, "1"}}, a));
    EXPECT_EQ(a.body, "viewer=1");
    EXPECT_FALSE(views::file("other.csv", {}, a));
}

TEST_F(views_fixture, ActionsParseTheirBodyAndTheFirstStatusOfZeroOrMoreWins) {
    views::use_areas(k_test_areas);
    std::string out, note;
    // An empty body counts as an empty object, hence zero members and no 400.
    EXPECT_EQ(views::act("object", "", out, note), 0);
    EXPECT_EQ(out, "{\"members\":0}");
    EXPECT_EQ(note, "first");
    // Valid JSON of another type and text that does not parse get the same answer, and no area
    // sees either.
    for (const char* bad : {"[]", "1", "null", "{", "\"text\""}) {
        EXPECT_EQ(views::act("object", bad, out, note), 400) << bad;
        EXPECT_EQ(out, "{\"error\":\"the request is not a JSON object\"}");
    }
    // A body nested a million deep (a large upload's size) is read without recursion: refused, or taken when it is
    // an object, instead of overflowing the stack.
    constexpr size_t k_deep = 1'000'000;
    // These brackets are never closed, so this one is refused. The next body has the same depth
    // inside an object, and its single member "x" gives a count of 1.
    EXPECT_EQ(views::act("object", std::string(k_deep, '['), out, note), 400);
    EXPECT_EQ(views::act("object", "{\"x\":" + std::string(k_deep, '[') + std::string(k_deep, ']') + "}", out, note),
              0);
    EXPECT_EQ(out, "{\"members\":1}");
    EXPECT_EQ(views::act("failing", "{}", out, note), 500);
    EXPECT_EQ(out, "{\"error\":\"first\"}");
    // The first area returns -1 for this name, so the answer is the second area's.
    EXPECT_EQ(views::act("passed_on", "{}", out, note), 201);
    EXPECT_EQ(views::act("clear_errors", "{\"x\":[1]}", out, note), 200);
    EXPECT_EQ(out, "{\"ok\":true}") << "the built-in answers, not the area";
    // The second area has written its own text by the time it declines, yet only the dispatcher's
    // error may be left.
    EXPECT_EQ(views::act("nothing", "{}", out, note), 404);
    EXPECT_EQ(out, "{\"error\":\"unknown action\"}");
}

TEST_F(views_fixture, PasswordsLanguagesAndTheAreaOrder) {
    EXPECT_TRUE(views::needs_password("estop")) << "missing switch: asked";
    // The switch has three cases: absent asks for the password, 0 does not, and 1 asks again.
    handler->local()->set_int("/Web/password_for_closes", 0, true);
    EXPECT_FALSE(views::needs_password("estop"));
    handler->local()->set_int("/Web/password_for_closes", 1, true);
    EXPECT_TRUE(views::needs_password("estop"));
    for (const char* name : {"users", "users_role", "web_session", "users_delete"})
        EXPECT_TRUE(views::needs_password(name)) << name;
    // The switch is still at 1 here, so it does not extend to switching a connector.
    EXPECT_FALSE(views::needs_password("route_enable"));
    views::use_areas(k_test_areas);
    EXPECT_TRUE(views::needs_password("guarded"));

    const char* order[] = {"setup",   "mapping", "settings", "trading",   "diagnosis",
                           "clients", "reports", "shell",    "components"};
    // The full list is returned although the test's own list is in use. Its order matters because
    // the first area that answers a name wins, and it ends with a row whose name is null.
    const views::area* list = views::all_areas();
    for (int i = 0; i < 9; ++i) EXPECT_STREQ(list[i].name, order[i]);
    EXPECT_EQ(list[9].name, nullptr);

    // An unknown code falls back to English, while an empty one means the language currently in
    // use.
    EXPECT_EQ(views::lang_of({{"lang", "de"}}), i18n::de);
    EXPECT_EQ(views::lang_of({{"lang", "xx"}}), i18n::en);
    EXPECT_EQ(views::lang_of({{"lang", ""}}), i18n::current());
}

TEST_F(views_fixture, TheStatusLineColoursItsCountsAndTheInfoPageItsLanguages) {
    // The page is fetched anew on each call, so the same lambda shows the state before and after
    // every change.
    const auto states = [&] {
        const auto d = parsed(page("shell_status"));
        std::map<std::string, std::string> out;
        for (const auto& item : d["items"].GetArray()) out[item["id"].GetString()] = item["state"].GetString();
        return out;
    };
    auto s = states();
    EXPECT_EQ(s["sources"], "plain");
    EXPECT_EQ(s["today"], "plain");
    EXPECT_EQ(s["errors"], "good");

    // The source is stored with this terminal's token. It counts as bad while nothing is connected
    // (0 of 1), good at 1 of 1 and warn at 1 of 2.
    sim_ea::terminal ea(vlx_test::mt5_terminal("8501"));
    const auto live = stored_mt("Sim Broker Ltd", "8501", 5, ea.token());
    EXPECT_EQ(states()["sources"], "bad");
    ASSERT_TRUE(ea.connect(url()));
    ASSERT_TRUE(ea.send_register());
    // Registration is handled in the background after the message is sent, so the test waits for
    // the source to run before reading the page.
    ASSERT_TRUE(vlx_test::eventually([&] { return live->running(); }, 10s));
    EXPECT_EQ(states()["sources"], "good");
    // This terminal is a temporary that only supplies a token and never connects, so the second
    // source stays offline.
    stored_mt("Sim Broker Ltd", "8502", 5, sim_ea::terminal(vlx_test::mt5_terminal("8502")).token());
    EXPECT_EQ(states()["sources"], "warn");
    const auto text = parsed(page("shell_status"));
    EXPECT_STREQ(text["items"][0]["text"].GetString(), "Sources 1/2");

    auto info = parsed(page("shell_info"));
    // An absent setting is reported as empty, an unknown one as "en" and a known one as itself.
    EXPECT_STREQ(info["configured_language"].GetString(), "");
    ASSERT_EQ(info["languages"].Size(), 10u);
    EXPECT_STREQ(info["languages"][8]["code"].GetString(), "zh-Hans");
    EXPECT_EQ(info["environment"].Size(), 9u);
    handler->local()->set_str("/general/language", "xx", true);
    info = parsed(page("shell_info"));
    EXPECT_STREQ(info["configured_language"].GetString(), "en");
    handler->local()->set_str("/general/language", "fr", true);
    EXPECT_STREQ(parsed(page("shell_info"))["configured_language"].GetString(), "fr");
}

TEST(views_shell, EveryFlagIsAnSvgDrawingOfThirtyByTwenty) {
    for (const auto& row : web::views::languages()) {
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(row.flag)) << row.code;
        const pugi::xml_node svg = doc.document_element();
        EXPECT_STREQ(svg.name(), "svg") << row.code;
        EXPECT_STREQ(svg.attribute("viewBox").value(), "0 0 30 20") << row.code;
        // An svg element without children would parse and have the right size but draw nothing.
        EXPECT_TRUE(svg.first_child()) << row.code;
    }
    EXPECT_STREQ(web::views::language_code(0), "en");
    EXPECT_STREQ(web::views::language_code(12), "en");
}

TEST(views_shell, TheCatalogueSkipsTextsWithAContext) {
    std::string out;
    ASSERT_TRUE(views::get("shell_catalog", {{"lang", "de"}}, out));
    const auto d = parsed(out);
    EXPECT_STREQ(d["lang"].GetString(), "de");
    size_t plain = 0;
    // The character \x04 separates a context from its text, as in gettext catalogues. The
    // comparison adds 1 for each source text without it, giving the number of entries the page
    // should hold.
    for (const auto& [source, translation] : i18n::entries(i18n::de)) plain += source.find('\x04') == std::string::npos;
    EXPECT_EQ(d["entries"].MemberCount(), plain);
    // Without this, an empty catalogue would satisfy the comparison above with zero on both sides.
    EXPECT_GT(plain, 0u);
    for (const auto& m : d["entries"].GetObject())
        EXPECT_EQ(std::string(m.name.GetString()).find('\x04'), std::string::npos);
}

TEST_F(views_fixture, SwitchActionsAnswerTheirStatusesAndCarryTheirNotes) {
    const long long big = 0x7000000000000001LL;  // above 2^53: only its decimal text keeps it
    add_target(1, zorbex_target::ib_login, true);
    ASSERT_TRUE(state->save_route(connector(big, 1, true)));
    std::string out, note;
    // "on" is missing, which counts as off: the connector was enabled and ends up disabled. The id
    // is sent as text so that all its digits survive.
    EXPECT_EQ(views::act("route_enable", "{\"source\":\"" + std::to_string(big) + "\",\"target\":1}", out, note), 200);
    EXPECT_EQ(note, std::to_string(big) + "->1 off");
    EXPECT_FALSE(state->route(big, 1)->enabled);
    // As doubles, big and big + 1 would be the same number, and the existing connector would be
    // found. The 404 shows that the id is compared exactly.
    EXPECT_EQ(views::act("route_enable", "{\"source\":\"" + std::to_string(big + 1) + "\",\"target\":1,\"on\":true}",
                         out, note),
              404);
    EXPECT_EQ(out, "{\"error\":\"there is no such connector\"}");
    {
        // A connector whose new state cannot be stored is no missing connector.
        const auto kept = handler->local()->dbshd();
        const auto db = config->doc->db;
        // With the database taken away the connector is still found but cannot be written, so the
        // answer is 500 instead of 404. It is put back straight after the call because the rest of
        // the test needs it.
        config->doc->db.reset();
        EXPECT_EQ(views::act("route_enable", "{\"source\":\"" + std::to_string(big) + "\",\"target\":1,\"on\":true}",
                             out, note),
                  500);
        config->doc->db = db;
        EXPECT_EQ(out, "{\"error\":\"the connector could not be saved\"}");
    }

    // The note is emptied so that the text checked below must come from this call, which sets it
    // even though the source does not exist.
    note.clear();
    EXPECT_EQ(views::act("source_active", "{\"source\":12345,\"on\":true}", out, note), 404);
    EXPECT_EQ(out, "{\"error\":\"there is no such source\"}");
    EXPECT_EQ(note, "12345 on");
    const auto source =
        stored_mt("Sim Broker Ltd", "8503", 5, sim_ea::terminal(vlx_test::mt5_terminal("8503")).token());
    const std::string key = std::to_string(source->mtinstance_hash_signed());
    EXPECT_EQ(views::act("source_active", "{\"source\":\"" + key + "\"}", out, note), 200);
    EXPECT_FALSE(source->active());
    EXPECT_EQ(note, key + " off");

    // Without the IB facade no target can be switched: the operation's "no such target".
    EXPECT_EQ(views::act("target_active", "{}", out, note), 404);
    // A body without a target is read as target 0, and without "on" as switching off.
    EXPECT_EQ(note, "0 off");

    // The one connector was switched off earlier and the failed save did not turn it on again, so
    // there is nothing left to disable.
    EXPECT_EQ(views::act("estop", "", out, note), 200);
    const auto counts = parsed(out);
    EXPECT_EQ(counts["routes_disabled"].GetInt(), 0);
    EXPECT_EQ(counts["positions_left"].GetInt(), 0);
    EXPECT_EQ(counts["orders_left"].GetInt(), 0);
    EXPECT_EQ(note, "routes_disabled=0 route_failures=0 targets_failed=0 positions_left=0 orders_left=0");
}

TEST_F(views_fixture, StatePagesCarryEveryTextAndIdExactly) {
    // The quotes, the backslash and the line break would each damage the JSON if written
    // unescaped. The label must come back unchanged, tag included.
    const std::string nasty = "a \"quoted\" back\\slash <script>\nline";
    std::vector<std::shared_ptr<zorb_metatrader>> sources;
    for (const char* account : {"8601", "8602"})
        sources.push_back(
            stored_mt("Sim Broker Ltd", account, 5, sim_ea::terminal(vlx_test::mt5_terminal(account)).token()));
    sources[0]->set_label(gtstring<char>(nasty));
    add_target(1, zorbex_target::ib_login, true, "U1", 7497, nasty);
    add_target(2, zorbex_target::mt_target, false, "5001");
    add_target(3, zorbex_target::client_group, true, "");
    const long long k0 = sources[0]->mtinstance_hash_signed(), k1 = sources[1]->mtinstance_hash_signed();
    // Of the six pairs of two sources and three targets only these two get a connector: an enabled
    // one to a target that is off, and a disabled one to a target that is on.
    ASSERT_TRUE(state->save_route(connector(k0, 2, true)));
    ASSERT_TRUE(state->save_route(connector(k1, 1, false)));

    // The results are dropped because only one thing is asked of these pages here: that they parse
    // while the awkward labels are in place.
    for (const char* name : {"sources", "targets", "routing", "overview", "errors", "orders", "about", "journal",
                             "estop_preview", "shell_status", "shell_info", "shell_catalog"})
        parsed(page(name));

    const auto src = parsed(page("sources"));
    ASSERT_EQ(src.Size(), 2u);
    // The registry's order: by hash, not by creation.
    const rapidjson::SizeType first = src[0]["id"].GetString() == std::to_string(k0) ? 0 : 1;
    // first is the position of sources[0] in the page, 0 or 1, so 1 - first is the position of the
    // other.
    EXPECT_EQ(src[first]["id"].GetString(), std::to_string(k0));
    EXPECT_EQ(src[1 - first]["id"].GetString(), std::to_string(k1));
    EXPECT_EQ(src[first]["label"].GetString(), nasty);
    EXPECT_STREQ(src[first]["kind"].GetString(), "MT5");
    EXPECT_STREQ(src[first]["state"].GetString(), "active");
    const std::string in_order[] = {src[0]["id"].GetString(), src[1]["id"].GetString()};

    const auto targets = parsed(page("targets"));
    ASSERT_EQ(targets.Size(), 3u);
    EXPECT_EQ(targets[0]["label"].GetString(), nasty);
    // Target 1 is enabled but has nothing to connect through, whereas target 2 is switched off,
    // and the page must tell the two apart.
    EXPECT_STREQ(targets[0]["connection"].GetString(), "Disconnected") << "no facade";
    EXPECT_STREQ(targets[1]["connection"].GetString(), "Off");
    EXPECT_STREQ(targets[1]["kind"].GetString(), "MetaTrader");
    EXPECT_STREQ(targets[2]["kind"].GetString(), "Client Mode");

    const auto routing = parsed(page("routing"));
    const auto& tiles = routing["tiles"];
    ASSERT_EQ(tiles.Size(), 6u);
    // Tiles run target by target with both sources inside each, so tile i belongs to source i % 2.
    // Tile 3, for example, is target 2 with the second source.
    const int targets_in_order[] = {1, 1, 2, 2, 3, 3};
    std::map<std::pair<int, std::string>, rapidjson::SizeType> at;
    for (rapidjson::SizeType i = 0; i < 6; ++i) {
        EXPECT_EQ(tiles[i]["target"].GetInt(), targets_in_order[i]);
        EXPECT_EQ(tiles[i]["source"].GetString(), in_order[i % 2]);
        at[{tiles[i]["target"].GetInt(), tiles[i]["source"].GetString()}] = i;
    }
    // A pair without a connector still gets its tile, so the grid stays complete, but it has no
    // "enabled" member.
    const auto& none = tiles[at[{1, std::to_string(k0)}]];
    EXPECT_FALSE(none["exists"].GetBool());
    EXPECT_FALSE(none.HasMember("enabled"));
    EXPECT_STREQ(none["state"].GetString(), "none");
    const auto& disabled = tiles[at[{1, std::to_string(k1)}]];
    EXPECT_STREQ(disabled["state"].GetString(), "off");
    EXPECT_STREQ(disabled["marker"].GetString(), "CONNECTOR DISABLED");
    // The state speaks of the connector alone, which is on. The marker adds that neither end is
    // available: the source never connected and target 2 is off.
    const auto& offline = tiles[at[{2, std::to_string(k0)}]];
    EXPECT_STREQ(offline["state"].GetString(), "on");
    EXPECT_STREQ(offline["marker"].GetString(), "BOTH ENDS OFFLINE");
    EXPECT_EQ(offline["multiplier"].GetDouble(), 1.0);

    const auto preview = parsed(page("estop_preview"));
    // The one route is k0 to target 2. The two targets are 1 and 3, as target 2 is not enabled.
    EXPECT_EQ(preview["routes_on"].GetInt(), 1);
    EXPECT_EQ(preview["targets"].GetInt(), 2);
    const auto about = parsed(page("about"));
    EXPECT_STREQ(about["product"].GetString(), "Vantolux");
}

TEST(views_pages, TheRowLimitOfOrdersAndJournal) {
    // The value is held between 1 and 2000, and text that is no number ends up at 1 like a zero or
    // a negative. Only a missing parameter gives the default of 300.
    const std::pair<const char*, int> cases[] = {{"0", 1}, {"1", 1}, {"x", 1}, {"5000", 2000}, {"2", 2}, {"-7", 1}};
    for (const auto& [text, limit] : cases) EXPECT_EQ(views::pages::row_limit({{"max", text}}), limit) << text;
    EXPECT_EQ(views::pages::row_limit({}), 300);
}

struct overview_fixture : views_fixture {
    std::filesystem::path records;
    void SetUp() override {
        views_fixture::SetUp();
        ASSERT_TRUE(routing::ignored_open((dir / "ignored.db").string()));
        routing::loadtest_reset();
    }
    void TearDown() override {
        // The clock, the open file and the load test figures are shared by the whole process, so
        // all of them are put back before the base fixture goes.
        core::set_wall_clock(nullptr);
        routing::ignored_close();
        routing::loadtest_reset();
        views_fixture::TearDown();
    }
};

// The replacement clock captures nothing and reads this variable, so a test moves time by
// assigning to it.
int64_t g_now = 0;

TEST_F(overview_fixture, TheChartCountsFourHoursAndTheLatencyFigures) {
    // One order is sent out under the number 55 and answered under the same number, which gives
    // each of the two latency figures exactly one sample.
    routing::loadtest_wire_out(routing::loadtest_submit(1), 55);
    routing::loadtest_reply(55);
    ASSERT_TRUE(routing::ignore_note(99, "S", 1, "EURUSD", routing::no_route, 0, ""));
    std::vector<routing::ignored_row> rows;
    routing::ignored_all(rows);
    ASSERT_EQ(rows.size(), 1u);
    // The event's time was stamped when it was noted. Reading it back gives the exact value from
    // which the test works out its moments, before the clock is replaced.
    const int64_t first = rows[0].first_ms;

    core::set_wall_clock([] { return g_now; });
    const auto chart_of = [&](int64_t now) {
        g_now = now;
        std::string out;
        EXPECT_TRUE(views::get("overview", {}, out));
        return parsed(out);
    };
    // The event in the first bucket: now 47 buckets after the bucket that holds it.
    auto d = chart_of(first + 47 * 300000);
    // The window is 48 buckets of 300000 ms, which makes four hours. With now 47 buckets after the
    // event, the oldest bucket is the one that holds it.
    EXPECT_EQ(d["copier_time_us"]["n"].GetInt(), 1);
    EXPECT_EQ(d["round_trip_us"]["n"].GetInt(), 1);
    const int64_t from = d["chart"]["from_ms"].GetInt64();
    EXPECT_LE(from, first);
    EXPECT_GT(from + 300000, first);
    ASSERT_EQ(d["chart"]["not_copied"].Size(), 48u);
    EXPECT_EQ(d["chart"]["not_copied"][0].GetInt(), 1);
    // The event lies almost four hours before now, so it may fall on the previous day, depending
    // on when the test runs.
    EXPECT_EQ(d["today"]["not_copied"].GetInt(), first >= core::local_midnight_ms(g_now) ? 1 : 0);
    // One bucket later it has left the window.
    d = chart_of(first + 48 * 300000);
    // The sum covers all buckets, so the event cannot have just moved into another one.
    int64_t total = 0;
    for (const auto& n : d["chart"]["not_copied"].GetArray()) total += n.GetInt64();
    EXPECT_EQ(total, 0);
    // Buckets start at whole multiples of five minutes and not at the current moment, so an event
    // keeps its bucket while time passes within it.
    EXPECT_EQ(d["chart"]["from_ms"].GetInt64() % 300000, 0);
}

TEST(views_pages, TheWeekStartsOnMonday) {
    const char* was = std::getenv("TZ");
    // The value is copied at once, because the setenv below may invalidate the pointer that getenv
    // returned.
    const std::string kept = was ? was : "";
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    const auto local = [](int d, int h) {
        struct tm t {};
        t.tm_year = 2026 - 1900;
        t.tm_mon = 2;  // March 2026: Monday the 23rd, Sunday the 29th (the clocks change)
        t.tm_mday = d;
        t.tm_hour = h;
        // With -1 mktime works out itself whether summer time applies, which is needed because
        // these dates lie on both sides of the change.
        t.tm_isdst = -1;
        return static_cast<int64_t>(mktime(&t)) * 1000;
    };
    EXPECT_EQ(core::local_week_start_ms(local(23, 10)), local(23, 0));
    // Sunday is the last day of its week, not the first. The change takes an hour out of that
    // morning, so only 153 hours separate the two moments, and counting back in whole days of 24
    // hours would miss midnight.
    EXPECT_EQ(core::local_week_start_ms(local(29, 10)), local(23, 0));
    EXPECT_EQ(core::local_week_start_ms(local(30, 10)), local(30, 0));
    // An unset variable and an empty one are different settings, so the variable is removed if it
    // was not there before. The final tzset makes the library take up the change.
    if (was) setenv("TZ", kept.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

}  // namespace

}  // namespace web_views_test
