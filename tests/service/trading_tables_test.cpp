// The pending orders and executions tables of the real VantoluxService, fed by what simtws reports about the copies
// of the simulated EA's orders; read through the test hook that lists them.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "LibIBKR/simtws/sim_tws.h"
#include "src/routing/trail/journal.h"
#include "src/routing/trail/trace_grouping.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/file_bytes.h"
#include "tests/support/road/one_target_road.h"
#include "tests/support/sim_ea/sim_ea.h"
#include "tests/support/test_hook.h"

// Each test file of this binary keeps its helpers in its own namespace: the files are compiled several to a unit.
namespace trading_tables_test {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct tables {
    std::vector<std::string> pending;     // "<uid> <status> <ticket> <symbol>"
    std::vector<std::string> executions;  // "<action> <size> <symbol> <account>"
};

class TradingTables : public vlx_test::one_target_road {
protected:
    TradingTables() : one_target_road("DU1234567", 1) {}

    // The tables as the service lists them now; nothing when it does not answer.
    std::optional<tables> read_tables() {
        const std::string text = vlx_test::hook_answer(f->path(), "trading_tables", "\n", 10s);
        if (text.find("executions=") == std::string::npos) return std::nullopt;
        tables t;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);) {
            if (l.rfind("pending ", 0) == 0) t.pending.push_back(l.substr(8));
            if (l.rfind("execution ", 0) == 0) t.executions.push_back(l.substr(10));
        }
        return t;
    }
    // Waits until the tables satisfy the condition; the last reading either way.
    tables wait_tables(const std::function<bool(const tables&)>& ok) {
        tables last;
        vlx_test::eventually(
            [&] {
                const auto t = read_tables();
                if (t) last = *t;
                return t && ok(*t);
            },
            20s, 200ms);
        return last;
    }
};

TEST_F(TradingTables, AWorkingCopyShowsUntilCancelledAndAFilledOneJoinsTheExecutions) {
    vlx_test::running_child c(f->args(VLX_SERVICE_BIN), {"VLX_TEST_HOOKS=1"});
    ASSERT_TRUE(c.wait_for_output("copier running.", 60s)) << c.output();
    ASSERT_TRUE(vlx_test::eventually([&] { return tws.connected_clients() == 1; }, 30s)) << f->logs();
    sim_ea::terminal ea(f->who());
    std::string why;
    ASSERT_TRUE(f->board(ea, why)) << why << "\n" << f->logs();

    // A buy limit rests at simtws: one row, working. A netting terminal's order is copied from its update.
    const uint64_t ticket = ea.pending_add({.symbol = "AAPL", .type = 2, .lots = 0.5, .price = 150.0});
    ASSERT_NE(ticket, 0u);
    ASSERT_NE(ea.pending_update(ticket, 150.0, 0, 0), 0u);
    auto t = wait_tables([](const tables& t) { return t.pending.size() == 1; });
    ASSERT_EQ(t.pending.size(), 1u) << f->logs();
    EXPECT_NE(t.pending[0].find(" Submitted " + std::to_string(ticket) + " AAPL"), std::string::npos)
        << t.pending[0];
    EXPECT_TRUE(t.executions.empty());

    // The EA deletes it: the copy is cancelled at simtws and its row goes.
    ASSERT_NE(ea.pending_delete(ticket), 0u);
    t = wait_tables([](const tables& t) { return t.pending.empty(); });
    EXPECT_TRUE(t.pending.empty()) << f->logs();

    // A market copy fills at once: no working row, one execution.
    const uint64_t deal = ea.net_deal("AAPL", sim_ea::buy, 0.5, 190.25);
    ASSERT_NE(deal, 0u);
    t = wait_tables([](const tables& t) { return t.executions.size() == 1; });
    ASSERT_EQ(t.executions.size(), 1u) << f->logs();
    EXPECT_EQ(t.executions[0], "BOT 50 AAPL DU1234567");
    EXPECT_TRUE(t.pending.empty());

    // The trail regrouped: the market copy's message has one leg, filled after it went out. The log thread writes
    // the fill's line a moment after the tables have it.
    std::vector<routing::trail::action> copies;
    vlx_test::eventually(
        [&] {
            std::vector<routing::trail::line> lines;
            std::ifstream in(f->path() / "log" / "main.csv");
            for (std::string raw; std::getline(in, raw);) lines.push_back(routing::trail::parse(raw));
            copies = routing::trace::actions_of(routing::trail::build_actions(lines), static_cast<long long>(deal));
            return !copies.empty() && copies.back().legs.size() == 1 &&
                   copies.back().legs[0].outcome == routing::trail::outcome::filled;
        },
        10s);
    ASSERT_FALSE(copies.empty()) << vlx_test::slurp(f->path() / "log" / "main.csv");
    const auto& opened = copies.back();
    EXPECT_EQ(opened.context, 1);
    EXPECT_EQ(opened.symbol, "AAPL");
    ASSERT_EQ(opened.legs.size(), 1u);
    EXPECT_EQ(opened.legs[0].outcome, routing::trail::outcome::filled);
    EXPECT_GE(opened.legs[0].fill_us, opened.legs[0].wire_out_us);
}

}  // namespace

}  // namespace trading_tables_test
