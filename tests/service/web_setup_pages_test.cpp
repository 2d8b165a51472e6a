// The setup area's pages through the view dispatcher, over the real registry of sources (a simulated EA on the
// bridge's copy port), a global state over a real config.zorbdb, the mapping store, the routing records, the
// performance filter and the signal feed's publisher store in a temporary folder.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <filesystem>
#include <string>

#include "service/web_json.h"
#include "service/web_views.h"
#include "src/mapping/mapping_db.h"
#include "src/routing/perf/perf_filter.h"
#include "src/routing/records/ignored.h"
#include "src/routing/signal_feed/publisher/signal_output.h"
#include "src/session/setup_marks.h"
#include "tests/src/bridgeservercomm/bridge_fixture.h"
#include "tests/src/session/setup_fixture.h"
#include "tests/support/json_text.h"

namespace web_setup_pages_test {

namespace {

using namespace std::chrono_literals;
namespace views = web::views;

using vlx_test::parsed;

// Each test gets the bridge with a session and a mapping store of its own in the temporary folder.
// The base is set up first and taken down last, because the store's file lies in the folder the
// base provides.
struct setup_pages : vlx_test::with_session_app<vlx_test::bridge_fixture> {
    void SetUp() override {
        with_session_app::SetUp();
        ASSERT_TRUE(mapping::db().open((dir / "mappings.db").string())) << mapping::db().last_error();
    }
    void TearDown() override {
        mapping::db().close();
        with_session_app::TearDown();
    }
    // An unknown page fails the test but still returns, with an empty text as long as the view
    // wrote nothing. Without a query the page is asked for as a browser would open it bare.
    std::string page(const std::string& name, const views::query& q = {}) {
        std::string out;
        EXPECT_TRUE(views::get(name, q, out)) << name;
        return out;
    }
    // Puts the target straight into the state's list, with no connection behind it. The list and
    // the caller share the same object, so a test can still set fields through the result, as the
    // target form's test does.
    std::shared_ptr<zorbex_target> add_target(int id, int kind, bool on, const std::string& master,
                                              const std::string& label = "T") {
        auto t = std::make_shared<zorbex_target>();
        t->target_id = id;
        t->kind = kind;
        t->enabled = on;
        t->master_account = gtstring<char>(master);
        t->host = gtstring<char>("127.0.0.1");
        t->port = 7497;
        t->label = gtstring<char>(label);
        state->change_targets([&](std::vector<std::shared_ptr<zorbex_target>>& list) { list.push_back(t); });
        return t;
    }
    // Stores a connector, which is what makes a cell of the matrix exist. The ASSERT leaves this
    // helper alone and not the calling test, so a failed save shows as a failure while the test
    // goes on.
    void connect(long long source, int target, bool on, double multiplier = 1) {
        zorbex_route r;
        r.source_uid = source;
        r.target_id = target;
        r.enabled = on;
        r.multiplier = multiplier;
        ASSERT_TRUE(state->save_route(r));
    }
    // A stored source with the token of a simulated terminal that is gone again at the end of the
    // statement. Such a source is known but not connected; a test that needs a connected one has
    // to keep the terminal object.
    std::shared_ptr<zorb_metatrader> terminal(const std::string& account, const std::string& label, int version = 5) {
        auto s = stored_mt("Sim Broker Ltd", account, version,
                           sim_ea::terminal(vlx_test::mt5_terminal(account)).token());
        if (s) s->set_label(gtstring<char>(label));
        return s;
    }
    // The signed hash as decimal text, the form in which the pages give out a source's key and
    // take it back in a query.
    static std::string key_of(const std::shared_ptr<zorb_metatrader>& s) {
        return std::to_string(s->mtinstance_hash_signed());
    }
};

TEST_F(setup_pages, AnEmptyMatrixAndTheTargetOrder) {
    // The whole text is compared, so the order of the members counts as well. The one value that
    // differs from run to run, marks_since_ms, is read from its source. With no cells all_on is
    // false.
    EXPECT_EQ(page("setup_matrix"), "{\"sources\":[],\"targets\":[],\"cells\":[],\"all_on\":false,\"marks_since_ms\":" +
                                        std::to_string(core::setup::marks_since_ms()) +
                                        ",\"offer_metatrader\":false}");
    handler->local()->set_bool("/Targets/offer_metatrader", true, true);
    EXPECT_TRUE(parsed(page("setup_matrix"))["offer_metatrader"].GetBool());

    // Added as b and then A, so a list left in its stored order would fail the first check below.
    add_target(1, zorbex_target::ib_login, true, "b");
    add_target(2, zorbex_target::ib_login, true, "A");
    // Joins the names in page order, each followed by a bar, so one comparison covers both order
    // and number.
    const auto names = [&](const views::query& q) {
        const auto d = parsed(page("setup_matrix", q));
        std::string out;
        for (const auto& t : d["targets"].GetArray()) out += std::string(t["name"].GetString()) + "|";
        return out;
    };
    EXPECT_EQ(names({}), "TWS A|TWS b|");
    EXPECT_EQ(names({{"sort", "desc"}}), "TWS b|TWS A|");
    EXPECT_EQ(names({{"sort", "DESC"}}), "TWS A|TWS b|") << "only the exact word turns the order";
    EXPECT_EQ(names({{"sort", ""}}), "TWS A|TWS b|");
}

// One source per source state against an IB target that is on (state 1 without the facade) and a Client Mode group.
// The live tile and the tiles of a connected target need a synchronised TWS: the browser test of the real service.
TEST_F(setup_pages, TilesCellsAndCountersFollowTheColumnsAndRows) {
    // This terminal object stays alive for the test because it really connects. The source below
    // is stored with its token, which is how the registration finds its way to "a live".
    sim_ea::terminal ea(vlx_test::mt5_terminal("7101"));
    const auto live = stored_mt("Sim Broker Ltd", "7101", 5, ea.token());
    ASSERT_TRUE(live);
    live->set_label(gtstring<char>("a live"));
    // The labels start with a to e so that the columns come out in a known order; the tables
    // further down are written in that order.
    const auto idle = terminal("7102", "b idle");
    const auto off = terminal("7103", "c off");
    const auto held = terminal("7104", "d held");
    const auto unrouted = terminal("7105", "e none");
    off->set_active(false);
    ASSERT_TRUE(ea.connect(url()));
    ASSERT_TRUE(ea.send_register());
    // The registration travels over a connection and is handled at its own pace, so the state is
    // polled for up to ten seconds instead of being read once.
    ASSERT_TRUE(vlx_test::eventually([&] { return live->running(); }, 10s));
    const long long held_key = held->mtinstance_hash_signed();
    routing::perf_filter_block(held_key, "test");

    add_target(1, zorbex_target::ib_login, true, "U1");
    add_target(2, zorbex_target::client_group, true, "", "Premium");
    // "e none" is left out on purpose of the table: it is the column without a connector. The
    // group gets two connectors, one on from "b idle" and one off from "d held".
    for (const auto& s : {live, idle, off, held}) connect(s->mtinstance_hash_signed(), 1, true, 2.5);
    connect(idle->mtinstance_hash_signed(), 2, true);
    connect(held->mtinstance_hash_signed(), 2, false);
    ASSERT_TRUE(routing::ignored_open((dir / "ignored.db").string()));
    // One order, number 42, that was not sent to target 2, the group. It must show up in the cell
    // of "b idle" and the group and nowhere else.
    routing::ignore_note(idle->mtinstance_hash_signed(), "b idle", 42, "EURUSD", routing::symbol_unmapped, 2, "");

    // Both pages are fetched first, then the block, the note and the store are undone, and the
    // checks come last. An ASSERT that ends the test early can so leave nothing behind for the
    // next one.
    const auto d = parsed(page("setup_matrix"));
    const auto maintain = parsed(page("setup_maintain", {{"target", "0"}}));
    EXPECT_EQ(maintain["refused"].GetInt(), 0);
    EXPECT_EQ(maintain["sources"].GetInt(), 1) << "only the connected source with a connector";
    EXPECT_NE(std::string(maintain["question"].GetString()), "");
    routing::perf_filter_unblock(held_key, "test");
    routing::ignore_clear(idle->mtinstance_hash_signed(), 42);
    routing::ignored_close();

    const auto& sources = d["sources"];
    ASSERT_EQ(sources.Size(), 5u);
    struct column {
        const char* name;
        const char* state_name;
        bool blocked_by_hand;
        bool running;
    };
    // A source that is not connected is "active", not "connected", and blocked_by_hand is true
    // just for the one blocked above. "c off" and "d held" show that inactive and blocked are
    // separate states.
    const column columns[] = {{"a live", "connected", false, true},
                              {"b idle", "active", false, false},
                              {"c off", "inactive", false, false},
                              {"d held", "blocked", true, false},
                              {"e none", "active", false, false}};
    for (rapidjson::SizeType c = 0; c < 5; ++c) {
        EXPECT_STREQ(sources[c]["name"].GetString(), columns[c].name);
        EXPECT_STREQ(sources[c]["state_name"].GetString(), columns[c].state_name) << columns[c].name;
        EXPECT_EQ(sources[c]["blocked_by_hand"].GetBool(), columns[c].blocked_by_hand) << columns[c].name;
        EXPECT_EQ(sources[c]["running"].GetBool(), columns[c].running) << columns[c].name;
        EXPECT_STREQ(sources[c]["kind"].GetString(), "mt");
        EXPECT_EQ(sources[c]["group"].GetInt(), 0);
    }
    EXPECT_EQ(sources[0]["key"].GetString(), key_of(live));

    const auto& targets = d["targets"];
    ASSERT_EQ(targets.Size(), 2u);
    // The group comes first although it was added second and has the higher id. Its name carries
    // an arrow in front, while the IB target's name is built from its master account.
    EXPECT_STREQ(targets[0]["name"].GetString(), "=> Premium");
    EXPECT_STREQ(targets[0]["kind"].GetString(), "client");
    EXPECT_STREQ(targets[0]["state_name"].GetString(), "active") << "no receiver connected";
    EXPECT_STREQ(targets[1]["name"].GetString(), "TWS U1");
    EXPECT_STREQ(targets[1]["kind"].GetString(), "tws");
    EXPECT_TRUE(targets[1]["enabled"].GetBool());
    EXPECT_EQ(std::string(targets[1]["text"].GetString()), "TWS U1\n127.0.0.1:7497");

    // Target-major: the group's row first, then the IB target's, each in column order.
    const auto& cells = d["cells"];
    // Two targets times five sources: cells exist in the answer for pairs without a connector too.
    ASSERT_EQ(cells.Size(), 10u);
    struct tile {
        const char* state;
        const char* marker;
        const char* brief;
    };
    // Entry i is row i / 5, column i % 5. Entry 3 is "d held" with its connector off: that marker
    // wins over the blocked source. In entry 8 the same source has its connector on, so the block
    // is named and the state stays on. Entry 7 is off through the inactive source, though its
    // connector is enabled. Without a connector the group says "not sent" and the IB target says
    // nothing.
    const tile tiles[] = {
        {"none", "", "not sent"},
        {"on", "BOTH ENDS OFFLINE", "SENT"},
        {"none", "", "not sent"},
        {"off", "CONNECTOR DISABLED", "not sent"},
        {"none", "", "not sent"},
        {"on", "TARGET NOT CONNECTED", "size x2.5    balance ratio: off"},
        {"on", "BOTH ENDS OFFLINE", "size x2.5    balance ratio: off"},
        {"off", "SOURCE INACTIVE", "size x2.5    balance ratio: off"},
        {"on", "SOURCE BLOCKED - no new entries", "size x2.5    balance ratio: off"},
        {"none", "", ""},
    };
    // For i = 6 that is target 1 and source 6 % 5 = 1, "b idle": a connector that is on with both
    // ends offline.
    for (rapidjson::SizeType i = 0; i < 10; ++i) {
        const auto& cell = cells[i];
        EXPECT_EQ(cell["target"].GetInt(), i < 5 ? 2 : 1) << i;
        EXPECT_EQ(cell["source"].GetString(), std::string(sources[i % 5]["key"].GetString())) << i;
        EXPECT_STREQ(cell["state"].GetString(), tiles[i].state) << i;
        EXPECT_STREQ(cell["marker"].GetString(), tiles[i].marker) << i;
        EXPECT_STREQ(cell["brief"].GetString(), tiles[i].brief) << i;
        EXPECT_EQ(cell["group"].GetBool(), i < 5) << i;
        EXPECT_EQ(cell["exists"].GetBool(), std::string(tiles[i].state) != "none") << i;
    }
    EXPECT_STREQ(cells[1]["detail"].GetString(), "SENT") << "a group cell's tooltip is its text";
    EXPECT_NE(std::string(cells[5]["detail"].GetString()).find("size x2.5"), std::string::npos);
    EXPECT_STREQ(cells[9]["detail"].GetString(), "");
    // The not-sent order of "b idle" for the group counts in that one cell.
    for (rapidjson::SizeType i = 0; i < 10; ++i) {
        EXPECT_EQ(cells[i]["warnings"].GetInt(), i == 1 ? 1 : 0) << i;
        EXPECT_EQ(cells[i]["copies"].GetInt(), 0) << i;
        EXPECT_STREQ(cells[i]["copies_text"].GetString(), "") << i;
    }
    // rfind with position 0 finds the text at the very start or not at all, so this checks the
    // beginning and leaves the rest of the message open.
    EXPECT_EQ(std::string(cells[1]["warnings_text"].GetString()).rfind("1 not sent by the copier - last: EURUSD", 0),
              0u)
        << cells[1]["warnings_text"].GetString();
    // True even though the connector from "d held" to the group was saved as off.
    EXPECT_TRUE(d["all_on"].GetBool());
}

TEST_F(setup_pages, AKeyAboveTwoToTheFiftyThirdTravelsAsItsDecimalText) {
    // Source keys are hashes: nearly every one is above 2^53; take the first that is.
    long long key = 0;
    // key starts at 0, so at least one terminal is made. Negative hashes and small ones go round
    // again with the next account number.
    for (int account = 7201; key <= (1LL << 53); ++account)
        key = terminal(std::to_string(account), "Big")->mtinstance_hash_signed();
    add_target(1, zorbex_target::ib_login, true, "U1");
    connect(key, 1, true);
    const std::string text = page("setup_matrix");
    // The quotes are the point: a browser holds numbers as doubles, in which 2^53 + 1 =
    // 9007199254740993 becomes 9007199254740992. As text the key keeps its last digits.
    EXPECT_NE(text.find("\"source\":\"" + std::to_string(key) + "\""), std::string::npos);
    const auto d = parsed(text);
    bool found = false;
    for (const auto& cell : d["cells"].GetArray())
        if (web::json::jint(cell, "source", 0) == key) found = cell["exists"].GetBool();
    EXPECT_TRUE(found) << "read back exactly from the text";
    // The other direction: the key goes in as text through the query and has to come out
    // unchanged.
    EXPECT_EQ(web::json::jint(parsed(page("setup_route", {{"source", std::to_string(key)}, {"target", "1"}})), "source",
                              0),
              key);
}

TEST_F(setup_pages, TheSourceFormShowsAHintOfItsTokenNeverTheToken) {
    // No key at all and a key that belongs to no source get the same answer.
    EXPECT_EQ(page("setup_source"), "{\"error\":\"There is no such source.\"}");
    EXPECT_EQ(page("setup_source", {{"key", "12345"}}), "{\"error\":\"There is no such source.\"}");

    const auto mt = terminal("7301", "Fifty-four", 54);
    const auto d = parsed(page("setup_source", {{"key", key_of(mt)}}));
    EXPECT_EQ(d["key"].GetString(), key_of(mt));
    EXPECT_EQ(d["kind"].GetInt(), 0);
    EXPECT_STREQ(d["kind_name"].GetString(), "MT5");
    EXPECT_STREQ(d["name"].GetString(), "Fifty-four");
    const std::string token = mt->source_token().str();
    // The hint is an ellipsis, here as its three UTF-8 bytes, followed by the last four characters
    // of the token.
    EXPECT_EQ(d["token_hint"].GetString(), "\xE2\x80\xA6" + token.substr(token.size() - 4));
    EXPECT_STREQ(d["ib_host"].GetString(), "127.0.0.1");
    EXPECT_EQ(d["ib_port"].GetInt(), 7496);

    struct hint_case {
        const char* token;
        const char* hint;
    };
    // "SIG-" has just four characters, so a hint of the last four would be the whole token; it
    // shows the ellipsis alone. "SIG-abcd1" shows "bcd1". The literal is split because a hex
    // escape takes in every hex digit that follows, and the b would become part of it.
    const hint_case cases[] = {{"SIG-", "\xE2\x80\xA6"}, {"SIG-abcd1", "\xE2\x80\xA6" "bcd1"}};
    for (const auto& c : cases) {
        mt_instance_record row;
        row.label = "Api " + std::to_string(std::string(c.token).size());
        // The length of the token, 4 or 9, gives the two sources different labels.
        row.source_token = c.token;
        const auto api = registry->create_signal_source(row);
        ASSERT_TRUE(api) << c.token;
        const std::string text = page("setup_source", {{"key", key_of(api)}});
        const auto a = parsed(text);
        EXPECT_STREQ(a["kind_name"].GetString(), "Signal API");
        EXPECT_EQ(a["kind"].GetInt(), 2);
        EXPECT_STREQ(a["token_hint"].GetString(), c.hint) << c.token;
        if (std::string(c.token).size() > 4) {
            EXPECT_EQ(text.find(c.token), std::string::npos) << "the token itself";
        }
        EXPECT_STREQ(a["pos_magic"].GetString(), "");
    }

    mt_instance_record row;
    row.label = "Login";
    row.ib_host = "10.0.0.9";
    row.ib_port = 4001;
    row.ib_client_id = 3;
    row.ib_account = "U77";
    const auto ib = registry->create_ibkr_source(row);
    ASSERT_TRUE(ib);
    const auto b = parsed(page("setup_source", {{"key", key_of(ib)}}));
    EXPECT_STREQ(b["kind_name"].GetString(), "TWS/Gateway");
    // An empty hint, without even the ellipsis, tells a source that has no token from one whose
    // token is too short to show.
    EXPECT_STREQ(b["token_hint"].GetString(), "") << "no token";
    EXPECT_STREQ(b["ib_host"].GetString(), "10.0.0.9");
    EXPECT_EQ(b["ib_port"].GetInt(), 4001);
    EXPECT_EQ(b["ib_client_id"].GetInt(), 3);
    EXPECT_STREQ(b["ib_account"].GetString(), "U77");
}

TEST_F(setup_pages, TheTargetFormNewStoredOrMissing) {
    // Without an id the page gives the form for a new target, filled with its defaults. A negative
    // id counts as none, while a positive one that does not exist is an error.
    EXPECT_EQ(page("setup_target"),
              "{\"id\":0,\"kind\":0,\"token_hint\":\"\",\"group_name\":\"\",\"master\":\"\",\"host\":\"127.0.0.1\","
              "\"port\":7497,\"active\":false,\"ap_enabled\":false,\"ap_pct\":10.0,\"ap_trail\":false,\"ap_ref\":\"\","
              "\"ap_baseline\":0.0,\"nlv\":0.0,\"flatten_on_flat\":-1,\"list_mode\":0,\"symbols\":\"\","
              "\"managed_accounts\":\"\",\"offer_metatrader\":false}");
    EXPECT_EQ(page("setup_target", {{"id", "-3"}}), page("setup_target"));
    EXPECT_EQ(page("setup_target", {{"id", "9"}}), "{\"error\":\"There is no such target.\"}");

    const auto t = add_target(4, zorbex_target::ib_login, true, "U4", "Main <b>");
    // Set through the shared object after the target was added; the page has to show these values.
    // The label with its tag must come back as it was entered, without any escaping.
    t->flatten_on_flat = 1;
    t->symbol_list = gtstring<char>("AAPL,MSFT");
    const auto d = parsed(page("setup_target", {{"id", "4"}}));
    EXPECT_EQ(d["id"].GetInt(), 4);
    EXPECT_STREQ(d["group_name"].GetString(), "Main <b>");
    EXPECT_STREQ(d["master"].GetString(), "U4");
    EXPECT_TRUE(d["active"].GetBool());
    EXPECT_EQ(d["flatten_on_flat"].GetInt(), 1);
    EXPECT_STREQ(d["symbols"].GetString(), "AAPL,MSFT");
    EXPECT_EQ(d["ap_pct"].GetDouble(), 10.0) << "no facade: no protection";
}

TEST_F(setup_pages, TheConnectorFormListsOnlyTheTablesOfItsDirection) {
    const auto mt = terminal("7401", "Term");
    add_target(1, zorbex_target::mt_target, true, "5001");
    // The last argument is the direction of the table: 1 matches this pair of an MT5 source and an
    // MT target, as "direction" below confirms, and 0 does not.
    const int64_t fx = mapping::db().set_create("FX", "", 1);
    const int64_t futures = mapping::db().set_create("Futures", "", 0);
    ASSERT_GT(fx, 0);
    ASSERT_GT(futures, 0);
    const auto d = parsed(page("setup_route", {{"source", key_of(mt)}, {"target", "1"}}));
    // The pair has no connector yet, so the form shows the values a new one would start with.
    EXPECT_FALSE(d["exists"].GetBool());
    EXPECT_EQ(d["multiplier"].GetDouble(), 1.0);
    EXPECT_EQ(d["ignore_sltp"].GetInt(), -1);
    EXPECT_EQ(d["direction"].GetInt(), 1);
    EXPECT_STREQ(d["source_name"].GetString(), "Term");
    EXPECT_STREQ(d["target_name"].GetString(), "MT5 5001");
    EXPECT_FALSE(d["group"].GetBool());
    const auto& tables = d["tables"];
    // "FX" and the entry for no table, which has the id "0" and stands first; "Futures" is left
    // out. The ids are texts, like the source keys.
    ASSERT_EQ(tables.Size(), 2u);
    EXPECT_STREQ(tables[0]["id"].GetString(), "0");
    EXPECT_STREQ(tables[0]["title"].GetString(), "<no mapping table>");
    EXPECT_EQ(tables[1]["id"].GetString(), std::to_string(fx));
    const std::string title = tables[1]["title"].GetString();
    EXPECT_EQ(title.rfind("FX", 0), 0u) << title;
    // The ending is 15 characters long: two spaces and the 13 of "(0 symbol(s))". What stands
    // between it and the name is left open.
    EXPECT_EQ(title.substr(title.size() - 15), "  (0 symbol(s))") << title;

    // Unlike the source and target forms, this page answers unknown ids with empty names and not
    // with an error.
    const auto none = parsed(page("setup_route", {{"source", "1"}, {"target", "77"}}));
    EXPECT_STREQ(none["source_name"].GetString(), "");
    EXPECT_STREQ(none["target_name"].GetString(), "");
    EXPECT_FALSE(none["group"].GetBool());
}

TEST_F(setup_pages, QuestionsPreviewsFilterAndProtectionSeed) {
    const auto mt = terminal("7501", "Asked");
    add_target(1, zorbex_target::ib_login, true, "U1");
    const auto ask = [&](const views::query& q) { return parsed(page("setup_question", q)); };
    auto d = ask({{"what", "block_source"}, {"source", key_of(mt)}});
    EXPECT_STREQ(d["title"].GetString(), "Block source");
    EXPECT_EQ(std::string(d["text"].GetString()).rfind("Block Asked?", 0), 0u) << d["text"].GetString();
    d = ask({{"what", "delete_target"}, {"target", "1"}});
    EXPECT_STREQ(d["title"].GetString(), "Delete target");
    EXPECT_NE(std::string(d["text"].GetString()), "");
    d = ask({{"what", "fetch_mappings"}, {"sender", "Hub Co"}});
    EXPECT_NE(std::string(d["text"].GetString()).find("'Hub Co'"), std::string::npos);
    // An unknown question has an empty title as well, which sets it apart from a known one that
    // needs no asking, as below.
    EXPECT_EQ(page("setup_question", {{"what", "nothing"}}), "{\"title\":\"\",\"text\":\"\"}");

    // The stop of a source's new entries is kept in this store, so it has to be open before the
    // flag is set.
    ASSERT_TRUE(routing::signal_output::open((dir / "signal_output.db").string()));
    const long long key = mt->mtinstance_hash_signed();
    d = ask({{"what", "stop_entries"}, {"source", key_of(mt)}});
    EXPECT_STREQ(d["title"].GetString(), "Stop new entries");
    EXPECT_NE(std::string(d["text"].GetString()), "");
    routing::signal_output::set_openings_stopped(key, true);
    d = ask({{"what", "stop_entries"}, {"source", key_of(mt)}});
    // The flag and the store are put back before the checks, after the answer has been fetched.
    routing::signal_output::set_openings_stopped(key, false);
    routing::signal_output::close();
    EXPECT_STREQ(d["title"].GetString(), "Stop new entries");
    EXPECT_STREQ(d["text"].GetString(), "") << "already stopped: resumed without a question";

    d = parsed(page("setup_maintain", {{"target", "0"}}));
    EXPECT_STREQ(d["title"].GetString(), "Maintain Source Positions");
    // 0 is what the same page gives with a connected source that has a connector. Here the one
    // terminal is merely stored, and a text must explain the refusal.
    EXPECT_EQ(d["refused"].GetInt(), 2) << "no source is connected";
    EXPECT_EQ(d["sources"].GetInt(), 0);
    EXPECT_NE(std::string(d["refusal"].GetString()), "");

    d = parsed(page("setup_perf_filter", {{"source", key_of(mt)}}));
    EXPECT_STREQ(d["name"].GetString(), "Asked");
    // A source without a rule of its own still gets a text to show.
    EXPECT_FALSE(d["has_rule"].GetBool());
    EXPECT_NE(std::string(d["text"].GetString()), "") << "the default rule";

    EXPECT_EQ(page("setup_ap_all"), "{\"count\":0,\"on\":false,\"pct\":10.0,\"trail\":false,\"none_text\":\"No target has "
                                    "an account protection yet.\\n\\nA protection is keyed by the target's master "
                                    "account, so a target that has never been connected has none.\"}");
}

TEST_F(setup_pages, TheClosePasswordSwitchIsReadOnEveryCall) {
    EXPECT_TRUE(views::password_for_closes()) << "missing";
    // Just 0 switches the question off. A missing entry and an unexpected number such as 2 both
    // leave it on, so a damaged setting errs towards asking.
    handler->local()->set_int("/Web/password_for_closes", 2, true);
    EXPECT_TRUE(views::password_for_closes());
    handler->local()->set_int("/Web/password_for_closes", 0, true);
    EXPECT_FALSE(views::password_for_closes());
    EXPECT_FALSE(views::needs_password("estop"));
    // The setting is looked up at each call, so taking the configuration away shows at once, and
    // the answer falls back to on even though 0 was stored. handler still holds the object, which
    // allows it to be put back for the tear-down.
    app.config.reset();
    EXPECT_TRUE(views::password_for_closes()) << "no configuration";
    app.config = handler;
}

TEST_F(setup_pages, OtherNamesAreNotTheSetupAreas) {
    // Filled beforehand to show that a refused name leaves the caller's text untouched. The second
    // name differs in one capital letter: names are compared exactly.
    std::string out = "kept";
    EXPECT_FALSE(views::get("setup_unknown", {}, out));
    EXPECT_FALSE(views::get("Setup_matrix", {}, out));
    EXPECT_EQ(out, "kept");
    EXPECT_STREQ(views::area_setup().name, "setup");
}

}  // namespace

}  // namespace web_setup_pages_test
