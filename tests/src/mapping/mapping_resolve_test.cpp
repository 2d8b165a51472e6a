// Symbol resolution and order defaults by id: the symbol key, contract, basket and symbol targets, what is cached
// and what is asked again (a locked file, a contract table that cannot be read), and answers that stay fresh while
// another thread saves.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "src/core/core_events.h"
#include "tests/src/core/view_host.h"
#include "tests/src/mapping/mapping_fixture.h"

namespace {

using vlx_test::mapping_store_test;

using mapping_resolve_test = mapping_store_test;

// Space, tab, CR and LF are cut from both ends. A vertical tab is not among them, and blanks
// inside the text stay.
TEST(mapping_symbol_key, trims_four_blanks_and_upper_cases_ascii_only) {
    // The two bytes of the UTF-8 letter after "dax" pass through unchanged: upper-casing touches a
    // to z only, so the key does not depend on the locale.
    const std::pair<const char*, const char*> cases[] = {
        {" eurusd", "EURUSD"},
        {"EURUSD\r\n", "EURUSD"},
        {"\t eur/usd \t", "EUR/USD"},
        {"\vEURUSD", "\vEURUSD"},
        {"  ", ""},
        {"", ""},
        {"dax\xc3\xa4", "DAX\xc3\xa4"},
        {"a b", "A B"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(mapping::symbol_key(in), out) << in;
}

// The row is saved with a leading blank and in lower case, so both the stored text and the symbol
// asked for have to go through the same key.
TEST_F(mapping_resolve_test, symbols_match_trimmed_and_in_any_case) {
    const int64_t c = add_contract(12087792, "EUR");
    auto r = row(3, " eurusd", 0, c);
    r.conv_fac = 100000;
    r.order_default_id = 4;
    const int64_t id = store.mapping_save(r);
    ASSERT_NE(id, 0);
    for (const char* s : {"EURUSD", "eurusd", "EURUSD\r\n", " EurUsd\t"}) {
        const auto a = store.resolve(3, s);
        ASSERT_TRUE(a.found) << s;
        EXPECT_EQ(a.mapping_id, id);
        EXPECT_EQ(a.conv_fac, 100000);
        EXPECT_EQ(a.order_default_id, 4);
        ASSERT_EQ(a.legs.size(), 1u);
        EXPECT_EQ(a.legs[0].contract_uid, c);
        EXPECT_EQ(a.legs[0].contract.conid, 12087792);
        // The mapping's factor of 100000 stays on the answer itself; the single leg made for a
        // contract target carries a neutral 1.0 and buys.
        EXPECT_EQ(a.legs[0].conv_fac, 1.0);
        EXPECT_TRUE(a.legs[0].action_is_buy);
    }
    // Only the ends are trimmed, so a slash or a trailing dot makes another symbol, and a symbol
    // that is blank after trimming matches nothing.
    for (const char* s : {"EUR/USD", "EURUSD.", "", "   "}) EXPECT_FALSE(store.resolve(3, s).found) << s;
    EXPECT_FALSE(store.resolve(0, "EURUSD").found);
    EXPECT_FALSE(store.resolve(4, "EURUSD").found);
}

TEST_F(mapping_resolve_test, rows_that_match_alike_answer_the_oldest) {
    const int64_t first = symbol_row(3, "EURUSD ", "first");
    // The store refuses such a row now; a file written before may still hold one.
    raw("INSERT INTO mapping(set_id,symbol,target_kind,target_ref,target_symbol) VALUES(3,'eurusd',2,0,'second')");
    // The first lookup comes after the raw insert, so it reads both rows from the file and has to
    // choose the earlier one.
    EXPECT_EQ(store.resolve(3, "EURUSD").mapping_id, first);
    EXPECT_EQ(store.resolve(3, "EURUSD").target_symbol, "first");
}

TEST_F(mapping_resolve_test, baskets_answer_their_legs_in_order_and_symbols_their_text) {
    const int64_t a = add_contract(1, "A"), b = add_contract(2, "B"), c = add_contract(3, "C");
    mapping::basket_row basket;
    basket.name = "three";
    // The order C, A, B follows neither the ids nor the names, so legs sorted by either would fail
    // below. The factor is twice the contract's id, which gives each leg its own value, and A is
    // the only leg that sells.
    for (int64_t uid : {c, a, b}) {
        mapping::basket_row::leg l;
        l.contract_uid = uid;
        l.action_is_buy = uid != a;
        l.conv_fac = 2.0 * static_cast<double>(uid);
        l.default_size = 3;
        l.order_default_id = uid == b ? 7 : 0;
        basket.legs.push_back(l);
    }
    const int64_t basket_id = store.basket_save(basket);
    ASSERT_NE(store.mapping_save(row(3, "SPREAD", 1, basket_id)), 0);
    auto ans = store.resolve(3, "spread");
    ASSERT_TRUE(ans.found);
    ASSERT_EQ(ans.legs.size(), 3u);
    EXPECT_EQ(ans.legs[0].contract.symbol, "C");
    EXPECT_EQ(ans.legs[1].contract.symbol, "A");
    EXPECT_FALSE(ans.legs[1].action_is_buy);
    EXPECT_EQ(ans.legs[2].order_default_id, 7);
    EXPECT_EQ(ans.legs[2].conv_fac, 2.0 * static_cast<double>(b));
    EXPECT_EQ(ans.legs[2].default_size, 3);

    raw("DELETE FROM basket_leg; DELETE FROM basket");
    // The raw DELETE went past the store, which still holds the old legs. Dropping with 0 clears
    // the answers of set 3 as well.
    store.cache_drop(0);
    ans = store.resolve(3, "SPREAD");
    EXPECT_TRUE(ans.found);  // the row is there; the callers refuse an answer without one leg
    EXPECT_TRUE(ans.legs.empty());

    ASSERT_NE(symbol_row(3, "GBPUSD", "GBPUSD.m", 0.5), 0);
    ans = store.resolve(3, "GBPUSD");
    EXPECT_TRUE(ans.found);
    EXPECT_EQ(ans.target_symbol, "GBPUSD.m");
    EXPECT_TRUE(ans.legs.empty());
    // The row is saved, yet an empty target text leaves nothing to send to, so the lookup reports
    // it as not found.
    ASSERT_NE(symbol_row(3, "USDJPY", ""), 0);
    EXPECT_FALSE(store.resolve(3, "USDJPY").found);
}

TEST_F(mapping_resolve_test, answers_come_from_the_cache_until_a_write_drops_them) {
    EXPECT_FALSE(store.resolve(3, "EURUSD").found);
    // Raw SQL does not tell the store about the change, which makes it the way to see whether an
    // answer came from memory.
    raw("INSERT INTO mapping(set_id,symbol,target_kind,target_ref,target_symbol) VALUES(3,'EURUSD',2,0,'E')");
    EXPECT_FALSE(store.resolve(3, "EURUSD").found);  // the negative answer is cached
    ASSERT_NE(symbol_row(3, "GBPUSD", "G"), 0);      // a save drops the set's answers
    EXPECT_TRUE(store.resolve(3, "EURUSD").found);

    // resolve_conid: a source contract's conid, answered from the cache the second time.
    const int64_t src = add_contract(555, "AUD");
    auto r = row(4, "AUDUSD", 2, 0);
    // source_ref holds the stored contract's own id, while resolve_conid is asked with that
    // contract's conid, 555.
    r.source_ref = src;
    r.target_symbol = "AUDUSD.x";
    ASSERT_NE(store.mapping_save(r), 0);
    EXPECT_EQ(store.resolve_conid(4, 555).target_symbol, "AUDUSD.x");
    // The row is gone from the file, so the next answer for 555 can only come from the cache; 556
    // was not asked before and finds nothing.
    raw("DELETE FROM mapping WHERE set_id=4");
    EXPECT_EQ(store.resolve_conid(4, 555).target_symbol, "AUDUSD.x");
    EXPECT_FALSE(store.resolve_conid(4, 556).found);
    EXPECT_FALSE(store.resolve_conid(4, 0).found);
    store.cache_drop(4);
    EXPECT_FALSE(store.resolve_conid(4, 555).found);
}

// A lookup that fails because the file is busy must not be remembered as "no such row", unlike the
// real negative answer, which is cached.
TEST_F(mapping_resolve_test, a_locked_file_is_asked_again_once_the_lock_is_gone) {
    ASSERT_NE(symbol_row(3, "EURUSD", "E"), 0);
    // Gives the route a non-zero set to fall back on, so that the 0 returned under the lock
    // differs from the right answer.
    const int64_t fallback = store.set_create("D", "", 0);
    ASSERT_TRUE(store.set_default_for(fallback, 0));
    // 50 ms keeps the three blocked lookups short; each waits for this time before it gives up.
    store.set_busy_timeout(50);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    // An exclusive transaction keeps out readers as well as writers here, so even plain lookups
    // fail until the COMMIT.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_FALSE(store.resolve(3, "EURUSD").found);
    mapping::order_defaults od;
    EXPECT_FALSE(store.assigned_defaults(1, 0, od));
    EXPECT_EQ(store.set_for_route(1001, 3, 0), 0);
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_TRUE(store.resolve(3, "EURUSD").found);
    EXPECT_TRUE(store.assigned_defaults(1, 0, od));
    EXPECT_EQ(store.set_for_route(1001, 3, 0), fallback);
}

TEST_F(mapping_resolve_test, a_row_whose_contract_cannot_be_read_is_not_cached) {
    const int64_t c = add_contract(42, "ES");
    ASSERT_NE(store.mapping_save(row(3, "US500", 0, c)), 0);
    // The mapping row can still be read but its contract cannot. The answer is found, with one leg
    // whose contract is blank; had it been cached, the conid would still be 0 after the table is
    // back.
    raw("ALTER TABLE contract RENAME TO contract_away");
    auto a = store.resolve(3, "US500");
    EXPECT_TRUE(a.found);
    ASSERT_EQ(a.legs.size(), 1u);
    EXPECT_EQ(a.legs[0].contract.conid, 0);
    raw("ALTER TABLE contract_away RENAME TO contract");
    a = store.resolve(3, "US500");
    ASSERT_EQ(a.legs.size(), 1u);
    EXPECT_EQ(a.legs[0].contract.conid, 42);
}

TEST_F(mapping_resolve_test, order_defaults_by_id_and_by_security_type) {
    mapping::order_defaults od;
    od.name = "gtc";
    od.tif = "GTC";
    od.outside_rth = true;
    const int64_t nine = store.order_default_save(od);
    ASSERT_NE(nine, 0);
    mapping::order_defaults got;
    got.name = "untouched";
    EXPECT_FALSE(store.assigned_defaults(0, 0, got));
    // The second id counts only when the first is 0. A first id that matches no row ends the
    // search and leaves the caller's struct alone.
    EXPECT_FALSE(store.assigned_defaults(nine + 100, nine, got));  // the second id is not tried
    EXPECT_EQ(got.name, "untouched");
    EXPECT_TRUE(store.assigned_defaults(0, nine, got));
    EXPECT_EQ(got.tif, "GTC");
    EXPECT_TRUE(got.outside_rth);
    // The lookup before this put the row into the cache as GTC. assigned_defaults goes on
    // answering GTC, while defaults_for reads the file and sees IOC.
    raw("UPDATE order_default SET tif='IOC' WHERE id=" + std::to_string(nine));
    EXPECT_TRUE(store.assigned_defaults(nine, 0, got));
    EXPECT_EQ(got.tif, "GTC");                                 // from the cache
    EXPECT_EQ(store.defaults_for(nine, 0, "STK").tif, "IOC");  // not cached

    struct case_ {
        const char* sec_type;
        const char* name;
    };
    // The type must match in exact case, so "stk" lands on the fallback row just as the unknown
    // BOND does.
    for (const auto& c : {case_{"STK", "Stock - default"}, case_{"CRYPTO", "Crypto - default"},
                          case_{"stk", "Fallback - default"}, case_{"BOND", "Fallback - default"}})
        EXPECT_EQ(store.defaults_for(0, 0, c.sec_type).name, c.name) << c.sec_type;
    EXPECT_EQ(store.defaults_for(0, 0, "CRYPTO").tif, "IOC");
    // Unlike assigned_defaults, an id without a row is no dead end here: the choice moves on to
    // the security type.
    EXPECT_EQ(store.defaults_for(nine + 100, 0, "STK").name, "Stock - default");
}

TEST_F(mapping_resolve_test, no_thread_sees_an_old_answer_after_a_save_returned) {
    // A file in memory makes the saves fast enough for a lookup to overlap them often.
    const char* shm = "/dev/shm";
    std::string fast_folder;
    if (std::filesystem::is_directory(shm)) {
        // mkdtemp overwrites the six X in place, so it needs a writable string and not a literal.
        // Where the folder is missing or the call fails, the test runs on the fixture's own file.
        std::string tmpl = std::string(shm) + "/vlx-map-XXXXXX";
        if (mkdtemp(tmpl.data())) fast_folder = tmpl;
    }
    // Removes the folder when the test ends, also when an ASSERT returns early. The error_code
    // form keeps remove_all from reporting a failure by exception inside a destructor.
    struct remove_folder {
        std::string path;
        ~remove_folder() {
            std::error_code ec;
            if (!path.empty()) std::filesystem::remove_all(path, ec);
        }
    } cleanup{fast_folder};
    if (!fast_folder.empty()) {
        ASSERT_TRUE(store.open(fast_folder + "/mappings.db"));
    }
    const int64_t leg_contract = add_contract(9, "L");
    auto sym = row(3, "SYM", 2, 0);
    sym.target_symbol = "S";
    // Keeping the returned ids makes the saves in the loop update these two rows instead of adding
    // new ones.
    sym.id = store.mapping_save(sym);
    mapping::basket_row basket;
    basket.name = "B";
    basket.legs.resize(1);
    basket.legs[0].contract_uid = leg_contract;
    basket.id = store.basket_save(basket);
    ASSERT_NE(store.mapping_save(row(3, "BSK", 1, basket.id)), 0);

    std::atomic<int> saved{1};
    std::atomic<bool> done{false};
    std::atomic<int> stale{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            while (!done) {
                // The floor is read before the lookups. If it is 57, both answers must carry 57 or
                // more: 58 is fine because a save may finish in between, 56 is stale.
                const int floor = saved;
                const auto a = store.resolve(3, "SYM");
                const auto b = store.resolve(3, "BSK");
                if (a.conv_fac < floor || b.legs.empty() || b.legs[0].conv_fac < floor) ++stale;
            }
        });
    for (int i = 2; i <= 200; ++i) {
        sym.conv_fac = i;
        basket.legs[0].conv_fac = i;
        ASSERT_EQ(store.mapping_save(sym), sym.id);
        ASSERT_EQ(store.basket_save(basket), basket.id);
        // Published only after both saves have returned, since the promise under test starts at
        // that moment.
        saved = i;
    }
    // Must come before the joins, as the readers loop until they see it.
    done = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(stale, 0);
}

TEST_F(mapping_resolve_test, a_full_cache_is_emptied_and_fills_again) {
    vlx_test::view_host host;
    // The host collects the messages that the store reports, which are counted at the end.
    core::set_host(&host);
    store.set_cache_limit(3);
    // All five are saved before the first lookup, because a save drops the set's answers and would
    // disturb the count.
    for (const char* s : {"A", "B", "C", "D", "E"}) ASSERT_NE(symbol_row(3, s, s), 0);
    // No lookup hits: A, B, C fill the cache and D empties it. D, E, A fill it again and B empties
    // it. B, C, D fill it and E, the tenth, empties it once more.
    for (int round = 0; round < 2; ++round)
        for (const char* s : {"A", "B", "C", "D", "E"}) EXPECT_EQ(store.resolve(3, s).target_symbol, s);
    // `host` is a local object, so the global pointer to it is cleared before it goes out of
    // scope.
    core::set_host(nullptr);
    // Ten answers through a cache of three: emptied when the 4th, 7th and 10th came.
    EXPECT_EQ(host.count("Mapping: the symbol cache held 3 answers, its limit - emptied; it fills again as symbols "
                         "arrive"),
              3);
}

}  // namespace
