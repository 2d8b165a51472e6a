#include "tests/src/globals/globals_fixture.h"
#include "tests/src/mapping/mapping_fixture.h"

namespace {

using vlx_test::globals_fixture;
using text = gtstring<char>;

constexpr long long mt_a = 0x7000000000000001LL, mt_b = 0x7000000000000002LL, ibkr = 0x7000000000000003LL;

TEST_F(globals_fixture, ConnectorsOfVanishedSourcesGoOnlyAfterTheSourcesWereRead) {
    stored_target(1, 0, "U1");
    g->load_targets();
    stored_route(mt_a, 1);
    stored_route(mt_b, 1);
    add_source(mt_a, 0);

    // The sources could not be read: nothing is dropped, in memory or in the store.
    registry->ok = false;
    EXPECT_EQ(g->load_routes(), 2);
    std::vector<zorbex_route> rows;
    EXPECT_EQ(db().load_routes(rows), 2);
    EXPECT_FALSE(host.said("removed"));

    registry->ok = true;
    EXPECT_EQ(g->load_routes(), 1);
    EXPECT_NE(g->route(mt_a, 1), nullptr);
    EXPECT_EQ(g->route(mt_b, 1), nullptr);
    EXPECT_TRUE(host.said("Connector 8070450532247928834->1 removed: no source has the id 8070450532247928834."));
    rows.clear();
    EXPECT_EQ(db().load_routes(rows), 1);

    zorb_globals bare(nullptr, nullptr);
    EXPECT_EQ(bare.load_routes(), -1);
}

// A set of the mapping store with symbol rows (source symbol to target symbol).
int64_t make_set(const std::string& name, int type, std::vector<std::string> symbols = {}) {
    const int64_t set = mapping::db().set_create(name, "", type);
    EXPECT_NE(set, 0) << name;
    for (const auto& s : symbols) {
        mapping::mapping_row r;
        r.set_id = set;
        r.symbol = s;
        r.target_kind = 2;
        r.target_symbol = s;
        EXPECT_NE(mapping::db().mapping_save(r), 0) << s;
    }
    return set;
}

// A set owned by a connector, copied from a template.
int64_t owned_set(long long source, int target, const std::string& template_name,
                  std::vector<std::string> symbols = {}) {
    const int64_t owned = mapping::db().set_assign_to_route(make_set(template_name, 0, symbols), source, target);
    EXPECT_NE(owned, 0) << template_name;
    return owned;
}

TEST_F(globals_fixture, LinkingGivesEachConnectorItsSet) {
    stored_target(1, 0, "U1");  // IB login
    stored_target(2, 1, "U2");  // MetaTrader target
    stored_target(3, 2, "");    // Client Mode group
    g->load_targets();
    add_source(mt_a, 0);
    add_source(mt_b, 0);
    add_source(ibkr, 1);
    const int64_t ident = make_set("ident", 3);
    const int64_t a = make_set("A", 0, {"EURUSD", "GBPUSD"});
    make_set("B", 0, {"USDJPY"});
    const int64_t own = owned_set(mt_a, 1, "template", {"US500"});
    stored_route(mt_a, 1);  // its own set
    stored_route(mt_b, 1);  // first set of type 0 becomes the default
    stored_route(mt_b, 2);  // no set of type 1 at all
    stored_route(mt_a, 3);  // Client Mode group: left alone
    stored_route(ibkr, 1);  // identity table
    stored_route(ibkr, 2);  // IBKR into a MetaTrader target: nothing, silently
    EXPECT_EQ(g->load_routes(), 6);

    const struct {
        long long source;
        int target;
        int64_t set;
    } cases[] = {{mt_a, 1, own}, {mt_b, 1, a}, {mt_b, 2, 0}, {mt_a, 3, 0}, {ibkr, 1, ident}, {ibkr, 2, 0}};
    std::vector<zorbex_route> rows;
    db().load_routes(rows);
    for (const auto& c : cases) {
        ASSERT_NE(g->route(c.source, c.target), nullptr);
        EXPECT_EQ(g->route(c.source, c.target)->mapping_set_id, c.set) << c.source << "->" << c.target;
        for (const auto& r : rows)
            if (r.source_uid == c.source && r.target_id == c.target) {
                EXPECT_EQ(r.mapping_set_id, c.set);
            }
    }
    EXPECT_EQ(mapping::db().default_set_for(0), a);
    EXPECT_EQ(mapping::db().default_set_for(3), ident);
    EXPECT_TRUE(host.said("\"A\" is the first one and is the default now"));
    EXPECT_TRUE(host.said("has NO mapping table and there is none of direction 1"));
    EXPECT_TRUE(host.said("uses the IB-IB default table " + std::to_string(ident) + " (\"ident\")"));
    EXPECT_TRUE(host.said("Connector S1->1 (U1) uses mapping table " + std::to_string(own) +
                          " (\"template [route 8070450532247928833->1]\")."));
    // The sets of enabled connectors are read ahead once each: A (2 symbols), own (1), ident (none).
    EXPECT_TRUE(host.said("Mapping: 3 table(s) with 3 symbol(s) read for the active connectors"));
    vlx_test::raw_sql(mapping_path, "DELETE FROM mapping");
    EXPECT_TRUE(mapping::db().resolve(a, "GBPUSD").found);
    EXPECT_TRUE(mapping::db().resolve(own, "US500").found);
}

TEST_F(globals_fixture, OrphanedSetsGoToTheOneSourceConnectedToTheirTarget) {
    stored_target(1, 0, "U1");
    stored_target(2, 0, "U2");
    stored_target(3, 0, "U3");
    g->load_targets();
    add_source(mt_a, 0);
    add_source(mt_b, 0);
    const long long gone = 0x7000000000000099LL;
    const int64_t one = owned_set(gone, 1, "one"), two = owned_set(gone, 2, "two");
    owned_set(gone, 3, "none");
    stored_route(mt_a, 1);
    stored_route(mt_a, 2);
    stored_route(mt_b, 2);
    g->load_routes();
    auto owner = [](int64_t set) {
        for (const auto& s : mapping::db().sets())
            if (s.id == set) return s.owner_source_uid;
        return int64_t(0);
    };
    EXPECT_EQ(owner(one), mt_a);
    EXPECT_EQ(g->route(mt_a, 1)->mapping_set_id, one);  // linking picked the adopted set up
    EXPECT_EQ(owner(two), gone);
    EXPECT_TRUE(host.said("2 source(s) connect to target 2 - too many to decide"));
    EXPECT_TRUE(host.said("0 source(s) connect to target 3 - too few to decide"));

    // With the sources unread nothing is judged orphaned.
    ASSERT_TRUE(mapping::db().set_reassign_owner(one, gone));
    registry->ok = false;
    g->load_routes();
    EXPECT_EQ(owner(one), gone);
}

TEST_F(globals_fixture, SaveAndDeleteChangeListStoreAndAnnounce) {
    stored_target(1, 0, "U1");
    stored_target(2, 0, "U2");
    g->load_targets();
    const int64_t set = make_set("S", 0, {"EURUSD", "GBPUSD"});
    std::vector<bool> visible_at_event;
    host.on_event = [&](const core::event&) { visible_at_event.push_back(g->is_routed(mt_a, 1)); };

    zorbex_route r;
    r.source_uid = mt_a;
    r.target_id = 1;
    r.enabled = true;
    r.mapping_set_id = set;
    ASSERT_TRUE(g->save_route(r));
    // Switched on, its set was read ahead into the resolution cache.
    vlx_test::raw_sql(mapping_path, "DELETE FROM mapping");
    EXPECT_TRUE(mapping::db().resolve(set, "GBPUSD").found);
    auto held = g->route(mt_a, 1);
    r.multiplier = 3;
    ASSERT_TRUE(g->save_route(r));
    EXPECT_EQ(held->multiplier, 1.0);  // the pointer keeps its snapshot alive
    EXPECT_EQ(g->route(mt_a, 1)->multiplier, 3.0);
    EXPECT_EQ(g->routes().size(), 1u);
    EXPECT_EQ(g->routes_using_mapping_set(set), 1);
    EXPECT_EQ(g->routes_using_mapping_set(0), 0);

    zorbex_route off = r;
    off.target_id = 2;
    off.enabled = false;
    off.mapping_set_id = make_set("T", 0, {"AUDUSD"});
    ASSERT_TRUE(g->save_route(off));
    EXPECT_FALSE(g->is_routed(mt_a, 2));
    EXPECT_FALSE(g->is_routed(mt_b, 1));
    vlx_test::raw_sql(mapping_path, "DELETE FROM mapping");
    EXPECT_FALSE(mapping::db().resolve(off.mapping_set_id, "AUDUSD").found);  // the disabled one read nothing ahead
    EXPECT_EQ(visible_at_event, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(host.kinds, (std::vector<int>{3, 3, 3}));

    zorbex_route bad = r;
    bad.target_id = 0;
    EXPECT_FALSE(g->save_route(bad));
    zorbex_route gone = r;
    gone.target_id = 9;  // no such target: the next target given id 9 would take it over
    EXPECT_FALSE(g->save_route(gone));
    EXPECT_FALSE(g->route(mt_a, 9));
    EXPECT_EQ(g->delete_routes_of_source(0), 0);
    EXPECT_EQ(host.kinds.size(), 3u);

    EXPECT_EQ(g->delete_routes_of_target(2), 1);
    EXPECT_EQ(g->delete_routes_of_source(mt_a), 1);
    EXPECT_TRUE(g->routes().empty());
    std::vector<zorbex_route> rows;
    EXPECT_EQ(db().load_routes(rows), 0);
    EXPECT_EQ(host.kinds.size(), 5u);
}

// What copies in memory must be what the next start reads back: an unstored change is undone, except a switch-off.
TEST_F(globals_fixture, AConnectorThatCannotBeStoredKeepsItsFormerRecordButAnUnstoredSwitchOffStaysOff) {
    stored_target(1, 0, "U1");
    g->load_targets();
    zorbex_route on;
    on.source_uid = mt_a;
    on.target_id = 1;
    on.enabled = true;
    on.multiplier = 2;
    ASSERT_TRUE(g->save_route(on));
    auto doc = config->doc;
    auto kept_db = doc->db;
    doc->db.reset();

    zorbex_route fresh = on;
    fresh.target_id = 2;
    EXPECT_FALSE(g->save_route(fresh));
    EXPECT_EQ(g->route(mt_a, 2), nullptr);  // a new connector is not added

    zorbex_route changed = on;
    changed.multiplier = 5;
    EXPECT_FALSE(g->save_route(changed));
    ASSERT_NE(g->route(mt_a, 1), nullptr);
    EXPECT_EQ(g->route(mt_a, 1)->multiplier, 2);

    zorbex_route off = changed;
    off.enabled = false;
    EXPECT_FALSE(g->save_route(off));
    ASSERT_NE(g->route(mt_a, 1), nullptr);
    EXPECT_FALSE(g->route(mt_a, 1)->enabled);
    EXPECT_EQ(g->route(mt_a, 1)->multiplier, 2);  // the rest of the former record

    zorbex_route on_again = on;
    EXPECT_FALSE(g->save_route(on_again));
    EXPECT_FALSE(g->route(mt_a, 1)->enabled);  // switching on needs a store
    doc->db = kept_db;
    std::vector<zorbex_route> rows;
    ASSERT_EQ(db().load_routes(rows), 1);
    EXPECT_TRUE(rows[0].enabled);
}

}  // namespace
