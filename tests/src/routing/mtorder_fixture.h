/*
 * Surrounds an order under test with neighbours that it reaches through mtorder_links, not through
 * arguments. SetUp puts a scripted facade and a recording global state there; order() then makes
 * orders on a shared test source. A test fills the scripts first, drives the order, and reads back
 * the recorded calls, messages, log or database. All neighbours are held by shared pointers, so a
 * script may still be changed while orders use it. TearDown has to undo the ownership circle of
 * source, stack and orders.
 */
#pragma once
// The older order model against recording neighbours: a facade whose legacy getters and status answer from a script
// and whose setters, placements and cancels are recorded, a global state that records what is sent to an expert
// advisor and finds the fixture's source and its stack's orders, a source with a real order stack, a real log file
// and a real orders database in a temporary folder.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "liball/std/log_qv.h"
#include "src/contracts/qv_ib_contract.h"
#include "src/dbinterface/zorbex_mt_database.h"
#include "src/ibutcontract/zorb_contract.h"
#include "src/routing/older_model/mtorder.h"
#include "src/routing/older_model/zorb_order_stack.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace vlx_test {

using text = mt_ib_order::text;

// Unscripted questions get a neutral answer, 0 or an empty text, so a test scripts only what it is
// about. Setters and TRANSMIT share one list, which keeps their order relative to each other;
// placements and cancels have lists of their own.
struct recording_facade : mtorder_facade {
    // The count goes up for unknown uids too, so a test can tell how often a waiting loop polled.
    int GET_ORDER_STATUS(long long uid) override {
        ++status_asks;
        const auto it = statuses.find(uid);
        return it == statuses.end() ? 0 : it->second;
    }
    // Looked up by code alone: every order sees the same values whatever its uid. A code without
    // an entry gives an empty text, not the fallback, so code that relies on its fallback is not
    // served here.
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
    // Answers the next scripted uid (0 when the script is used up) and records the call.
    long long PLACE_ORDER(int conid, long long uid, const text& action, const text& order_type, int quantity,
                          double lmt, double aux, int, int transmit, const text& reference, long long parent,
                          const text& fields) override {
        // Recorded before the answer is chosen, so a placement answered with 0 is in the list as
        // well. The unnamed int before transmit is not kept.
        placed.push_back({conid, uid, action.str(), order_type.str(), quantity, lmt, aux, transmit, reference.str(),
                          parent, fields.str()});
        // A positive uid is echoed and uses up no scripted answer. With place_answers {501, 502},
        // calls with the uids 0, 501 and 0 return 501, 501 and 502.
        if (uid > 0) return uid;
        if (place_answers.empty()) return 0;
        const long long answer = place_answers.front();
        place_answers.erase(place_answers.begin());
        return answer;
    }
    int CANCEL_ORDER(long long uid, int) override {
        cancels.push_back(uid);
        // A cancel the script settles at once.
        if (const auto it = after_cancel.find(uid); it != after_cancel.end()) statuses[uid] = it->second;
        return 0;
    }
    int current_target() override { return target; }

    struct place_call {
        int conid;
        long long uid;
        std::string action, order_type;
        int quantity;
        double lmt, aux;
        int transmit;
        std::string reference;
        long long parent;
        std::string fields;
    };
    std::vector<place_call> placed;
    std::vector<long long> place_answers;
    std::vector<long long> cancels;
    // Status that CANCEL_ORDER writes for a uid. A uid without an entry keeps its old status,
    // which is how a cancel that has not taken effect is scripted.
    std::map<long long, int> after_cancel;
    // Also decides where recording_globals::ticket2order looks, since that asks the facade for the
    // current target.
    int target = 0;
    std::map<long long, int> statuses;
    std::map<int, text> values;
    std::vector<std::string> calls;
    int status_asks = 0;
    int transmit_answer = 0;
    // Empty until a test sets it, which is different from an allocation of 0.
    std::optional<int> allocation;
};

struct recording_globals : mtorder_globals {
    // The socket of the source is not looked at, so an empty sent list proves that the order
    // itself held the message back.
    int postClientMessage(const text& message, const std::shared_ptr<mtorder_source>& source) override {
        sent.push_back(message.str());
        return 1;
    }
    std::shared_ptr<mtorder_source> mtinstance_hash_to_instance(const text& hash) override {
        const auto it = sources.find(hash.str());
        return it == sources.end() ? nullptr : it->second;
    }
    uint32_t replace_timer_delay_ms() override { return delay_ms; }
    // The stacks of the sources it knows, as the registry of sources asks them.
    std::shared_ptr<mt_ib_order> uid2order(long long uid) override {
        // Sources are asked in the order of their hash texts and the first hit wins. A source may
        // have no stack, as after TearDown has dropped it, hence the check before the lookup.
        for (const auto& [hash, source] : sources)
            if (auto order = source->order_stack() ? source->order_stack()->uid2order(uid) : nullptr) return order;
        return nullptr;
    }
    std::shared_ptr<mt_ib_order> ticket2order(const text& ticket, const text& source) override {
        const auto it = sources.find(source.str());
        if (it == sources.end() || !it->second->order_stack()) return nullptr;
        // The target comes from the linked facade, so mtorder_links must have one set before this
        // is called.
        return it->second->order_stack()->ticket2order(mtorder_links::facade()->current_target(), ticket);
    }

    std::vector<std::string> sent;
    // Keyed by the instance hash in decimal text. SetUp enters nothing here: a test whose order
    // must find its source by hash adds it first.
    std::map<std::string, std::shared_ptr<mtorder_source>> sources;
    uint32_t delay_ms = 1000;
};

// Must be owned by a shared_ptr, because shared_source() uses shared_from_this(), which throws
// std::bad_weak_ptr for an object on the stack.
struct test_source : mtorder_source, std::enable_shared_from_this<test_source> {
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
        // Keeps the full description when there is an order, otherwise only prefix and line. Level
        // and ticket are dropped, so a test cannot check them here.
        logged.push_back(order ? order->GetDescription(prefix, line, false).str() : prefix.str() + " " + line.str());
        return true;
    }
    std::shared_ptr<config_handler> configuration() const override { return config; }
    std::shared_ptr<zorb_order_stack> order_stack() const override { return stack; }
    int alloc_type() const override { return allocation_mode; }
    text alloc_name() const override { return allocation_name; }
    text active_alloc_method() const override { return allocation_method; }
    double alloc_pct() const override { return allocation_pct; }
    std::shared_ptr<mtorder_source> shared_source() override { return shared_from_this(); }

    int version = 5;
    // 2^64 - 59, above the signed 64-bit range: a path that treats the hash as signed would turn
    // it into -59 and fail the comparisons.
    uint64_t hash = 18446744073709551557ULL;
    std::shared_ptr<zorbex_mt_database> db;
    bool broadcast = true;
    // 0 means that the expert advisor is not connected; a test of messages has to set another
    // value.
    long socket = 0;
    std::shared_ptr<qv_log> log;
    std::vector<std::string> logged;
    std::shared_ptr<config_handler> config;
    std::shared_ptr<zorb_order_stack> stack = std::make_shared<zorb_order_stack>();
    int allocation_mode = 0;
    text allocation_name, allocation_method;
    double allocation_pct = 0;
};

struct mtorder_fixture : ::testing::Test {
    void SetUp() override {
        mtorder_links::set_facade(facade);
        mtorder_links::set_globals(globals);
        source->log = std::make_shared<qv_log>(text((dir / "instance.log").string()), false, 0, 0x14, 6);
    }
    void TearDown() override {
        // Filed orders hold their source, which holds the stack: dropping the stack lets both go.
        source->stack.reset();
        // Takes the recorders out of the links, so that later tests in the same process do not
        // reach the neighbours of this one.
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
        // A failing ASSERT_TRUE leaves only this function, not the test that called it, and it
        // needs the void return type.
        source->db = std::make_shared<zorbex_mt_database>(nullptr, text(dir.str()), 1000);
        ASSERT_TRUE(source->db->initialize_db(text("MT5_orders")));
    }
    // Everything the source's log holds so far.
    std::string source_log() {
        // The log is closed before the file is read, so that the text is complete.
        source->log->close_log();
        return slurp(dir / "instance.log");
    }

    // Declared first and therefore destroyed last: the folder outlives the members below, whose
    // log and database have files in it.
    temp_dir dir;
    std::shared_ptr<recording_facade> facade = std::make_shared<recording_facade>();
    std::shared_ptr<recording_globals> globals = std::make_shared<recording_globals>();
    std::shared_ptr<test_source> source = std::make_shared<test_source>();
};

}  // namespace vlx_test
