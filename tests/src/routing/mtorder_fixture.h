#pragma once
// The older order model against recording neighbours: a facade whose legacy getters answer from a script and whose
// setters are recorded, a global state that records what is sent to an expert advisor, a source with a real log
// file and a real orders database in a temporary folder.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "liball/std/log_qv.h"
#include "src/contracts/qv_ib_contract.h"
#include "src/dbinterface/zorbex_mt_database.h"
#include "src/ibutcontract/zorb_contract.h"
#include "src/routing/mtorder.h"
#include "src/routing/zorb_order_stack.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace vlx_test {

using text = mt_ib_order::text;

struct recording_facade : mtorder_facade {
    int GET_ORDER_STATUS(long long uid) override {
        ++status_asks;
        const auto it = statuses.find(uid);
        return it == statuses.end() ? 0 : it->second;
    }
    text GET_ORDER_VAL(long long uid, int code, const text& fallback) override {
        const auto it = values.find(code);
        return it == values.end() ? text() : it->second;
    }
    int SET_ORDER_VAL(long long uid, int code, const text& value, int transmit) override {
        calls.push_back("SET_ORDER_VAL " + std::to_string(uid) + " " + std::to_string(code) + " " + value.str() + " " +
                        std::to_string(transmit));
        return 0;
    }
    int SET_ORDER_VAL_ARR(long long uid, const text& list, int transmit) override {
        calls.push_back("SET_ORDER_VAL_ARR " + std::to_string(uid) + " " + list.str() + " " + std::to_string(transmit));
        return 0;
    }
    int TRANSMIT(long long uid) override {
        calls.push_back("TRANSMIT " + std::to_string(uid));
        return transmit_answer;
    }
    std::optional<int> fa_allocation(const mtorder_source*) override { return allocation; }

    std::map<long long, int> statuses;
    std::map<int, text> values;
    std::vector<std::string> calls;
    int status_asks = 0;
    int transmit_answer = 0;
    std::optional<int> allocation;
};

struct recording_globals : mtorder_globals {
    int postClientMessage(const text& message, const std::shared_ptr<mtorder_source>& source) override {
        sent.push_back(message.str());
        return 1;
    }
    std::shared_ptr<mtorder_source> mtinstance_hash_to_instance(const text& hash) override {
        const auto it = sources.find(hash.str());
        return it == sources.end() ? nullptr : it->second;
    }
    uint32_t replace_timer_delay_ms() override { return delay_ms; }

    std::vector<std::string> sent;
    std::map<std::string, std::shared_ptr<mtorder_source>> sources;
    uint32_t delay_ms = 1000;
};

struct filed_stack : zorb_order_stack {
    std::shared_ptr<mt_ib_order> ticket2order(int target_index, const qv_mfc_str& ticket) const override {
        const auto it = filed.find(std::to_string(target_index) + "#" + ticket.str());
        return it == filed.end() ? nullptr : it->second;
    }
    std::map<std::string, std::shared_ptr<mt_ib_order>> filed;
};

struct test_source : mtorder_source {
    int mt_version() const override { return version; }
    text location() const override { return text("C:/MT5/terminal"); }
    uint64_t mtinstance_hash() const override { return hash; }
    text mt_account() const override { return text("5012345"); }
    std::shared_ptr<zorbex_mt_database> dbhandler() const override { return db; }
    bool allow_order_status_broadcast() const override { return broadcast; }
    long ea_socket() const override { return socket; }
    std::shared_ptr<qv_log> logger() const override { return log; }
    bool log_order(const std::shared_ptr<mt_ib_order>& order, const text& prefix, const text& line, int level,
                   const text& ticket) override {
        logged.push_back(order ? order->GetDescription(prefix, line, false).str() : prefix.str() + " " + line.str());
        return true;
    }
    std::shared_ptr<config_handler> configuration() const override { return config; }
    std::shared_ptr<zorb_order_stack> order_stack() const override { return stack; }

    int version = 5;
    uint64_t hash = 18446744073709551557ULL;
    std::shared_ptr<zorbex_mt_database> db;
    bool broadcast = true;
    long socket = 0;
    std::shared_ptr<qv_log> log;
    std::vector<std::string> logged;
    std::shared_ptr<config_handler> config;
    std::shared_ptr<filed_stack> stack = std::make_shared<filed_stack>();
};

struct mtorder_fixture : ::testing::Test {
    void SetUp() override {
        mtorder_links::set_facade(facade);
        mtorder_links::set_globals(globals);
        source->log = std::make_shared<qv_log>(text((dir / "instance.log").string()), false, 0, 0x14, 6);
    }
    void TearDown() override {
        mtorder_links::set_facade(nullptr);
        mtorder_links::set_globals(nullptr);
    }

    std::shared_ptr<mt_ib_order> order(bool with_source = true) {
        return std::make_shared<mt_ib_order>(with_source ? source : nullptr);
    }
    // A contract of minimum tick 0.25 and the given shares per lot (0 or below: a fixed size of -spl).
    std::shared_ptr<zorb_contract> contract(double spl, int conid = 756733) {
        auto native = std::make_shared<qv_ib_contract>(conid);
        native->local_symbol = "EUR.USD";
        native->mintick(0.25);
        auto c = std::make_shared<zorb_contract>(native, nullptr);
        c->spl = spl;
        return c;
    }
    // Opens the source's orders database in the temporary folder.
    void open_db() {
        source->db = std::make_shared<zorbex_mt_database>(nullptr, text(dir.str()), 1000);
        ASSERT_TRUE(source->db->initialize_db(text("MT5_orders")));
    }
    // Everything the source's log holds so far.
    std::string source_log() {
        source->log->close_log();
        return slurp(dir / "instance.log");
    }

    temp_dir dir;
    std::shared_ptr<recording_facade> facade = std::make_shared<recording_facade>();
    std::shared_ptr<recording_globals> globals = std::make_shared<recording_globals>();
    std::shared_ptr<test_source> source = std::make_shared<test_source>();
};

}  // namespace vlx_test
