// The order trail of the real VantoluxService: an EA's market open copied to simtws and filled leaves one line per
// step in main.csv, each with the identifiers its step knows; the emergency stop's closing order leaves its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "LibIBKR/ib_copier_core/OrderRef.h"
#include "LibIBKR/simtws/sim_tws.h"
#include "src/routing/trail/trail_line.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/file_bytes.h"
#include "tests/support/road/one_target_road.h"
#include "tests/support/sim_ea/sim_ea.h"

// Each test file of this binary keeps its helpers in its own namespace: the files are compiled several to a unit.
namespace order_trail_test {

namespace {

using namespace std::chrono_literals;
using routing::trail::line;
namespace fs = std::filesystem;

constexpr const char* k_account = "DU1234567";

class OrderTrail : public vlx_test::one_target_road {
protected:
    OrderTrail() : one_target_road(k_account, 2) {}
    // The event lines of main.csv, read now.
    std::vector<line> trail() const {
        std::vector<line> out;
        std::ifstream in(f->path() / "log" / "main.csv");
        for (std::string raw; std::getline(in, raw);)
            if (const line l = routing::trail::parse(raw); l.ok) out.push_back(l);
        return out;
    }
    // The first line of that kind that the condition accepts.
    std::optional<line> find(const std::string& kind, const std::function<bool(const line&)>& accept) const {
        for (const auto& l : trail())
            if (l.kind == kind && accept(l)) return l;
        return std::nullopt;
    }
    static int64_t uid_of(const simtws::SimOrder& o) {
        const auto ref = rororudu::OrderRef::from_json(o.order.orderRef);
        return ref ? ref->uid : 0;
    }
    std::vector<simtws::SimOrder> copies() const {
        std::vector<simtws::SimOrder> out;
        for (const auto& o : tws.orders())
            if (o.client_id == 7) out.push_back(o);
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.perm_id < b.perm_id; });
        return out;
    }
};

TEST_F(OrderTrail, EveryStepOfACopiedOpenIsOneLineWithItsIdentifiers) {
    auto c = std::make_unique<vlx_test::running_child>(f->args(VLX_SERVICE_BIN));
    ASSERT_TRUE(c->wait_for_output("copier running.", 60s)) << c->output();
    ASSERT_TRUE(vlx_test::eventually([&] { return tws.connected_clients() == 1; }, 30s)) << f->logs();
    sim_ea::terminal ea(f->who());
    std::string why;
    ASSERT_TRUE(f->board(ea, why)) << why << "\n" << f->logs();

    ASSERT_NE(ea.net_deal("AAPL", sim_ea::buy, 0.5, 190.25), 0u);
    ASSERT_TRUE(tws.wait_until([&] { return !copies().empty(); }, 30s)) << f->logs();
    const simtws::SimOrder entry = copies().front();
    const auto ref = rororudu::OrderRef::from_json(entry.order.orderRef);
    ASSERT_TRUE(ref.has_value()) << entry.order.orderRef;
    const auto ticket = static_cast<int64_t>(ref->ticket);
    const int64_t uid = ref->uid;
    // simtws fills a market order at once: its fill can reach the trail before the routing run's lines, which the
    // send writes after its order is on the wire. Both are waited for.
    ASSERT_TRUE(vlx_test::eventually(
        [&] {
            return find("FILL", [&](const line& l) { return l.uid == uid; }).has_value() &&
                   find("INGEST", [&](const line& l) { return l.ticket == ticket; }).has_value();
        },
        20s))
        << vlx_test::slurp_tree(f->path() / "log");

    // The source's lines carry its log name: one field of letters, digits, '-' and '_', never its label.
    const auto ingest = find("INGEST", [&](const line& l) { return l.ticket == ticket; });
    ASSERT_TRUE(ingest.has_value());
    const std::string source = ingest->source;
    EXPECT_TRUE(std::regex_match(source, std::regex("[A-Za-z0-9_-]+"))) << source;
    EXPECT_EQ(ingest->target, 0);
    EXPECT_EQ(ingest->text.rfind("\"open armed=1 sym=AAPL buy=1 ", 0), 0u) << ingest->text;
    EXPECT_EQ(ingest->func, "routing_run_event");

    struct step {
        const char* kind;
        const char* func;
        int32_t target;
        bool has_uid;
        const char* text_starts;
    };
    const std::vector<step> steps = {
        {"MT_RECV", "push_message", 0, false, "\"msgt="},
        {"PLAN", "routing_run_event", 1, false, "\"PLACE BUY "},
        {"CMD_Q", "submit", 1, false, "\"queued "},
        {"WIRE_OUT", "send_direct", 1, true, "\"PLACE BUY "},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.kind);
        const auto l = find(s.kind, [&](const line& l) { return l.ticket == ticket; });
        ASSERT_TRUE(l.has_value()) << vlx_test::slurp(f->path() / "log" / "main.csv");
        EXPECT_EQ(l->source, source);
        EXPECT_EQ(l->func, s.func);
        EXPECT_EQ(l->target, s.target);
        EXPECT_EQ(l->uid, s.has_uid ? uid : 0);
        EXPECT_EQ(l->text.rfind(s.text_starts, 0), 0u) << l->text;
    }
    // The file keeps the order of the steps: the event's lines go before the line of the order it sent.
    {
        const std::vector<line> all = trail();
        std::vector<std::string> kinds;
        for (const line& l : all)
            if (l.ticket == ticket && l.kind != "FILL") kinds.push_back(l.kind);
        const auto at = [&](const char* kind) { return std::find(kinds.begin(), kinds.end(), kind) - kinds.begin(); };
        EXPECT_LT(at("PLAN"), at("CMD_Q"));
        EXPECT_LT(at("CMD_Q"), at("WIRE_OUT"));
    }
    // The broker's status is joined to the copy by its uid alone.
    const auto wire_in = find("WIRE_IN", [&](const line& l) { return l.uid == uid; });
    ASSERT_TRUE(wire_in.has_value());
    EXPECT_EQ(wire_in->ticket, 0);
    EXPECT_EQ(wire_in->source, "");
    EXPECT_EQ(wire_in->target, 1);
    EXPECT_EQ(wire_in->orderid, entry.order_id);
    EXPECT_NE(wire_in->text.find("acct=" + std::string(k_account)), std::string::npos) << wire_in->text;
    const auto fill = find("FILL", [&](const line& l) { return l.uid == uid; });
    EXPECT_EQ(fill->target, 1);
    EXPECT_EQ(fill->orderid, entry.order_id);
    EXPECT_EQ(fill->ticket, ticket);
    EXPECT_EQ(fill->source, source);

    // A message that arrives once the source is past its boarding goes through the source's queue: its MT_POP.
    ASSERT_NE(ea.net_deal("AAPL", sim_ea::buy, 0.5, 190.30), 0u);
    ASSERT_TRUE(tws.wait_until([&] { return copies().size() >= 2; }, 30s)) << f->logs();
    // The trail is written by its own thread: the copy may reach simtws before the event's lines reach the file.
    std::optional<line> pop;
    ASSERT_TRUE(vlx_test::eventually(
        [&] { return (pop = find("MT_POP", [&](const line& l) { return l.ticket != 0; })).has_value(); }, 20s))
        << vlx_test::slurp(f->path() / "log" / "main.csv");
    EXPECT_EQ(pop->source, source);
    EXPECT_EQ(pop->func, "MessageDispatchThread");
    EXPECT_EQ(pop->text.rfind("\"queue=", 0), 0u) << pop->text;
    // Its arrival line is written by the dispatch thread with the pop, right before it, and keeps the moment of
    // the intake: the journal joins an action to the MT_RECV and MT_POP lines just before it.
    const std::vector<line> all = trail();
    const auto at_pop = std::find_if(all.begin(), all.end(), [&](const line& l) { return l.kind == "MT_POP" && l.ticket != 0; });
    ASSERT_NE(at_pop, all.begin());
    const line& recv = *std::prev(at_pop);
    EXPECT_EQ(recv.kind, "MT_RECV");
    EXPECT_EQ(recv.ticket, at_pop->ticket);
    EXPECT_EQ(recv.func, "push_message");
    EXPECT_EQ(recv.text.rfind("\"msgt=4 ", 0), 0u) << recv.text;
    const auto date_time = [](const std::string& stamp) { return stamp.substr(stamp.find(',') + 1); };
    EXPECT_LE(date_time(recv.stamp), date_time(at_pop->stamp)) << recv.stamp << " / " << at_pop->stamp;
    ASSERT_TRUE(vlx_test::eventually(
        [&] { return find("FILL", [&](const line& l) { return l.uid == uid_of(copies()[1]); }).has_value(); }, 20s));

    // The emergency stop closes the copy's position with an order of the copier's own, which leaves its WIRE_OUT.
    c->write_stdin("emstop\n");
    ASSERT_TRUE(c->wait_for_output("Type YES", 10s)) << c->output();
    c->write_stdin("YES\n");
    ASSERT_TRUE(c->wait_for_output("emergency stop done", 30s)) << c->output();
    const auto close = [&] {
        return find("WIRE_OUT", [&](const line& l) { return l.func == "place_closing_order"; });
    };
    ASSERT_TRUE(vlx_test::eventually([&] { return close().has_value(); }, 20s)) << f->logs();
    const line l = *close();
    EXPECT_EQ(l.target, 1);
    EXPECT_GT(l.uid, uid);
    EXPECT_EQ(l.ticket, 0);
    EXPECT_EQ(l.source, "");
    EXPECT_EQ(l.text, "\"PLACE SELL MKT qty=200 sym=AAPL acct=" + std::string(k_account) + " (emergency stop)\"");
    vlx_test::stop(*c);
}

}  // namespace

}  // namespace order_trail_test
