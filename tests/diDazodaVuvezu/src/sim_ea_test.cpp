// The simulated EA against a WebSocket server on 127.0.0.1: what it sends reads back through the copier's own
// EA-message reader as meant, and it answers the copier's tag texts as an EA does.
#include <gtest/gtest.h>

#include "diDazodaVuvezu/src/ident_token.h"
#include "diDazodaVuvezu/src/protocol.h"
#include "diDazodaVuvezu/src/protocol_new.h"
#include "tests/diDazodaVuvezu/src/ea_test_server.h"
#include "tests/support/sim_ea/sim_ea.h"

using namespace std::chrono_literals;

namespace {

// Upper limit for the waits that are expected to succeed. The last wait in this file expects
// nothing to arrive and uses 200ms instead, because it runs to its end on a good run.
constexpr auto patience = 10s;

// The copier's tag text of a category with tag/value pairs, built with the copier's writer.
qv_mfc_str copier_text(int category, std::initializer_list<std::pair<int, int>> fields) {
    // Both writers append to the same string, so the category has to go in before the pairs. For
    // example, category 30 with the pair 750/1000 gives ";1=30;750=1000", the raw text asserted in
    // AnswersTheCopiersTexts.
    qv_mfc_str t;
    qv_bridge_protocol::add_category(t, category);
    for (const auto& [tag, value] : fields) qv_bridge_protocol::add_tag(t, tag, value);
    return t;
}

// Gives each test its own server, so message indexes start at 0 in each test. Terminals created
// within one test share that server's message list, which is why several tests note its size
// before they send.
class SimEa : public ::testing::Test {
protected:
    // Connects a terminal and answers the server's id of its connection.
    long long attach(sim_ea::terminal& ea) {
        // Counted before connecting, so the wait below is for this terminal's connection and not
        // satisfied by an earlier one. Taking the last connection as the new one holds as long as
        // terminals attach one after another.
        const size_t before = server.connections().size();
        std::string error;
        EXPECT_TRUE(ea.connect(server.url("/"), {}, &error)) << error;
        EXPECT_TRUE(server.wait_connections(before + 1, patience));
        return server.connections().back();
    }

    // The messages of one connection from index from on, each read by the copier's reader.
    std::vector<std::shared_ptr<qv_mt_protocol>> read_back(size_t count, size_t from = 0) {
        // The count is a minimum that starts at from: read_back(3, 3) waits until the server holds
        // six messages. The result contains whatever has arrived from that index on, so it can be
        // longer than count, and after a timeout it is shorter because the expectation does not
        // stop the test.
        EXPECT_TRUE(server.wait_messages(from + count, patience));
        std::vector<std::shared_ptr<qv_mt_protocol>> out;
        const auto all = server.messages();
        for (size_t i = from; i < all.size(); ++i) {
            // A text that fails to parse is reported but still added, so position i of the result
            // stays message from + i of the server.
            auto m = std::make_shared<qv_mt_protocol>(all[i].text);
            EXPECT_TRUE(m->parse_ok()) << all[i].text;
            out.push_back(m);
        }
        return out;
    }

    // A fixture member outlives the terminals, which are locals of the test bodies, so the server
    // is still there while they are being destroyed.
    vlx_test::ea_test_server server;
};

TEST_F(SimEa, RegistersWithTheTokenTheCopierForms) {
    // The three platform numbers the terminal can take here: the later tests use 4 with the mt4
    // calls, 5 with netting deals and 54 with hedging positions.
    for (int mtv : {4, 5, 54}) {
        // The quotes and backslashes in the location must survive JSON escaping and reading back.
        // The blanks, brackets and dots in the company name matter because the name goes into the
        // token.
        sim_ea::terminal ea({.mtv = mtv,
                             .account = "5550" + std::to_string(mtv),
                             .company = "Acme Markets (EU) Ltd.",
                             .copy_mode = 1,
                             .ea_version = 61,
                             .dll_version = 7,
                             .location = "C:\\MT\\\"x\"",
                             .log_file = "ea.log"});
        // Taken before attaching, since the registrations of earlier rounds stay in the list. If
        // connecting alone sent something, it would land at this index and fail the message type
        // check.
        const size_t from = server.messages().size();
        attach(ea);
        ASSERT_TRUE(ea.send_register());
        auto m = read_back(1, from).at(0);
        EXPECT_EQ(m->msgt(), 0);
        EXPECT_EQ(m->mt_version(), mtv);
        EXPECT_EQ(m->account().str(), "5550" + std::to_string(mtv));
        EXPECT_EQ(m->company().str(), "Acme Markets (EU) Ltd.");
        EXPECT_EQ(m->copy_mode(), 1);
        EXPECT_EQ(m->get_int("/eav", 0), 61);
        EXPECT_EQ(m->get_int("/dllv", 0), 7);
        EXPECT_EQ(m->location().str(), "C:\\MT\\\"x\"");
        EXPECT_EQ(m->ea_logfile_name().str(), "ea.log");
        // Without a configured role the tag is left out altogether, not sent empty. The terminal
        // after the loop shows the opposite case.
        EXPECT_FALSE(m->has_tag("/role"));
        // The token is rebuilt from the fields that came over the wire and compared with the one
        // the terminal forms for itself. A change to either the sent values or the token rule on
        // one side alone breaks this line.
        EXPECT_EQ(ident_token::make(m->mt_version(), m->account(), m->company()).str(), ea.token());
        EXPECT_TRUE(ident_token::parse(ea.token()).valid);
    }
    EXPECT_EQ(server.refused(), 0);  // no Origin header was sent

    sim_ea::terminal target({.role = "target"});
    attach(target);
    const size_t from = server.messages().size();
    ASSERT_TRUE(target.send_register());
    EXPECT_EQ(read_back(1, from).at(0)->get_str("/role", "").str(), "target");
}

TEST_F(SimEa, ReportsItsSituationAsItsBookStands) {
    sim_ea::terminal ea({.mtv = 5});
    attach(ea);
    // Changing the money sends no message. The two deals and the pending order send one each, so
    // three messages precede the report and it starts at index 3.
    ea.set_money(25000.0, 24875.5);
    ASSERT_NE(ea.net_deal("EURUSD", sim_ea::buy, 0.3, 1.1), 0u);
    ASSERT_NE(ea.net_deal("GBPUSD", sim_ea::sell, 1, 1.25), 0u);
    const uint64_t pending = ea.pending_add({.symbol = "USDJPY", .type = 2, .lots = 0.1, .price = 150.0});
    ASSERT_NE(pending, 0u);
    // Waiting for the trade messages first keeps them apart from the report that follows; the
    // indexes below rely on this order.
    ASSERT_TRUE(server.wait_messages(3, patience));
    const size_t from = 3;
    ASSERT_TRUE(ea.report_situation());

    // The report is a fixed sequence: money (2), then the book (3), then the closing message (6),
    // the same type that send_end_boarding sends.
    const auto m = read_back(3, from);
    EXPECT_EQ(m[0]->msgt(), 2);
    EXPECT_DOUBLE_EQ(m[0]->get_dbl("/bal", 0), 25000.0);
    EXPECT_DOUBLE_EQ(m[0]->get_dbl("/eqt", 0), 24875.5);
    EXPECT_EQ(m[1]->msgt(), 3);
    EXPECT_EQ(m[1]->orders_str().str(), std::to_string(pending));
    // Net positions are joined by ^, with bought lots positive and sold lots negative; a whole
    // number has no fraction, so 1 lot sold reads -1. The pending order appears by its ticket in
    // the order list and adds nothing to the net volume.
    EXPECT_EQ(m[1]->net_str().str(), "EURUSD=0.3^GBPUSD=-1");
    // A report the EA starts by itself carries the word sync here. One that answers a copier
    // request carries the number of that request, as AnswersTheCopiersTexts shows.
    EXPECT_EQ(m[1]->sync_str().str(), "sync");
    EXPECT_EQ(m[2]->msgt(), 6);
}

TEST_F(SimEa, Mt4TradesReadBackAsMeant) {
    sim_ea::terminal ea({.mtv = 4});
    attach(ea);
    // The symbol is given in lower case on purpose: it must read back as EURUSD.
    const uint64_t t = ea.mt4_open({.symbol = "eurusd",
                                    .type = 0,
                                    .lots = 1,
                                    .price = 1.1,
                                    .sl = 1.09,
                                    .tp = 1.2,
                                    .magic = 42,
                                    .comment = "entry"});
    ASSERT_NE(ea.mt4_modify(t, 0, 1.095, 1.21), 0u);
    // Closing 0.4 of 1 lot ends the old ticket and leaves the remaining 0.6 under a new one, which
    // the call returns. The message links the two through ticket_to, so a reader can follow the
    // position across the change.
    const uint64_t rest = ea.mt4_close(t, 0.4, 1.15);
    ASSERT_NE(rest, 0u);
    ASSERT_NE(rest, t);
    // Type 4 is a buy stop: it reads back as STP, and after the fill as a BUY market order with
    // the same ticket.
    const uint64_t pending = ea.mt4_open({.symbol = "GBPUSD", .type = 4, .lots = 0.5, .price = 1.3});
    ASSERT_NE(ea.mt4_fill(pending, 1.3001), 0u);
    EXPECT_EQ(ea.mt4_open({.symbol = "X", .type = 6, .lots = 1, .price = 1}), 0u);  // no stop-limit on MT4

    // One message per successful call, in call order: open, modify, partial close, pending order,
    // fill. Transaction type 90 stands for a new order, 91 for a change and 92 for a close.
    const auto m = read_back(5);
    for (const auto& one : m) {
        EXPECT_EQ(one->msgt(), 4);
        EXPECT_EQ(one->copy_mode(), -1);
    }
    EXPECT_EQ(m[0]->transtype(), 90);
    EXPECT_EQ(m[0]->ticket(), t);
    EXPECT_EQ(m[0]->symbol().str(), "EURUSD");
    EXPECT_EQ(m[0]->action().str(), "BUY");
    EXPECT_EQ(m[0]->ordertype().str(), "MKT");
    EXPECT_DOUBLE_EQ(m[0]->lots(), 1.0);
    // Read through the base document class, because the copier's own reader also accepts integers
    // in floating fields, as SendsBadInputAsItIs shows. Its lots() could therefore not tell a
    // written 1.0 from a written 1.
    EXPECT_DOUBLE_EQ(static_cast<json_qv::doc&>(*m[0]).get_dbl("/lots", -1), 1.0);  // written with a fraction
    EXPECT_DOUBLE_EQ(m[0]->get_dbl("/price", 0), 1.1);
    EXPECT_DOUBLE_EQ(m[0]->get_dbl("/sl", 0), 1.09);
    EXPECT_DOUBLE_EQ(m[0]->get_dbl("/tp", 0), 1.2);
    EXPECT_EQ(m[0]->get_int("/mgc", 0), 42);
    EXPECT_EQ(m[0]->comment().str(), "entry");

    EXPECT_EQ(m[1]->transtype(), 91);
    EXPECT_DOUBLE_EQ(m[1]->get_dbl("/sl", 0), 1.095);
    EXPECT_DOUBLE_EQ(m[1]->get_dbl("/tp", 0), 1.21);

    EXPECT_EQ(m[2]->transtype(), 92);
    EXPECT_DOUBLE_EQ(m[2]->lots(), 0.4);
    EXPECT_EQ(m[2]->ticket_to(), rest);
    // The snapshot is held in a local so that the pointers find_position returns stay usable over
    // the next checks.
    const auto book = ea.book_copy();
    ASSERT_NE(book.find_position(rest), nullptr);
    EXPECT_DOUBLE_EQ(book.find_position(rest)->lots, 0.6);
    EXPECT_EQ(book.find_position(rest)->comment, "from #" + std::to_string(t));

    EXPECT_EQ(m[3]->transtype(), 90);
    EXPECT_EQ(m[3]->ordertype().str(), "STP");
    EXPECT_EQ(m[4]->transtype(), 91);  // the stop order filled: now a market order under its ticket
    EXPECT_EQ(m[4]->ticket(), pending);
    EXPECT_EQ(m[4]->ordertype().str(), "MKT");
    EXPECT_EQ(m[4]->action().str(), "BUY");
}

TEST_F(SimEa, NettingDealsAndPositionChanges) {
    sim_ea::terminal ea({.mtv = 5});
    attach(ea);
    // A netting account has one position per symbol, so the same id comes back from each call
    // while the volume goes 0.5, 0.75, 0.5 bought, then 0.5 sold, then nothing.
    const uint64_t id = ea.net_deal("EURUSD", sim_ea::buy, 0.5, 1.1);  // open
    ASSERT_NE(id, 0u);
    ASSERT_EQ(ea.net_deal("EURUSD", sim_ea::buy, 0.25, 1.12), id);   // add
    ASSERT_EQ(ea.net_deal("EURUSD", sim_ea::sell, 0.25, 1.13), id);  // reduce
    ASSERT_EQ(ea.net_deal("EURUSD", sim_ea::sell, 1.0, 1.14), id);   // reverse to 0.5 sell
    ASSERT_EQ(ea.net_position_change("EURUSD", 1.2, 1.0), id);
    ASSERT_EQ(ea.net_deal("EURUSD", sim_ea::buy, 0.5, 1.15), id);  // close

    // What one message should carry. det is 0 for a deal that opens or adds, 1 for one that
    // reduces or closes and 2 for a reversal. pot is the position's side after the deal and potv
    // the side before it: 0 bought, 1 sold, -1 none. lots is the deal's volume, pos the unsigned
    // volume left.
    struct expect {
        int trans, det, pot, potv;
        const char* side;
        double lots, pos;
    };
    // The reversal row shows how the fields differ: selling 1.0 against 0.5 bought leaves 0.5
    // sold, so lots is 1.0, pos is 0.5 and the side goes from 0 to 1. The row with 9 is the stop
    // and target change, which is no deal: no side, no lots, and det at the default of the read.
    const expect rows[] = {
        {6, 0, 0, -1, "BUY", 0.5, 0.5}, {6, 0, 0, 0, "BUY", 0.25, 0.75}, {6, 1, 0, 0, "SELL", 0.25, 0.5},
        {6, 2, 1, 0, "SELL", 1.0, 0.5}, {9, -1, 1, 1, "", 0.0, 0.5},     {6, 1, -1, 1, "BUY", 0.5, 0.0},
    };
    const auto m = read_back(6);
    for (size_t i = 0; i < 6; ++i) {
        const expect& e = rows[i];
        EXPECT_EQ(m[i]->transtype(), e.trans) << i;
        EXPECT_EQ(m[i]->get_int("/det", -1), e.det) << i;
        EXPECT_EQ(m[i]->PositionType(), e.pot) << i;
        EXPECT_EQ(m[i]->get_int("/potv", -1), e.potv) << i;
        EXPECT_EQ(m[i]->action_from_deal_mt5().str(), e.side) << i;
        EXPECT_DOUBLE_EQ(m[i]->lots(), e.lots) << i;
        EXPECT_DOUBLE_EQ(m[i]->get_dbl("/pos", -1), e.pos) << i;
        EXPECT_EQ(m[i]->posid(), id) << i;
        // Position changes are left out here because a deal number is expected of deals alone.
        if (e.trans == 6) {
            EXPECT_NE(m[i]->deal(), 0u) << i;
        }
    }
    EXPECT_EQ(m[4]->get_int("/pitv", -1), 1);  // not reversed: before and after agree
    EXPECT_DOUBLE_EQ(m[4]->get_dbl("/sl", 0), 1.2);
    EXPECT_TRUE(ea.book_copy().positions().empty());
}

TEST_F(SimEa, HedgingOrdersAddedUpdatedAndDeleted) {
    sim_ea::terminal ea({.mtv = 54});
    attach(ea);
    // On a hedging account each opening makes its own position, so two positions in one symbol and
    // opposite directions exist side by side. The returned ticket is also the position's id in
    // later calls.
    const uint64_t a = ea.hedge_open({.symbol = "XAUUSD", .type = 0, .lots = 1.0, .price = 2000.0});
    const uint64_t b = ea.hedge_open({.symbol = "XAUUSD", .type = 1, .lots = 0.4, .price = 2001.0});
    ASSERT_EQ(ea.hedge_close(a, 0.5, 2010.0), a);  // partial
    // The partial close left 0.5 in a, and b holds 0.4. Closing one against the other takes 0.4
    // from both, so b disappears and a keeps 0.1.
    ASSERT_EQ(ea.hedge_close_by(a, b), a);         // 0.4 of each
    ASSERT_EQ(ea.hedge_position_change(a, 1990.0, 2050.0), a);
    const uint64_t stop = ea.pending_add({.symbol = "XAUUSD", .type = 4, .lots = 0.5, .price = 2100.0});
    ASSERT_EQ(ea.pending_update(stop, 2105.0, 0, 0), stop);
    // The filled order becomes a position under the order's own ticket, which the book check at
    // the end relies on.
    ASSERT_EQ(ea.pending_fill(stop, 2105.5), stop);
    const uint64_t limit =
        ea.pending_add({.symbol = "XAUUSD", .type = 7, .lots = 0.2, .price = 1900.0, .stop_limit = 1895.0});
    // The final true makes this update a cancel request, sent with order state 9. The order is
    // still in the book afterwards, so the delete that follows finds it.
    ASSERT_EQ(ea.pending_update(limit, 0, 0, 0, true), limit);
    ASSERT_EQ(ea.pending_delete(limit), limit);
    ASSERT_EQ(ea.hedge_close(a), a);  // the last 0.1

    // One message per call, in call order: 0 and 1 the openings, 2 to 4 the work on position a, 5
    // to 7 the stop order, 8 to 10 the stop-limit order, 11 the last close.
    const auto m = read_back(12);
    // opens: order added without a position id
    EXPECT_EQ(m[0]->transtype(), 0);
    EXPECT_EQ(m[0]->posid(), 0u);
    EXPECT_EQ(m[0]->ticket(), a);
    // partial close: the position and a volume above the closed lots
    EXPECT_EQ(m[2]->transtype(), 0);
    EXPECT_EQ(m[2]->posid(), a);
    EXPECT_NE(m[2]->ticket(), a);
    EXPECT_DOUBLE_EQ(m[2]->lots(), 0.5);
    // In a hedging close this field holds the volume before the close: 1.0 with 0.5 closed. In a
    // netting deal it holds what is left afterwards, so the two must not be read alike.
    EXPECT_DOUBLE_EQ(m[2]->get_dbl("/pos", 0), 1.0);
    EXPECT_EQ(m[2]->action().str(), "SELL");
    // close-by names the opposite position
    EXPECT_EQ(m[3]->get_uint64("/pidb", 0), b);
    EXPECT_EQ(m[3]->ticket_hedge(), b);
    EXPECT_DOUBLE_EQ(m[3]->lots(), 0.4);
    EXPECT_EQ(m[4]->transtype(), 9);
    EXPECT_DOUBLE_EQ(m[4]->get_dbl("/tp", 0), 2050.0);
    // pending order: added, updated, filled (deleted with the volume it opened)
    EXPECT_EQ(m[5]->transtype(), 0);
    EXPECT_EQ(m[5]->ordertype().str(), "STP");
    EXPECT_EQ(m[6]->transtype(), 1);
    EXPECT_DOUBLE_EQ(m[6]->get_dbl("/price", 0), 2105.0);
    EXPECT_EQ(m[7]->transtype(), 2);
    // The volume is what tells a fill from a cancellation, since both arrive as a deletion of the
    // order: 0.5 here, 0 for the deleted stop-limit order below.
    EXPECT_DOUBLE_EQ(m[7]->get_dbl("/pos", 0), 0.5);
    // stop-limit: its two prices, a cancel request, the deletion without volume
    EXPECT_EQ(m[8]->ordertype().str(), "STPLMT");
    EXPECT_DOUBLE_EQ(m[8]->get_dbl("/stp", 0), 1900.0);
    EXPECT_DOUBLE_EQ(m[8]->get_dbl("/lmt", 0), 1895.0);
    EXPECT_EQ(m[9]->get_int("/os", -1), 9);
    EXPECT_EQ(m[10]->transtype(), 2);
    // The default of -1 separates a zero that was really written from a missing tag.
    EXPECT_DOUBLE_EQ(m[10]->get_dbl("/pos", -1), 0.0);
    // In doubles 0.5 minus 0.4 is not exactly 0.1. EXPECT_DOUBLE_EQ allows a difference of four
    // units in the last place, enough for such a remainder.
    EXPECT_DOUBLE_EQ(m[11]->lots(), 0.1);
    EXPECT_DOUBLE_EQ(m[11]->get_dbl("/pos", 0), 0.1);

    const auto book = ea.book_copy();
    ASSERT_EQ(book.positions().size(), 1u);  // the filled stop order's position
    EXPECT_EQ(book.positions()[0].id, stop);
    EXPECT_TRUE(book.orders().empty());
}

TEST_F(SimEa, AnswersTheCopiersTexts) {
    sim_ea::terminal ea({.mtv = 5});
    const long long conn = attach(ea);
    ASSERT_NE(ea.net_deal("EURUSD", sim_ea::sell, 0.2, 1.1), 0u);
    const uint64_t order = ea.pending_add({.symbol = "EURUSD", .type = 2, .lots = 0.1, .price = 1.0});
    // Both trade messages must be in before the copier's texts go out, so that the EA's later
    // answer is message 2.
    ASSERT_TRUE(server.wait_messages(2, patience));

    // An information block as the copier sends it to a source that registered.
    qv_mfc_str names;
    // Put together by hand because copier_text takes integer values only, and this text carries an
    // account name.
    qv_bridge_protocol::add_category(names, 30);
    qv_bridge_protocol::add_tag(names, 750, 3);
    qv_bridge_protocol::add_tag(names, 751, qv_mfc_str("DU1234567"));
    qv_mfc_str money;
    qv_bridge_protocol::add_category(money, 25);
    qv_bridge_protocol::add_tag(money, 350, 10000.5);
    qv_bridge_protocol::add_tag(money, 351, 250.0);
    qv_mfc_str position;
    qv_bridge_protocol::add_category(position, 26);
    qv_bridge_protocol::add_tag(position, 300, qv_mfc_str("ESZ5"));
    qv_bridge_protocol::add_tag(position, 301, -2.0);
    qv_bridge_protocol::add_tag(position, 302, qv_mfc_str("DU1234567"));
    // Each text feeds its own part of the view: with category 30, tag 750 selects the meaning and
    // 751 holds the value, so 1/1 sets the copy mode, 2/2 the link state and 500/3 the copier's
    // level. The EA's level comes with category 31 instead.
    for (const qv_mfc_str& t :
         {copier_text(30, {{750, 1}, {751, 1}}), copier_text(30, {{750, 2}, {751, 2}}), names, money, position,
          copier_text(30, {{750, 1000}}), copier_text(31, {{750, 4}}), copier_text(30, {{750, 500}, {751, 3}})})
        ASSERT_TRUE(server.send(conn, t.str()));
    // The copier's level is set by the last of the eight texts. A WebSocket connection keeps the
    // order of its messages, so once this value is there the other seven have been handled as
    // well.
    ASSERT_TRUE(ea.wait_until([](const sim_ea::copier_view& v) { return v.copier_level.has_value(); }, patience));
    auto v = ea.view();
    EXPECT_EQ(v.copy_mode, 1);
    EXPECT_EQ(v.link_state, 2);
    EXPECT_EQ(v.master_account, "DU1234567");
    EXPECT_EQ(v.money, 10000.5);
    EXPECT_EQ(v.money_change, 250.0);
    EXPECT_EQ(v.ib_positions, (std::map<std::string, double>{{"ESZ5", -2.0}}));
    EXPECT_EQ(v.blocks, 1);
    EXPECT_EQ(v.ea_level, 4);
    EXPECT_EQ(v.copier_level, 3);
    // The same 750=2 text carries both outcomes: a link state of 2 here leaves no refusal, while
    // the negative codes in the next test are recorded as one.
    EXPECT_FALSE(v.refusal.has_value());
    ASSERT_EQ(v.texts.size(), 8u);
    EXPECT_EQ(v.texts[5].raw, ";1=30;750=1000");
    EXPECT_EQ(v.texts[4].category, 26);
    // The category itself is not repeated among the fields. Floating values arrive with six
    // decimals, so -2.0 is the text -2.000000.
    EXPECT_EQ(v.texts[4].fields,
              (std::vector<std::pair<int, std::string>>{{300, "ESZ5"}, {301, "-2.000000"}, {302, "DU1234567"}}));

    // 750=5: the EA answers with its book at once.
    ASSERT_TRUE(server.send(conn, copier_text(30, {{750, 5}, {751, 7}}).str()));
    ASSERT_TRUE(server.wait_messages(3, patience));
    qv_mt_protocol report(server.messages()[2].text);
    EXPECT_EQ(report.msgt(), 3);
    EXPECT_EQ(report.orders_str().str(), std::to_string(order));
    EXPECT_EQ(report.net_str().str(), "EURUSD=-0.2");
    // The 7 from tag 751 comes back in the answer, which lets the copier match a report to its
    // request.
    EXPECT_EQ(report.sync_str().str(), "7");
    EXPECT_EQ(ea.view().position_requests, std::vector<int>{7});

    // 29: the EA detaches.
    ASSERT_TRUE(server.send(conn, copier_text(29, {}).str()));
    EXPECT_TRUE(server.wait_closed(conn, patience));
    // The server can notice the closing before the terminal has updated its own view, so the view
    // is waited for separately.
    ASSERT_TRUE(ea.wait_until([](const sim_ea::copier_view& x) { return x.closed; }, patience));
    EXPECT_TRUE(ea.view().close_requested);
    EXPECT_FALSE(ea.connected());
    // Once detached, a send reports failure through its result.
    EXPECT_FALSE(ea.send_sync());
}

TEST_F(SimEa, RecordsARefusalAndTheCloseThatFollows) {
    for (int code : {-2, -3}) {
        sim_ea::terminal ea({.account = "9" + std::to_string(-code)});
        const long long conn = attach(ea);
        ASSERT_TRUE(ea.send_register());
        // The refusal is sent ahead of the close so that the terminal reads it first, and it must
        // still be in the view after the link has gone.
        ASSERT_TRUE(server.send(conn, copier_text(30, {{750, 2}, {751, code}}).str()));
        server.close(conn);
        ASSERT_TRUE(ea.wait_until([](const sim_ea::copier_view& v) { return v.closed; }, patience));
        const auto v = ea.view();
        EXPECT_EQ(v.refusal, code);
        // The server closed the link here and no category 29 text was sent, so the view must not
        // count this as a request to detach.
        EXPECT_FALSE(v.close_requested);
    }
}

// Uses a recorder in place of the fixture's server because the kind of each frame is under test,
// not just its text. The switch applies to later sends: the first frame is binary, the second
// text.
TEST(SimEaFrames, BinaryByDefaultTextOnRequest) {
    vlx_test::frame_recorder recorder;
    sim_ea::terminal ea;
    std::string error;
    ASSERT_TRUE(ea.connect("ws://127.0.0.1:" + std::to_string(recorder.port()) + "/", {}, &error)) << error;
    ASSERT_TRUE(ea.send_unknown(7));
    ea.use_text_frames(true);
    ASSERT_TRUE(ea.send_end_boarding());
    ASSERT_TRUE(recorder.wait_frames(2, patience));
    const auto frames = recorder.frames();
    EXPECT_TRUE(frames[0].binary);
    EXPECT_FALSE(frames[1].binary);
    EXPECT_EQ(qv_mt_protocol(frames[0].payload).msgt(), 7);
    EXPECT_EQ(qv_mt_protocol(frames[1].payload).msgt(), 6);
    ea.close();
}

TEST_F(SimEa, SendsBadInputAsItIs) {
    sim_ea::terminal ea;
    attach(ea);
    ASSERT_TRUE(ea.send_raw(R"({"msgt":4,"lots":1,"price":2})"));  // integers in floating fields
    ASSERT_TRUE(ea.send_raw("{not json"));
    // One character longer than the reader's limit. The terminal must send it and the server must
    // deliver it at full length; only the reader turns it down.
    const std::string big(qv_mt_protocol::max_text + 1, ' ');
    ASSERT_TRUE(ea.send_raw(big));
    ASSERT_TRUE(server.wait_messages(3, patience));
    const auto all = server.messages();
    qv_mt_protocol integers(all[0].text);
    EXPECT_DOUBLE_EQ(integers.lots(), 1.0);
    EXPECT_DOUBLE_EQ(integers.get_dbl("/price", 0), 2.0);
    EXPECT_FALSE(qv_mt_protocol(all[1].text).parse_ok());
    EXPECT_EQ(all[2].text.size(), big.size());
    EXPECT_FALSE(qv_mt_protocol(all[2].text).parse_ok());
}

TEST(SimEaTls, TrustsTheCertificateOnlyByItsPin) {
    const auto cert = vlx_test::test_certificate::make();
    vlx_test::ea_test_server tls_server(cert);
    const std::string url = tls_server.url("/mt");
    // Stops the test if the server did not offer an encrypted address, since the pin checks below
    // would then prove nothing.
    ASSERT_EQ(url.rfind("wss://", 0), 0u);

    sim_ea::terminal good;
    std::string error;
    ASSERT_TRUE(good.connect(url, cert.fingerprint, &error)) << error;
    ASSERT_TRUE(good.send_register());
    ASSERT_TRUE(tls_server.wait_messages(1, patience));
    EXPECT_EQ(qv_mt_protocol(tls_server.messages()[0].text).msgt(), 0);

    std::string wrong = cert.fingerprint;
    // Changes one character and keeps the length: an A becomes B, anything else becomes A, so the
    // result surely differs from the real fingerprint.
    wrong[0] = wrong[0] == 'A' ? 'B' : 'A';
    sim_ea::terminal refused;
    EXPECT_FALSE(refused.connect(url, wrong, &error));
    EXPECT_NE(error.find("TLS handshake"), std::string::npos) << error;

    sim_ea::terminal unpinned;
    // Without a pin the connection must fail with an error about the fingerprint, not about the
    // handshake, so a caller can tell a missing pin from a wrong one.
    EXPECT_FALSE(unpinned.connect(url, "", &error));
    EXPECT_NE(error.find("fingerprint"), std::string::npos) << error;

    sim_ea::terminal plain;  // a plain link to a TLS port gets no further than the handshake
    EXPECT_FALSE(plain.connect("ws://127.0.0.1:" + std::to_string(tls_server.port()) + "/mt", "", &error));
    // The one message already there came from the good terminal. A second would mean that one of
    // the three failed connections got data through.
    EXPECT_FALSE(tls_server.wait_messages(2, 200ms));
}

}  // namespace
