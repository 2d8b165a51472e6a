// Symbol tables over the feed: exported from one real mappings.db, encoded and decoded as on the wire, imported
// into another (one store open at a time).
#include <gtest/gtest.h>

#include <cstdint>

#include "src/core/thread_language.h"
#include "src/globals/zorb_globals.h"
#include "src/mapping/mapping_db.h"
#include "src/routing/links/run_globals.h"
#include "src/routing/signal_feed/signal_mapping.h"
#include "src/routing/signal_feed/vlx_signal.h"
#include "tests/support/temp_dir.h"

namespace signal_mapping_test {

namespace sm = routing::signal_mapping;
using mapping::mapping_row;

// Names the connection a delivery came from. The import stores it in hub_from of the tables it
// makes, and the display name "Alpha" is passed separately.
const std::string alpha_link = "alpha.example.com|29497|1000";

// Only conid and symbol vary. Two calls with the same arguments give equal rows, which lets a test
// set up a local contract that matches a received one.
mapping::contract_row contract(int64_t conid, const std::string& symbol) {
    mapping::contract_row c;
    c.conid = conid;
    c.symbol = symbol;
    c.local_symbol = symbol;
    c.sec_type = "STK";
    c.exchange = "SMART";
    c.currency = "USD";
    return c;
}

// Gives each test its own temporary folder and globals. The mapping store and the globals pointer
// are process-wide, so what SetUp and open put in place has to be undone in TearDown, or the next
// test would start with it.
class SymbolTables : public ::testing::Test {
protected:
    void SetUp() override {
        g = std::make_shared<zorb_globals>(nullptr, nullptr);
        routing::set_run_globals(g.get());
    }
    // Runs before dir and g are destroyed: the database file is closed while its folder still
    // exists, and the global pointer is cleared while the object it points to is still alive.
    void TearDown() override {
        mapping::db().close();
        routing::set_run_globals(nullptr);
    }
    // Closes the current store before opening the next, so a test moves from sender to receiver
    // with one call. A failed ASSERT leaves just this helper, not the test that called it.
    void open(const std::string& name) {
        mapping::db().close();
        ASSERT_TRUE(mapping::db().open((dir / name).string()));
    }
    // Adds a connector from a source to a mapping table; set 0 means that it uses none. Target ids
    // count up from 1, so two routes of one source stay distinct.
    void route(int64_t source, int64_t set, bool enabled = true) {
        g->change_routes([&](std::vector<zorbex_route>& v) {
            zorbex_route r;
            r.source_uid = source;
            r.target_id = static_cast<int>(v.size()) + 1;
            r.enabled = enabled;
            r.mapping_set_id = set;
            v.push_back(r);
        });
    }
    // Saves one row and returns its id, which is above 0 on success. Kind 2 maps to a symbol text,
    // so ref is 0 there; for the other kinds ref is the id of a contract or basket.
    int64_t row(int64_t set, const std::string& symbol, int32_t kind, int64_t ref, int64_t od = 0) {
        mapping_row r;
        r.set_id = set;
        r.symbol = symbol;
        r.target_kind = kind;
        r.target_ref = ref;
        r.target_symbol = kind == 2 ? "XAUUSD" : "";
        r.order_default_id = od;
        return mapping::db().mapping_save(r);
    }
    // The sender's store: EU with a contract row, a row without conid, a basket used by ten rows, a basket with a
    // leg lacking a conid, a symbol row and an order default; a table that no connector uses.
    vlx_signal::mapping_sets sender_delivery() {
        // Builds 14 rows, of which 12 can be sent: NOCON has a contract with conid 0, and BADB
        // uses a basket with such a contract in one leg.
        open("sender.db");
        mapping::mapping_db& db = mapping::db();
        const int64_t eu = db.set_create("EU", "mine", 0);
        db.set_create("UNUSED", "", 0);
        const int64_t aapl = db.contract_save(contract(265598, "AAPL"));
        const int64_t msft = db.contract_save(contract(272093, "MSFT"));
        const int64_t none = db.contract_save(contract(0, "NOCON"));
        mapping::order_defaults od;
        od.name = "GTC";
        od.tif = "GTC";
        const int64_t od_id = db.order_default_save(od);
        mapping::basket_row b;
        b.name = "B10";
        b.legs.resize(2);
        b.legs[0].contract_uid = aapl;
        b.legs[1].contract_uid = msft;
        b.legs[1].action_is_buy = false;
        const int64_t b10 = db.basket_save(b);
        // The record is used again with another name and another second leg. The first leg is
        // still AAPL, so a single bad leg is enough to hold back the whole basket.
        b.name = "BAD";
        b.legs[1].contract_uid = none;
        const int64_t bad = db.basket_save(b);
        EXPECT_GT(row(eu, "AAPL", mapping::target_contract, aapl, od_id), 0);
        EXPECT_GT(row(eu, "NOCON", mapping::target_contract, none), 0);
        // Ten rows share one basket. On the wire each row carries the basket in full, and the
        // receiver has to bring the copies back together.
        for (int i = 0; i < 10; ++i) EXPECT_GT(row(eu, "S" + std::to_string(i), mapping::target_basket, b10), 0);
        EXPECT_GT(row(eu, "BADB", mapping::target_basket, bad), 0);
        EXPECT_GT(row(eu, "GOLD", 2, 0), 0);
        route(1, eu);
        // EU is now named by an enabled and a disabled route, and the source is asked for twice
        // further down; the table must still be exported once.
        route(1, eu, false);
        route(3, 0);
        // Source 3 has a route but no table, which gives an empty delivery and not an error.
        EXPECT_TRUE(sm::export_for({3}).sets.empty());
        vlx_signal::mapping_sets m = sm::export_for({1, 1});
        // Through the wire, as a receiver gets it.
        vlx_signal::frame f;
        // EXPECT, since the function returns a value and ASSERT would not compile here.
        EXPECT_EQ(vlx_signal::decode_frame(vlx_signal::encode(m), f), vlx_signal::refusal::ok);
        return f.mapping_sets;
    }
    // Returns 0 when no table has the name, which no stored table has as its id, so tests use 0
    // for "is gone". The record is copied to out only on a match.
    int64_t set_named(const std::string& name, mapping::set_row* out = nullptr) {
        for (const auto& s : mapping::db().sets())
            if (s.name == name) {
                if (out) *out = s;
                return s.id;
            }
        return 0;
    }

    // Declared before g, so it is destroyed after it, and the folder outlives the globals.
    vlx_test::temp_dir dir;
    std::shared_ptr<zorb_globals> g;
};

// A row that cannot be sent is left out and counted, and the rest of its table still goes. UNUSED
// stays home because no route names it.
TEST_F(SymbolTables, ExportSendsTheUsedTablesAndCountsWhatCannotBeSent) {
    const vlx_signal::mapping_sets m = sender_delivery();
    ASSERT_EQ(m.sets.size(), 1u);
    EXPECT_EQ(m.sets[0].name, "EU");
    EXPECT_EQ(m.sets[0].rows.size(), 12u);  // AAPL, GOLD and S0..S9
    EXPECT_EQ(m.skipped_rows, 2u);          // NOCON and BADB, each once
    const vlx_signal::map_row& aapl = m.sets[0].rows[0];
    EXPECT_EQ(aapl.symbol, "AAPL");
    EXPECT_EQ(aapl.target.conid, 265598);
    ASSERT_TRUE(aapl.has_order_default);
    EXPECT_EQ(aapl.order_default.tif, "GTC");
    const vlx_signal::map_row& s0 = m.sets[0].rows[2];
    ASSERT_TRUE(s0.has_basket);
    EXPECT_EQ(s0.basket.name, "B10");
    EXPECT_EQ(s0.basket.legs.size(), 2u);
    EXPECT_FALSE(s0.basket.legs[1].action_is_buy);
}

TEST_F(SymbolTables, ImportMakesHubTablesRefillsThemInPlaceAndRemovesWhatIsNoLongerSent) {
    const vlx_signal::mapping_sets m = sender_delivery();
    open("receiver.db");
    mapping::mapping_db& db = mapping::db();
    // A local contract with the key of a received one, and a table with the name the first delivery would take.
    mapping::contract_row local = contract(265598, "AAPL");
    // Same conid and symbol as the received AAPL but another exchange, so an import that overwrote
    // the local contract would be seen in the comparison below.
    local.exchange = "LOCALX";
    local.custom = "mine";
    const int64_t local_uid = db.contract_save(local);
    // The id is assigned on saving; without it here the loaded row could never equal this one.
    local.uid = local_uid;
    // Made by hand and therefore without a sender in hub_from. The import must not take it over,
    // and has to move on to the name with " 2".
    db.set_create("HUB: EU (Alpha)", "", 0);

    std::string summary, shown;
    // The return value is the number of tables. The ten copies of B10 count as one basket, and the
    // 2 unsendable rows are the sender's own count passed on, not rows lost here.
    EXPECT_EQ(sm::import_from(alpha_link, "Alpha", m, summary, &shown), 1);
    EXPECT_EQ(summary,
              "1 table(s), 12 row(s) from 'Alpha', 1 basket(s), 1 order default(s), 2 row(s) the sender could not "
              "send (no tradeable contract)");
    mapping::set_row eu;
    const int64_t eu_id = set_named("HUB: EU (Alpha) 2", &eu);
    ASSERT_GT(eu_id, 0);
    EXPECT_EQ(eu.comment, "received from Alpha");
    EXPECT_EQ(eu.hub_from, alpha_link);
    EXPECT_EQ(db.mappings(eu_id).size(), 12u);
    mapping::contract_row after;
    ASSERT_TRUE(db.contract_load(local_uid, after));
    EXPECT_EQ(after, local);  // a delivery never rewrites this copier's contracts
    EXPECT_EQ(db.baskets().size(), 1u);

    // The second delivery refills the same table; another sender's EU is a table of its own.
    EXPECT_EQ(sm::import_from(alpha_link, "Alpha", m, summary, nullptr), 1);
    EXPECT_EQ(set_named("HUB: EU (Alpha) 2"), eu_id);
    EXPECT_EQ(db.mappings(eu_id).size(), 12u);
    EXPECT_EQ(db.baskets().size(), 1u);
    // The tables of both senders are called EU, but the link differs, so nothing of Alpha's is
    // refilled. The name is free and needs no number.
    EXPECT_EQ(sm::import_from("beta.example.com|1|7", "Beta", m, summary, nullptr), 1);
    const int64_t beta_eu = set_named("HUB: EU (Beta)");
    ASSERT_GT(beta_eu, 0);

    // A table the sender had to leave out of an answer stays as it is.
    vlx_signal::mapping_sets cut;
    // The delivery has no tables at all, so without this entry EU would count as no longer sent.
    // The name is the sender's own, not the local "HUB: ..." one.
    cut.cut_tables = {"EU"};
    sm::import_from(alpha_link, "Alpha", cut, summary, nullptr);
    EXPECT_EQ(set_named("HUB: EU (Alpha) 2"), eu_id);
    // A delivery without EU removes Alpha's table, its basket and order default, and nothing of Beta's.
    EXPECT_EQ(sm::import_from(alpha_link, "Alpha", vlx_signal::mapping_sets{}, summary, nullptr), 0);
    EXPECT_EQ(summary, "0 table(s), 0 row(s) from 'Alpha', 1 table(s) no longer sent removed");
    EXPECT_EQ(set_named("HUB: EU (Alpha) 2"), 0);
    EXPECT_EQ(set_named("HUB: EU (Beta)"), beta_eu);
    EXPECT_EQ(db.mappings(beta_eu).size(), 12u);
}

TEST_F(SymbolTables, TheSummaryIsEnglishForTheLogWhateverTheThreadsLanguage) {
    open("receiver.db");
    vlx_signal::mapping_sets m;
    m.skipped_rows = 3;
    // Built by hand, as the counts need a duplicate symbol, which makes it 16 rows sent and 15
    // stored.
    m.sets.resize(2);
    m.sets[0].name = "EU";
    m.sets[1].name = "US";
    for (int i = 0; i < 8; ++i) {
        vlx_signal::map_row r;
        r.symbol = "S" + std::to_string(i);
        r.kind = 2;
        r.target_symbol = "T" + std::to_string(i);
        m.sets[0].rows.push_back(r);
    }
    for (int i = 0; i < 7; ++i) {
        vlx_signal::map_row r;
        r.symbol = "U" + std::to_string(i);
        r.kind = 1;
        r.has_basket = true;
        // The seven rows carry baskets with the same name and leg, and the summary counts a single
        // one.
        r.basket.name = "PAIR";
        vlx_signal::map_basket_leg leg;
        leg.contract.conid = 265598;
        leg.contract.symbol = "AAPL";
        r.basket.legs = {leg};
        m.sets[1].rows.push_back(r);
    }
    m.sets[1].rows.push_back(m.sets[1].rows[0]);  // the same symbol twice: the second is not stored
    std::string summary, shown;
    {
        // Switches the language for this block only. The log text must stay English so that logs
        // read the same everywhere, while shown is the text for the user; it is only checked for
        // being there, as its wording belongs to the translation.
        i18n::lang_scope german(1);
        EXPECT_EQ(sm::import_from(alpha_link, "Alpha", m, summary, &shown), 2);
    }
    EXPECT_EQ(summary,
              "2 table(s), 15 row(s) from 'Alpha', 1 row(s) not stored, 1 basket(s), 3 row(s) the sender could not "
              "send (no tradeable contract)");
    EXPECT_FALSE(shown.empty());
}

TEST_F(SymbolTables, AConidOutOfRangeIsRefusedWhereverARowNamesIt) {
    open("receiver.db");
    auto wire = [](int64_t conid, const std::string& symbol) {
        vlx_signal::map_contract c;
        c.conid = conid;
        c.symbol = symbol;
        c.sec_type = "STK";
        c.exchange = "SMART";
        c.currency = "USD";
        return c;
    };
    // 2^32 + 265598 = 4295232894. Cut to 32 bits it would be 265598, the real AAPL, so an import
    // that narrowed the number before checking it would quietly trade the wrong contract.
    const int64_t cut_to_aapl = (int64_t{1} << 32) + 265598;
    vlx_signal::map_set set;
    set.name = "EU";
    // Builds one row, with 0 meaning "not given". A leg takes precedence over a target, and with
    // neither the row maps to a symbol text; a source can be added to each form. SRC and SRC0 thus
    // have a valid target and can fail only because of their source.
    auto add = [&](const std::string& symbol, int64_t target, int64_t source, int64_t leg) {
        vlx_signal::map_row r;
        r.symbol = symbol;
        if (leg != 0) {
            r.kind = 1;
            r.has_basket = true;
            r.basket.name = "B-" + symbol;
            r.basket.legs.resize(1);
            r.basket.legs[0].contract = wire(leg, "LEG");
        } else if (target != 0) {
            r.has_target = true;
            r.target = wire(target, "T-" + symbol);
        } else {
            r.kind = 2;
            r.target_symbol = symbol + ".m";
        }
        if (source != 0) {
            r.has_source = true;
            r.source = wire(source, "S-" + symbol);
        }
        set.rows.push_back(r);
    };
    add("AAPL", 265598, 0, 0);            // stored
    add("MAX", INT32_MAX, 0, 0);          // stored: the largest conid there is
    add("CUT", cut_to_aapl, 0, 0);        // a target beyond 32 bits
    add("NEG", -5, 0, 0);                 // below 1
    add("LEGS", 0, 0, cut_to_aapl);       // a basket leg beyond 32 bits
    add("SRC", 0, cut_to_aapl, 0);        // a source contract beyond 32 bits
    add("SRC0", 0, int64_t{1} << 31, 0);  // INT32_MAX + 1
    vlx_signal::mapping_sets m;
    // Copies the table, so it has to come after the last add.
    m.sets.push_back(set);
    std::string summary;
    EXPECT_EQ(sm::import_from(alpha_link, "Alpha", m, summary, nullptr), 1);
    // 7 rows went in: 2 are stored and 5 refused. No basket is mentioned, so the one of LEGS was
    // not left behind when its row was turned down.
    EXPECT_EQ(summary, "1 table(s), 2 row(s) from 'Alpha', 5 row(s) not stored");
    std::vector<std::string> rows;
    for (const auto& r : mapping::db().mappings(set_named("HUB: EU (Alpha)"))) rows.push_back(r.symbol);
    EXPECT_EQ(rows, (std::vector<std::string>{"AAPL", "MAX"}));
    // Looks at the contracts as well as the rows, since a refused row could still have saved its
    // contract before it was rejected.
    for (const auto& c : mapping::db().contracts()) EXPECT_TRUE(mapping::conid_in_range(c.conid)) << c.conid;
}

// No store is opened here, and SetUp does not open one either. Import answers 0 with a reason and
// export gives an empty delivery, so both can be called before the store is ready.
TEST_F(SymbolTables, ImportWaitsForAnOpenStore) {
    std::string summary, shown;
    EXPECT_EQ(sm::import_from(alpha_link, "Alpha", vlx_signal::mapping_sets{}, summary, &shown), 0);
    EXPECT_EQ(summary, "the mapping store is not open");
    EXPECT_TRUE(sm::export_for({1}).sets.empty());
}

}  // namespace signal_mapping_test
