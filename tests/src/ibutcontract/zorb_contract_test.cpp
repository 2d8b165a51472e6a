/*
 * Drives zorb_contract against a fake contract store: lot and order sizes, lot defaults, rolling a
 * future to its successor, the exchange-rate cache, closing positions, saving features and
 * swapping the native contract under a reading thread. The facade, contract map and base currency
 * are reached through static installs, which the fixture clears after each test. Tests steer the
 * code by setting the facade's successor or rate, and check it by the contract's own state and by
 * the calls the facade recorded.
 */
#include "src/ibutcontract/zorb_contract.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include "src/ibutcontract/contract_session.h"
#include "src/ibutcontract/zorb_contract_map.h"
#include "tests/src/contracts/local_zone.h"
#include "tests/src/ibutcontract/fakes.h"

class ZorbContract : public ::testing::Test {
protected:
    void SetUp() override {
        fix_test_time_zone();
        ib_contract_facade::install(facade);
        map = std::make_shared<zorb_contract_map>(nullptr);
        contract_session::install_contract_map(map);
    }
    // The base currency is cleared although SetUp installs none: a test that sets it would
    // otherwise leak it into the next one, and the exchange-rate test begins by expecting none.
    void TearDown() override {
        contract_session::install_contract_map(nullptr);
        contract_session::install_base_currency(nullptr);
        ib_contract_facade::install(nullptr);
    }
    // Each contract takes a fresh uid, because an update with an equal uid follows another path
    // than one with a new uid. The null second argument leaves out the configuration, so the
    // built-in lot defaults apply.
    std::shared_ptr<zorb_contract> make(const char* type, const char* local_symbol, const char* features = "") {
        return std::make_shared<zorb_contract>(make_ib(next_uid++, type, local_symbol, features), nullptr);
    }
    std::shared_ptr<fake_facade> facade = std::make_shared<fake_facade>();
    std::shared_ptr<zorb_contract_map> map;
    int next_uid = 100;
};

TEST_F(ZorbContract, OrderSizesFromLots) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double spl, lots;
        int size;
    } cases[] = {
        {100, 0.5, 50},         {1, 2.5, 3},    {1, 0.5, 1},     {1, -2.5, -3}, {-5, 123, 5},  {-5, 0, 5}, {0, 10, 0},
        {100, std::nan(""), 0}, {100, 1e12, 0}, {100, -1e12, 0}, {100, inf, 0}, {-1e12, 1, 0}, {3, 0.1, 0}};
    auto c = make("STK", "AAPL", R"({"spl":1})");
    for (const auto& k : cases) {
        c->spl = k.spl;
        EXPECT_EQ(c->order_size(k.lots, nullptr), k.size) << k.spl << " x " << k.lots;
    }
    // The way back from size to lots: 50 / 100 = 0.5. A negative spl again answers its absolute
    // value, and a zero spl answers 0 instead of dividing by it.
    c->spl = 100;
    EXPECT_EQ(c->lotsize(50, nullptr), 0.5);
    c->spl = -5;
    EXPECT_EQ(c->lotsize(50, nullptr), 5);
    c->spl = 0;
    EXPECT_EQ(c->lotsize(50, nullptr), 0);
}

// A non-zero spl feature wins, even a negative one, while 0 counts as unset and falls back to the
// default of the type. A CFD gets 100000 when its name is a currency pair and 10 otherwise; with
// an empty local symbol the plain symbol decides, as gbp.jpy shows.
TEST_F(ZorbContract, LotDefaultsBySecurityType) {
    const struct {
        const char* type;
        const char* local_symbol;
        const char* symbol;
        const char* features;
        double spl;
    } cases[] = {
        {"STK", "AAPL", "AAPL", "", 10},
        {"STK", "AAPL", "AAPL", R"({"spl":-3})", -3},
        {"STK", "AAPL", "AAPL", R"({"spl":0})", 10},
        {"OPT", "X", "X", "", 1},
        {"FUT", "ESZ5", "ES", "", 1},
        {"FOP", "X", "X", "", 1},
        {"CASH", "EUR.USD", "EUR", "", 100000},
        {"CFD", "EUR.USD", "EUR", "", 100000},
        {"CFD", "IBUS500", "IBUS500", "", 10},
        {"CFD", "", "gbp.jpy", "", 100000},
        {"BOND", "X", "X", "", 1},
        {"", "X", "X", "", 1},
        {"STK", "AAPL", "AAPL", R"({"spl":7})", 7},
    };
    for (const auto& k : cases) {
        auto ib = make_ib(next_uid++, k.type, k.local_symbol, k.features);
        // The symbol has to be in place before the wrapper is built, since spl is settled by the
        // time the constructor returns.
        ib->symbol = k.symbol;
        zorb_contract c(ib, nullptr);
        EXPECT_EQ(c.spl, k.spl) << k.type << " " << k.local_symbol << " " << k.features;
    }
    auto config = std::make_shared<fixed_config>();
    // With no spl among the features, the configured 25 takes the place of the built-in 10 for
    // stocks.
    config->values["/contract/DefSharesPerLot/Stk"] = 25;
    zorb_contract configured(make_ib(next_uid++, "STK", "MSFT"), config);
    EXPECT_EQ(configured.spl, 25);
}

TEST_F(ZorbContract, ForexPairSymbols) {
    for (const char* yes : {"EUR.USD", "eur.usd", "Eur.uSd"}) EXPECT_TRUE(zorb_contract::is_forex_pair_symbol(yes));
    // The form is three letters, a dot and three letters in either case. "EUR.US<" has the right
    // length but a character that is no letter, and "EUR;USD" has the wrong separator.
    for (const char* no : {"EURUSD", "EUR.US", "EUR.USD.X", "EU1.USD", "", ".", "EUR.US<", "EUR;USD"})
        EXPECT_FALSE(zorb_contract::is_forex_pair_symbol(no)) << no;
}

TEST_F(ZorbContract, SameUidTakesOnlyTheExchange) {
    auto c = make("STK", "AAPL", R"({"spl":5})");
    // An equal uid means the same contract: the exchange is taken over in upper case, the symbol
    // OTHER is ignored, and the store gets a single update.
    auto same = make_ib(c->uidc(), "STK", "OTHER");
    same->exchange = "arca";
    EXPECT_TRUE(c->UpdateNativeContract(same, true, true));
    EXPECT_EQ(c->exchange(), "ARCA");
    EXPECT_EQ(c->symbol(), "AAPL");
    EXPECT_EQ(facade->calls(), std::vector<std::string>{"UPDATE_CONTRACT " + std::to_string(c->uidc())});
    EXPECT_FALSE(c->UpdateNativeContract(nullptr, true, true));
}

TEST_F(ZorbContract, RollMovesTheFeaturesAndRetiresTheOldContract) {
    auto old_native = make_ib(500, "FUT", "ESH5", R"({"spl":2,"atrdays":5,"extra":1})");
    // Expiry in 4 days lies within the 5 of atrdays, so the roll is due without force.
    old_native->SetExpiry(local_stamp(4 * 86400, false));
    auto c = std::make_shared<zorb_contract>(old_native, nullptr);
    auto next = make_ib(501, "FUT", "ESM5");
    facade->successor = next;

    EXPECT_TRUE(c->CheckAutoRolling(false));
    EXPECT_EQ(c->uidc(), 501);
    EXPECT_EQ(c->symbol(), "ESM5");
    EXPECT_TRUE(old_native->db_deleted);
    EXPECT_FALSE(next->db_deleted);
    EXPECT_EQ(map->retired(500), old_native);
    // The key "extra" must survive the move along with the known features; spl comes back as 2.0
    // because it is written as a double.
    EXPECT_NE(next->custom_field().str().find("\"extra\":1"), std::string::npos);
    EXPECT_NE(next->custom_field().str().find("\"spl\":2.0"), std::string::npos);
    // The successor is asked for first, then the old contract is saved with its deleted mark, then
    // the new one with the features it took over.
    EXPECT_EQ(facade->calls(),
              (std::vector<std::string>{"ROLL_FUTURE 500", "UPDATE_CONTRACT 500", "UPDATE_CONTRACT 501"}));
}

TEST_F(ZorbContract, RollOnlyWhenDue) {
    // Uid 900 stays clear of those next_uid hands out here; with an equal uid only the exchange
    // would be taken and no roll would show.
    facade->successor = make_ib(900, "FUT", "NEXT");
    const struct {
        const char* type;
        long long expiry_offset;
        const char* features;
        bool force;
        bool rolls;
    } cases[] = {
        {"FUT", 6 * 86400, "", false, false},
        {"FUT", 5 * 86400 - 60, "", false, true},
        {"FUT", -86400, "", false, true},
        {"FUT", 400 * 86400, "", true, true},
        {"FUT", -86400, R"({"atrdays":0})", true, false},
        {"STK", -86400, "", true, false},
    };
    for (const auto& k : cases) {
        auto ib = make_ib(next_uid++, k.type, "X", k.features);
        ib->SetExpiry(local_stamp(k.expiry_offset, true));
        zorb_contract c(ib, nullptr);
        EXPECT_EQ(c.CheckAutoRolling(k.force), k.rolls) << k.type << " " << k.expiry_offset << " " << k.features;
    }
    // An expiry that cannot be read is infinitely far away; an unknown successor rolls nothing.
    auto unreadable = make_ib(next_uid++, "FUT", "X");
    unreadable->SetExpiry("2025<03");
    zorb_contract u(unreadable, nullptr);
    EXPECT_FALSE(u.CheckAutoRolling(false));
    facade->successor = nullptr;
    // This contract is past its expiry, so only the absent successor holds the roll back, and the
    // old native contract must stay in place.
    auto due = make_ib(next_uid++, "FUT", "X");
    due->SetExpiry(local_stamp(-86400, false));
    zorb_contract d(due, nullptr);
    EXPECT_FALSE(d.CheckAutoRolling(false));
    EXPECT_EQ(d.uidc(), due->uidc);
}

TEST_F(ZorbContract, ExchangeRateIsCachedAndBaseCurrencyDetermined) {
    auto c = make("STK", "SAP");
    c->native_contract()->currency = "EUR";
    EXPECT_EQ(c->update_ex_rate(), 1.0);  // no base currency known yet: nothing asked
    EXPECT_EQ(facade->count("exchange_rate"), 0u);

    contract_session::install_base_currency([] { return gtstring<char>("usd"); });
    // The first call asks the store and the second is answered from the cache, so the count stays
    // at 1. The same step settles is_base_currency: -1 for EUR against usd, 1 for a match,
    // compared without regard to case.
    EXPECT_EQ(c->update_ex_rate(), 1.25);
    EXPECT_EQ(c->update_ex_rate(), 1.25);
    EXPECT_EQ(facade->count("exchange_rate EUR usd"), 1u);
    EXPECT_EQ(c->is_base_currency, -1);

    auto d = make("STK", "IBM");
    facade->rate = 0;
    EXPECT_EQ(d->update_is_base_currency(false), 1);  // USD against usd
    EXPECT_EQ(d->update_ex_rate(), 1.0);
    EXPECT_EQ(d->update_ex_rate(), 1.0);
    EXPECT_EQ(facade->count("exchange_rate USD"), 2u);  // a missing rate is asked again

    auto fx = make("CASH", "EUR.USD");
    EXPECT_EQ(fx->update_is_base_currency(true), -1);
}

TEST_F(ZorbContract, ClosePositionAndExpiryHours) {
    // Uids of 0 and below are refused before the store is asked, hence no CLOSE_POSITION call is
    // recorded.
    auto zero = std::make_shared<zorb_contract>(make_ib(0, "STK", "X"), nullptr);
    EXPECT_FALSE(zero->close_position(5, "DU1"));
    auto negative = std::make_shared<zorb_contract>(make_ib(-4, "STK", "X"), nullptr);
    EXPECT_FALSE(negative->close_position(5, "DU1"));
    EXPECT_EQ(facade->count("CLOSE_POSITION"), 0u);
    auto c = make("STK", "AAPL");
    EXPECT_TRUE(c->close_position(5, "DU1"));
    EXPECT_EQ(facade->count("CLOSE_POSITION " + std::to_string(c->uidc()) + " DU1"), 1u);
    // No expiry was set on this contract, and the answer is then the largest int.
    EXPECT_EQ(c->hours_to_expiry(), 2147483647);
}

TEST_F(ZorbContract, UpdateDbWritesTheFeaturesBack) {
    auto c = make("STK", "AAPL", R"({"spl":4})");
    // The change lives only in the wrapper until update_db writes it into the feature text of the
    // native contract.
    c->spl = 8;
    EXPECT_TRUE(c->update_db());
    EXPECT_NE(c->native_contract()->custom_field().str().find("\"spl\":8.0"), std::string::npos);
    ib_contract_facade::install(nullptr);
    EXPECT_FALSE(c->update_db());  // nothing saved without a contract store
}

TEST_F(ZorbContract, NativeContractSwapsSafelyUnderReaders) {
    auto c = make("FUT", "F0", R"({"spl":1})");
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) {
            auto s = c->symbol();
            auto e = c->exchange();
            (void)c->multiplier();
        }
    });
    // Every uid differs from the one before, so each pass replaces the whole native contract while
    // the reader is calling the getters. The last one is 1000 + 300 = 1300.
    for (int i = 1; i <= 300; ++i) c->UpdateNativeContract(make_ib(1000 + i, "FUT", "F"), false, false);
    stop = true;
    reader.join();
    EXPECT_EQ(c->uidc(), 1300);
}
