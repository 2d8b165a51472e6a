#pragma once
// An IB target facade over a temporary data folder (its stores, its config.json) and a global state over a real
// config.zorbdb, driven by the test in place of the core thread: `drive` polls the target manager and runs the
// facade's slow-chain steps until a condition holds.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "LibIBKR/simtws/sim_contracts.h"
#include "LibIBKR/simtws/sim_tws.h"
#include "src/config/_config_json.h"
#include "src/config/qvpaths.h"
#include "src/contracts/qv_ib_contract.h"
#include "src/ib/ib_api.h"
#include "src/mapping/mapping_db.h"
#include "src/routing/perf/perf_ledger.h"
#include "src/routing/records/excluded.h"
#include "src/routing/records/ignored.h"
#include "src/routing/registry/order_registry.h"
#include "src/routing/records/rejected.h"
#include "src/routing/signal_feed/publisher/signal_output.h"
#include "tests/src/globals/globals_fixture.h"

namespace vlx_test {

// A simulated TWS whose login manages the one account (port 0: any free port).
inline simtws::SimConfig login(const std::string& account, int port = 0) {
    simtws::SimConfig c;
    c.accounts = {account};
    c.port = port;
    return c;
}

struct facade_fixture : globals_fixture {
    std::filesystem::path root;
    std::shared_ptr<config_handler> handler;
    std::shared_ptr<ib_api> ib;

    void SetUp() override {
        globals_fixture::SetUp();
        root = dir / "root";
        ASSERT_TRUE(qvpaths::set_data_root(root.string()));
        ASSERT_TRUE(qvpaths::ensure_data_root());
        write_config("");
        ib_api::set_globals_source([this] { return g.get(); });
    }
    void TearDown() override {
        close();
        ib_api::set_globals_source(nullptr);
        globals_fixture::TearDown();
    }
    // config.json with log level 3 and the members given (a JSON text that starts with a comma).
    void write_config(const std::string& extra) {
        std::filesystem::create_directories(root / "config");
        std::ofstream(root / "config/config.json") << "{\"general\": {\"loglevel\": 3}" << extra << "}\n";
    }
    std::filesystem::path data() const { return root / "data"; }
    void open() {
        handler = std::make_shared<config_handler>(true, nullptr, gtstring<char>());
        ib = std::make_shared<ib_api>(handler);
        ib->post_ctor();
    }
    // The simulated TWS's stocks, forex pair and ES future as an earlier run left them in the contract store, loaded
    // as the start loads them (AAPL stored without an exchange); the NQ futures stay unknown to the store.
    void store_sim_contracts() {
        int stored = 0;
        for (const auto& s : simtws::instruments()) {
            const auto& c = s.details.contract;
            if (c.symbol == "NQ") continue;
            mapping::contract_row row;
            row.conid = c.conId;
            row.symbol = c.symbol;
            row.local_symbol = c.localSymbol;
            row.sec_type = c.secType;
            row.exchange = c.symbol == "AAPL" ? "" : c.exchange;
            row.currency = c.currency;
            row.expiry = c.lastTradeDateOrContractMonth;
            row.multiplier = c.multiplier;
            row.min_tick = s.details.minTick;
            ASSERT_GT(mapping::db().contract_save(row), 0) << c.symbol;
            ++stored;
        }
        ASSERT_EQ(ib->REFLECT_CONTRACTS_VEC(ib_contract_facade::text("#")), stored);
    }
    // The facade and its stores, as the teardown closes them.
    void close() {
        if (ib) ib->api_stop();
        ib.reset();
        handler.reset();
        routing::registry().close();
        routing::ignored_close();
        routing::excluded_close();
        routing::rejected_close();
        routing::signal_output::close();
        routing::perf_close();
        mapping::db().close();
    }
    // One login per simulated TWS: target i+1 at the i-th server with its master account and client id
    // first_client_id + i. The servers started, the facade opened with the simulated instruments in its contract
    // store, and connected until every target can place orders.
    void log_in(const std::vector<std::pair<simtws::SimTws*, std::string>>& logins, int first_client_id) {
        for (size_t i = 0; i < logins.size(); ++i) {
            std::string error;
            ASSERT_TRUE(logins[i].first->start(error)) << error;
            tws_target(static_cast<int>(i) + 1, logins[i].second, logins[i].first->port(),
                       first_client_id + static_cast<int>(i));
        }
        g->load_targets();
        open();
        ASSERT_NO_FATAL_FAILURE(store_sim_contracts());
        ASSERT_EQ(ib->CONNECT("", 7497, 100, 1, -1), 1);
        ASSERT_TRUE(drive([&] {
            for (size_t i = 0; i < logins.size(); ++i)
                if (!ib->can_place_orders(static_cast<int>(i) + 1)) return false;
            return true;
        }));
    }
    std::shared_ptr<zorbex_target> tws_target(int id, const std::string& master, int port, int client_id) {
        auto t = stored_target(id, 0, master.c_str(), client_id);
        t->host = gtstring<char>("127.0.0.1");
        t->port = port;
        t->enabled = true;
        EXPECT_TRUE(db().save_target(t));
        return t;
    }
    // Polls and runs the slow steps until the condition holds; false after the limit.
    bool drive(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20),
               bool verify = true) {
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            ib->manager().poll();
            if (verify) ib->VERIFY_TARGET_ACCOUNTS();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    int lines_with(const std::string& part) {
        std::lock_guard<std::mutex> lk(host.m);
        int n = 0;
        for (const auto& l : host.lines) n += l.find(part) != std::string::npos;
        return n;
    }
    // Every target's own log, joined (lines below warning go there alone).
    std::string target_logs() const {
        std::string all;
        std::error_code ec;
        const auto folder = root / "log" / "target";
        if (!std::filesystem::exists(folder, ec)) return all;
        for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec))
            if (e.is_regular_file()) {
                std::ifstream in(e.path());
                all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
        return all;
    }
    std::string main_and_target_logs() {
        std::string all = target_logs();
        std::lock_guard<std::mutex> lk(host.m);
        for (const auto& l : host.lines) all += l + "\n";
        return all;
    }
    int events_of(int kind) {
        std::lock_guard<std::mutex> lk(host.m);
        int n = 0;
        for (int k : host.kinds) n += k == kind;
        return n;
    }
};

// An order of one of the simulated TWS's instruments.
inline zorbex::order_request order_for(long long conid, const std::string& symbol, const std::string& sec_type,
                                       const std::string& exchange, const std::string& action, double quantity,
                                       const std::string& type = "MKT", double aux = 0,
                                       const std::string& account = "") {
    zorbex::order_request r;
    r.con_id = conid;
    r.symbol = symbol;
    r.sec_type = sec_type;
    r.exchange = exchange;
    r.currency = "USD";
    r.action = action;
    r.quantity = quantity;
    r.order_type = type;
    r.aux_price = aux;
    r.tif = "GTC";
    r.transmit = true;
    r.account = account;
    return r;
}

inline zorbex::order_request market_order(const std::string& action, double quantity) {
    return order_for(265598, "AAPL", "STK", "SMART", action, quantity);
}

}  // namespace vlx_test
