// The source object: its row, its two numbers, names, validity and liveness, magic-number lists, size factor,
// money and per-instance database.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>

#include "liball/std/fnv1a.h"
#include "src/contracts/ib_contract_facade.h"
#include "src/contracts/qv_ib_contract.h"
#include "src/dbinterface/zorbex_mt_database.h"
#include "src/dbinterface/zorbex_route.h"
#include "src/ibutcontract/zorb_contract.h"
#include "src/mapping/mapping_db.h"
#include "tests/src/mtinstance/source_fixture.h"

namespace {

using vlx_test::source_fixture;
using text = qv_mfc_str;

// An account whose MetaTrader identity hash has its top bit set (about half of all accounts do).
std::string account_with_top_bit(const std::string& company_lower, int version) {
    for (int n = 1;; ++n) {
        const std::string account = std::to_string(1000 + n);
        if (fnv1a_64(company_lower + "_" + account + "_v" + std::to_string(version)) >> 63) return account;
    }
}

TEST_F(source_fixture, RowsOfEveryKind) {
    mt_instance_record mt = mt_row("Broker Ltd", "123", 54);
    mt.location = "  C:\\Program Files\\MT5\\Terminal64.EXE ";
    mt.active = false;
    mt.label = "Mine";
    mt.pos_magic = "100,200";
    mt.published = true;
    auto a = source_of(mt);
    EXPECT_EQ(a->location().str(), "c:\\program files\\mt5");
    EXPECT_EQ(a->exename().str(), "terminal64.exe");
    EXPECT_FALSE(a->active());
    EXPECT_TRUE(a->published());
    EXPECT_EQ(a->label().str(), "Mine");
    EXPECT_EQ(a->positive_magic().str(), "100,200");
    EXPECT_EQ(a->copy_mode(), 1);  // the global default
    EXPECT_EQ(a->source_label().str(), "MT5h 123");
    EXPECT_EQ(a->kind_name().str(), "MT5");
    EXPECT_EQ(a->display_name(), "Broker Ltd (123, v54)");

    mt_instance_record remote;
    remote.source_kind = 3;
    remote.version = 300;
    remote.published = true;
    remote.ib_host = "10.0.0.2";
    remote.ib_port = 5000;
    remote.ib_account = "77";
    remote.account = "4";
    remote.remote_key = "key";
    auto r = source_of(remote);
    EXPECT_FALSE(r->published());  // a remote source is never published
    EXPECT_EQ(r->kind_name().str(), "Remote Copier");
    EXPECT_EQ(r->source_label().str(), "Remote");
    EXPECT_EQ(r->mtinstance_hash(), fnv1a_64("REMOTE-10.0.0.2-5000-77-4"));

    mt_instance_record ibkr;
    ibkr.source_kind = 1;
    ibkr.ib_host = "127.0.0.1";
    ibkr.ib_port = 7497;
    ibkr.ib_client_id = 9;
    ibkr.ib_account = "DU1";
    auto i = source_of(ibkr);
    EXPECT_EQ(i->mtinstance_hash(), fnv1a_64("IBKR-127.0.0.1-7497-9"));
    EXPECT_EQ(i->source_label().str(), "TWS DU1");
    EXPECT_EQ(i->kind_name().str(), "TWS/Gateway");
    // Its log lines name it by its configured name; the kind label stands in until the registry names it.
    EXPECT_EQ(i->display_name(), "TWS DU1");
    i->set_label(text("Desk login"));
    EXPECT_EQ(i->display_name(), "Desk login");
    ibkr.label = "watched";
    EXPECT_EQ(source_of(ibkr)->display_name(), "watched");
    ibkr.ib_client_id = 10;
    EXPECT_NE(source_of(ibkr)->mtinstance_hash(), i->mtinstance_hash());

    mt_instance_record signal;
    signal.source_kind = 2;
    signal.version = 200;
    signal.source_token = "SIG-abc";
    signal.account = "api";
    auto s = source_of(signal);
    EXPECT_EQ(s->mtinstance_hash(), fnv1a_64("SIGNAL-SIG-abc"));
    EXPECT_EQ(s->source_label().str(), "Generic");
    EXPECT_EQ(s->kind_name().str(), "Signal API");
    EXPECT_EQ(s->display_name(), " (api, v200)");
}

TEST_F(source_fixture, TheTwoNumbersOfASourceWhoseHashHasTheTopBitSet) {
    const std::string account = account_with_top_bit("sim broker", 5);
    auto source = source_of(mt_row("Sim Broker", account, 5));
    const uint64_t expected = fnv1a_64("sim broker_" + account + "_v5");
    ASSERT_EQ(source->mtinstance_hash(), expected);
    // The id is the absolute value of the hash read as signed: 2^64 minus the hash.
    EXPECT_EQ(static_cast<uint64_t>(source->mtinstance_hash_signed()), 0 - expected);
    EXPECT_GT(source->mtinstance_hash_signed(), 0);
    // Stored as int64 the hash is negative and prints back with "%llu" as the hash.
    const int64_t stored = static_cast<int64_t>(source->mtinstance_hash());
    EXPECT_LT(stored, 0);
    char printed[32];
    std::snprintf(printed, sizeof printed, "%llu", static_cast<unsigned long long>(stored));
    EXPECT_EQ(std::string(printed), std::to_string(expected));

    // A hello that reports another version and account changes neither number, nor the short fingerprint.
    const std::string short_before = source->fingerprint_short().str();
    ASSERT_TRUE(source->update_from_parser(hello(54, "999", "Other Co")));
    EXPECT_EQ(source->version(), 54);
    EXPECT_EQ(source->mt_account().str(), "999");
    EXPECT_EQ(source->company().str(), "Other Co");
    EXPECT_EQ(source->ea_version(), 61);
    EXPECT_EQ(source->dll_version(), 3);
    EXPECT_EQ(source->mtinstance_hash(), expected);
    EXPECT_EQ(static_cast<uint64_t>(source->mtinstance_hash_signed()), 0 - expected);
    EXPECT_EQ(source->fingerprint_short().str(), short_before);
    // Only the company is lower-cased in the identity text.
    EXPECT_NE(source_of(mt_row("Sim Broker", "abc", 5))->mtinstance_hash(),
              source_of(mt_row("Sim Broker", "ABC", 5))->mtinstance_hash());
}

TEST_F(source_fixture, ValidAndRunningTables) {
    struct kind_case {
        const char* name;
        mt_instance_record row;
        bool valid;
    };
    auto with = [](std::function<void(mt_instance_record&)> f) {
        mt_instance_record r;
        f(r);
        return r;
    };
    const kind_case cases[] = {
        {"mt with location", with([](auto& r) { r.location = "c:/mt"; }), true},
        {"mt with token", with([](auto& r) { r.source_token = "t"; }), true},
        {"mt with neither", with([](auto&) {}), false},
        {"ibkr", with([](auto& r) {
             r.source_kind = 1;
             r.ib_host = "h";
             r.ib_port = 1;
         }),
         true},
        {"ibkr port 0", with([](auto& r) {
             r.source_kind = 1;
             r.ib_host = "h";
         }),
         false},
        {"remote", with([](auto& r) {
             r.source_kind = 3;
             r.ib_host = "h";
             r.ib_port = 1;
             r.remote_key = "k";
             r.account = "1";
         }),
         true},
        {"remote no account", with([](auto& r) {
             r.source_kind = 3;
             r.ib_host = "h";
             r.ib_port = 1;
             r.remote_key = "k";
         }),
         false},
        {"signal with token", with([](auto& r) {
             r.source_kind = 2;
             r.source_token = "t";
         }),
         true},
    };
    for (const auto& c : cases) EXPECT_EQ(source_of(c.row)->valid(), c.valid) << c.name;

    // Live: a MetaTrader source with a bound connection; the others as their neighbours answer (none installed:
    // not live).
    auto mt = source_of(mt_row("B", "1", 5));
    EXPECT_FALSE(mt->running());
    mt->socket(42);
    EXPECT_TRUE(mt->running());
    auto ibkr = source_of(cases[3].row);
    auto remote = source_of(cases[5].row);
    EXPECT_FALSE(ibkr->running());
    EXPECT_FALSE(remote->running());
    uint64_t asked_hash = 0;
    int64_t asked_id = 0;
    source_links::change([&](source_hooks& h) {
        h.ib_source_connected = [&](uint64_t hash) {
            asked_hash = hash;
            return true;
        };
        h.remote_link_up = [&](int64_t id) {
            asked_id = id;
            return true;
        };
    });
    EXPECT_TRUE(ibkr->running());
    EXPECT_EQ(asked_hash, ibkr->mtinstance_hash());
    EXPECT_TRUE(remote->running());
    EXPECT_EQ(asked_id, remote->mtinstance_hash_signed());
}

TEST_F(source_fixture, NamesAndFingerprints) {
    auto bare = source_of([] {
        mt_instance_record r;
        r.location = "c:/terminal";
        return r;
    }());
    EXPECT_EQ(bare->display_name(), "c:/terminal");
    EXPECT_EQ(bare->source_label().str(), "Generic");
    EXPECT_EQ(bare->kind_name().str(), "generic");
    auto v4 = source_of(mt_row("Co", "", 4));
    EXPECT_EQ(v4->display_name(), "Co (v4)");
    EXPECT_EQ(v4->source_label().str(), "MT4");
    auto odd = source_of(mt_row("A:B*C", "1", 5));
    EXPECT_EQ(odd->fingerprint_short().str(), "a_b_c_1_v5");
    EXPECT_EQ(odd->fingerprint(text("|")).str(),
              "company=A:B*C|account=1|version=5|ea-version=0|dll-version=0|running=no|location=");
    EXPECT_EQ(odd->CreateOCAName(1001).str(), "oca_t1001_1_5");
    EXPECT_TRUE(odd->note_unknown_msgt(99));
    EXPECT_FALSE(odd->note_unknown_msgt(99));
    EXPECT_TRUE(odd->note_unknown_msgt(7));
}

TEST_F(source_fixture, MagicListsAsOneTable) {
    struct block_case {
        const char* allow;
        const char* block;
        unsigned long long magic;
        int code;
    } cases[] = {
        {"100,200", "200", 200, 0},  // the allow-list decides alone
        {"100,200", "200", 300, 1},
        {"100,200", "200", 100, 0},
        {"", "7; 8 9", 8, 2},
        {"", "7; 8 9", 10, 0},
        {"#100", "", 300, 0},  // the allow-list is switched off
        {"#100", "300", 300, 2},
        {"100", "", 0, 0},  // 0 always passes
        {",", "", 5, 0},    // a lone comma holds nothing: no allow-list
        {" ", "", 5, 0},
        {"100,,200", "", 5, 1},  // empty pieces are skipped, the rest counts
        {"abc", "", 5, 1},       // a piece that is no number still reads 0
        {"-1", "", 18446744073709551615ull, 0},
        {"", "9223372036854775808", 9223372036854775808ull, 2},
    };
    for (const auto& c : cases) {
        number_block_operator op;
        op.from_positive_list(text(c.allow));
        op.from_negative_list(text(c.block));
        EXPECT_EQ(op.block_code(c.magic), c.code) << c.allow << " / " << c.block << " / " << c.magic;
    }
    number_block_operator op;
    EXPECT_EQ(op.from_positive_list(text("#100")), 1);
    EXPECT_EQ(op.to_positive_list().str(), "#100");
    EXPECT_EQ(op.from_positive_list(text("100")), 1);
    EXPECT_FALSE(op.allow_off);
    EXPECT_EQ(op.from_positive_list(text("")), 0);
    EXPECT_FALSE(op.allow_off);
    // Numbers of 2^63 or more are written as negative numbers and read back as the same value.
    op.from_negative_list(text("18446744073709551615,9223372036854775808,5"));
    const text written = op.to_negative_list();
    EXPECT_EQ(written.str(), "5,-9223372036854775808,-1");  // ascending as unsigned numbers
    number_block_operator back;
    back.from_negative_list(written);
    EXPECT_EQ(back.block_code(18446744073709551615ull), 2);
    EXPECT_EQ(back.block_code(9223372036854775808ull), 2);
    // A trailing comma is not written back, and a list written with none reads back the same.
    op.from_positive_list(text("3,"));
    EXPECT_EQ(op.to_positive_list().str(), "3");
}

TEST_F(source_fixture, SizeFactorOfAConnector) {
    auto facade = std::make_shared<vlx_test::test_facade>();
    ib_contract_facade::install(facade);
    auto source = source_of(mt_row("B", "1", 5));
    source->push_message(message(R"({"msgt":2,"bal":1000.0,"eqt":1100.0})"), false);
    struct factor_case {
        double multiplier;
        bool armed;
        double nlv;
        double expected;
    } cases[] = {
        {2.0, false, 0, 2.0},  {0.0, false, 0, 1.0}, {-3.0, false, 0, 1.0}, {2.0, true, 5000, 10.0},
        {0.0, true, 500, 0.5}, {2.0, true, 0, 2.0},  // NLV unknown: the bare multiplier, with a warning
    };
    for (const auto& c : cases) {
        facade->nlv = c.nlv;
        zorbex_route route;
        route.source_uid = source->mtinstance_hash_signed();
        route.target_id = 3;
        route.multiplier = c.multiplier;
        route.bal_armed = c.armed;
        EXPECT_DOUBLE_EQ(source->route_size_factor(route), c.expected) << c.multiplier << " " << c.armed;
    }
    ib_contract_facade::install(nullptr);
    // Balance and equity change only for values above 0.
    source->push_message(message(R"({"msgt":2,"bal":0.0,"eqt":-5.0})"), false);
    EXPECT_DOUBLE_EQ(source->balance(), 1000.0);
    EXPECT_DOUBLE_EQ(source->equity(), 1100.0);
    source->push_message(message(R"({"msgt":2,"bal":2000.0,"eqt":-5.0})"), false);
    EXPECT_DOUBLE_EQ(source->balance(), 2000.0);
    EXPECT_DOUBLE_EQ(source->equity(), 1100.0);
    // Without a facade the balance factor is not known either.
    zorbex_route armed;
    armed.multiplier = 3.0;
    armed.bal_armed = true;
    EXPECT_DOUBLE_EQ(source->route_size_factor(armed), 3.0);
    logs()->loglevel(0, 6);
    source->logger()->close_log();
    EXPECT_NE(slurp(source->path_instance_log().str()).find("balance factor armed but NLV/balance unknown"),
              std::string::npos);
}

// An advisor login manages U1 ($20k) and U2 ($980k): a connector that names U1 is sized by U1's money, not by the
// login's, which would send 50 times the size into U1.
TEST_F(source_fixture, TheBalanceFactorUsesTheMoneyOfTheConnectorsAccountOrGroup) {
    auto facade = std::make_shared<vlx_test::test_facade>();
    facade->nlv = 1000000;
    facade->named_nlv = {{"U1", 20000}, {"U2", 980000}, {"group:Both", 1000000}};
    ib_contract_facade::install(facade);
    auto source = source_of(mt_row("B", "1", 5));
    source->push_message(message(R"({"msgt":2,"bal":20000.0,"eqt":20000.0})"), false);
    struct allocation_case {
        int type;
        const char* name;
        double expected;  // with the multiplier 2
    } cases[] = {
        {0, "U1", 2.0},     {0, "U2", 98.0}, {0, "", 100.0}, {1, "", 100.0},
        {1, "Both", 100.0}, {0, "U9", 2.0},  // the account's money is not known: the bare multiplier, never the login's
    };
    for (const auto& c : cases) {
        zorbex_route route;
        route.source_uid = source->mtinstance_hash_signed();
        route.target_id = 3;
        route.multiplier = 2.0;
        route.bal_armed = true;
        route.alloc_type = c.type;
        route.alloc_name = c.name;
        EXPECT_DOUBLE_EQ(source->route_size_factor(route), c.expected) << c.type << " " << c.name;
    }
    ib_contract_facade::install(nullptr);
}

TEST_F(source_fixture, TheOrdersDatabaseSeesTheGlobalTargets) {
    auto source = source_of(mt_row("Db Co", "55", 5));
    auto database = source->dbhandler();
    ASSERT_TRUE(database);
    EXPECT_TRUE(std::filesystem::exists(dir / "root" / "data" / "MT5_Db Co_55.zorbdb"));
    EXPECT_EQ(database->mt_version(), 5);
    EXPECT_EQ(database->current_target(), 0);  // no IB facade installed
    qv_sqlite::sql_params params;
    EXPECT_EQ(database->target_filter(params).str(), " AND target_id IN (0,?)");
    // With two configured targets its reads keep to the current one.
    for (int id : {4, 5}) {
        auto t = std::make_shared<zorbex_target>();
        t->target_id = id;
        t->master_account = gtstring<char>("U" + std::to_string(id));
        ASSERT_TRUE(config->doc->db->save_target(t));
    }
    state->load_targets();
    EXPECT_EQ(database->target_filter(params).str(), " AND target_id=?");
}

// The IB facade as the lots-to-shares conversion sees it: only its current target matters.
struct target_three_facade : mtorder_facade {
    int GET_ORDER_STATUS(long long) override { return 0; }
    long long PLACE_ORDER(int, long long, const text&, const text&, int, double, double, int, int, const text&,
                          long long, const text&) override {
        return 0;
    }
    int CANCEL_ORDER(long long, int) override { return -1; }
    int current_target() override { return 3; }
    text GET_ORDER_VAL(long long, int, const text&) override { return text(); }
    int SET_ORDER_VAL(long long, int, const text&, int) override { return 0; }
    int SET_ORDER_VAL_ARR(long long, const text&, int) override { return 0; }
    int TRANSMIT(long long) override { return 0; }
    std::optional<int> fa_allocation(const mtorder_source*) override { return std::nullopt; }
};

TEST_F(source_fixture, LotsBecomeSharesByTheMappingOrTheContract) {
    ASSERT_TRUE(mapping::db().open((dir / "mappings.db").string()));
    auto source = source_of(mt_row("Size Co", "77", 5));
    auto contract_of = [](double spl) {
        auto c = std::make_shared<zorb_contract>(std::make_shared<qv_ib_contract>(756733), nullptr);
        c->spl = spl;
        return c;
    };
    const int64_t own = mapping::db().set_assign_to_route(0, source->mtinstance_hash_signed(), 3);
    const int64_t set = own ? own : mapping::db().set_create("sizes", "", 0);
    ASSERT_GT(set, 0);
    ASSERT_TRUE(mapping::db().set_default_for(set, 0));
    for (const auto& [symbol, factor] : std::vector<std::pair<std::string, double>>{{"US500", 5}, {"FIX", -3}}) {
        mapping::mapping_row r;
        r.set_id = set;
        r.symbol = symbol;
        r.target_kind = 2;
        r.target_symbol = symbol;
        r.conv_fac = factor;
        ASSERT_NE(mapping::db().mapping_save(r), 0);
    }
    mtorder_links::set_facade(std::make_shared<target_three_facade>());
    struct row {
        double spl;
        const char* symbol;
        double lots;
        int32_t units;
    };
    const row rows[] = {
        {10, "US500", 0.5, 3},    // the mapping's 5 per lot: 2.5 rounded half up
        {10, "US500", -0.01, 1},  // at least one unit, whatever the side
        {10, "FIX", 7, 3},        // a fixed size, whatever the lots
        {10, "OTHER", 0.26, 3},   // not in the set: the contract's 10 per lot
        {10, "", 0.26, 3},        // no symbol: the contract
        {-4, "OTHER", 2, 4},      // the contract's fixed size
        {0, "OTHER", 2, 0},       // no factor at all
        {10, "US500", 0, 0},      // no lots
        {10, "US500", 1e12, 0},   // beyond what an order can hold
    };
    for (const row& r : rows)
        EXPECT_EQ(source->LotsToShares(contract_of(r.spl), r.symbol, r.lots), r.units) << r.symbol << " " << r.lots;
    EXPECT_EQ(source->LotsToShares(nullptr, "US500", 1), 0);
    mtorder_links::set_facade(nullptr);
    EXPECT_EQ(source->LotsToShares(contract_of(10), "US500", 0.5), 5) << "without a facade no connector decides";
    mapping::db().close();
}

}  // namespace
