/*
 * Pins down how mt_ib_order names, tracks and describes an order. Static helpers run through
 * tables of inputs; the other tests set public fields and the facade's script, then read the order
 * back together with the sent messages, the log file or the database row. The ticket text is
 * cached inside the order, so it matters when a test sets a number and when it asks for the text.
 */
#include "src/config/platform.h"
#include "tests/src/routing/mtorder_fixture.h"

namespace {

using vlx_test::mtorder_fixture;
using vlx_test::text;

TEST(MtOrderVocabulary, CategoriesTicketTextsAndSuffixTests) {
    // The codes 22 and -1 have no name and share the word of code 0, so a caller cannot tell an
    // invalid category from an unknown one by the text.
    const struct {
        int code;
        const char* name;
    } categories[] = {{0, "unknown"},        {1, "entry"},          {10, "_mt5_open_pending"},
                      {18, "stop to close"}, {21, "partial close"}, {22, "unknown"},
                      {-1, "unknown"}};
    for (const auto& c : categories) EXPECT_EQ(mt_ib_order::order_category(c.code).str(), c.name) << c.code;

    // The category picks the suffix: 5 gives _t, 6 gives _s, 3 gives _c, and 4 and 1 give none. A
    // ticket of 0 yields an empty text even where a suffix would apply. The last row is 2^64 - 1,
    // which must be printed unsigned.
    const struct {
        uint64_t ticket;
        int category;
        const char* text;
    } tickets[] = {{48213, 5, "48213_t"},
                   {48213, 6, "48213_s"},
                   {48213, 3, "48213_c"},
                   {48213, 4, "48213"},
                   {48213, 1, "48213"},
                   {0, 5, ""},
                   {0, 1, ""},
                   {18446744073709551615ULL, 6, "18446744073709551615_s"}};
    for (const auto& t : tickets)
        EXPECT_EQ(mt_ib_order::ticket_str(t.ticket, t.category, 0).str(), t.text) << t.ticket << " " << t.category;

    EXPECT_TRUE(mt_ib_order::is_stop_ticket(text("12_s")));
    EXPECT_FALSE(mt_ib_order::is_target_ticket(text("12_s")));
    EXPECT_TRUE(mt_ib_order::is_target_ticket(text("12_t")));
    EXPECT_TRUE(mt_ib_order::is_close_ticket(text("12_c")));
    // Underscore and letter are both required, and a text of one character must not be read before
    // its start.
    EXPECT_FALSE(mt_ib_order::is_stop_ticket(text("_")));
    EXPECT_FALSE(mt_ib_order::is_stop_ticket(text("s")));
    EXPECT_TRUE(mt_ib_order::is_entry_ticket(text("")));
    EXPECT_TRUE(mt_ib_order::is_entry_ticket(text("12")));
    // An entry ticket is not simply one that fails the three other tests: an unknown suffix is
    // refused here, while the empty text above passes.
    EXPECT_FALSE(mt_ib_order::is_entry_ticket(text("12_x")));

    EXPECT_EQ(mt_ib_order::parseresult2string(-2).str(), "internal");
    EXPECT_EQ(mt_ib_order::parseresult2string(2).str(), "not handled");
    EXPECT_EQ(mt_ib_order::parseresult2string(3).str(), "Unknown parse result=3");
    EXPECT_EQ(mt_ib_order::orderstatus2bkcolor(3, nullptr), 0xFFFFFFu);
    EXPECT_EQ(mt_ib_order::orderstatus2fgcolor(3, nullptr), 0x000000u);
    // The three colour parts sit in one number with the weights 1, 256 and 65536; 0, 180 and 40
    // make 2667520.
    EXPECT_EQ(mt_ib_order::orderstatus2bkcolor(8, nullptr), 0u + 180 * 256 + 40 * 65536);
    EXPECT_EQ(mt_ib_order::orderstatus2fgcolor(10, nullptr), 0u);
}

TEST_F(mtorder_fixture, TicketTextOfAnOrderFallsBackToThePositionId) {
    auto o = order();
    EXPECT_EQ(mt_ib_order::oca_type().str(), "2");
    EXPECT_EQ(o->status, mt_ib_order::st_initial);
    EXPECT_EQ(o->transmit_state, -1);
    // The raw text shows the zero, while the ticket text stays empty as long as neither a ticket
    // nor a position id is known.
    EXPECT_EQ(o->ticket_raw_str().str(), "0");
    EXPECT_EQ(o->ticket_str(false).str(), "");
    EXPECT_FALSE(o->ticket_valid());

    o->position_id = 7;
    o->category = mt_ib_order::cat_stop;
    // The empty text asked for earlier does not count as cached: with a number available, even
    // ticket_str(false) builds one. The ticket is still 0, so the position id 7 takes its place.
    EXPECT_EQ(o->ticket_str(false).str(), "7_s");
    EXPECT_EQ(o->ticket_raw_str().str(), "7");
    EXPECT_TRUE(o->ticket_valid());
    // The text is a cache: a new ticket number shows only when it is rebuilt.
    o->ticket = 48213;
    EXPECT_EQ(o->ticket_str(false).str(), "7_s");
    EXPECT_EQ(o->ticket_str(true).str(), "48213_s");

    // Reset drops the cached text along with the source; otherwise a reused order would still show
    // 48213_s.
    o->Reset(nullptr);
    EXPECT_EQ(o->ticket_str(false).str(), "");
    EXPECT_EQ(o->pinstance(), nullptr);
    EXPECT_EQ(o->mt_version(), 0);
}

TEST_F(mtorder_fixture, TargetIndexIsSetOnceAndAChangeIsRefusedWithALine) {
    auto o = order();
    o->ticket = 48213;
    // Neither this first assignment nor the repeated 2 may write a line, which is what the second
    // search in the log at the end depends on.
    o->assign_target(2);
    EXPECT_EQ(o->target_index, 2);
    o->assign_target(2);
    EXPECT_EQ(o->target_index, 2);
    o->assign_target(3);
    EXPECT_EQ(o->target_index, 2);
    const std::string written = source_log();
    const std::string line =
        "order 48213: target changed 2 -> 3 after it was created - refused (the order-stack key "
        "must not move)";
    const size_t at = written.find(line);
    ASSERT_NE(at, std::string::npos) << written;
    EXPECT_EQ(written.find("target changed", at + line.size()), std::string::npos);  // once, for the 3 only
}

TEST_F(mtorder_fixture, StatusReportKeepsWhatAReportOfZeroDoesNotKnow) {
    auto o = order(false);
    o->perm_id = 555;
    o->filled_qty = 3;
    o->remaining = 7;
    o->target_order = std::make_shared<mt_ib_order>(nullptr);
    o->stop_order = std::make_shared<mt_ib_order>(nullptr);
    o->target_order->parent_perm_id = o->stop_order->parent_perm_id = 555;

    // The zeros leave the order's own 555, 3 and 7 as they are. The target and stop orders,
    // however, take over the reported permanent id unfiltered, so their parent id drops from 555
    // to 0.
    EXPECT_EQ(o->UpdateOrderStatus(8, 0, 0, 0), 8);
    EXPECT_EQ(o->perm_id, 555);
    EXPECT_EQ(o->filled_qty, 3);
    EXPECT_EQ(o->remaining, 7);
    EXPECT_EQ(o->target_order->parent_perm_id, 0);
    EXPECT_EQ(o->stop_order->parent_perm_id, 0);
    EXPECT_FALSE(o->done);

    o->UpdateOrderStatus(11, 600, 4, 6);
    EXPECT_EQ(o->perm_id, 600);
    EXPECT_EQ(o->filled_qty, 4);
    EXPECT_EQ(o->remaining, 6);
    EXPECT_EQ(o->target_order->parent_perm_id, 600);
    EXPECT_FALSE(o->done);
    // Status 1 alone marks the order as done; 8 and 11 before it did not.
    o->UpdateOrderStatus(1, 0, 0, 0);
    EXPECT_TRUE(o->done);
    o->UpdateOrderStatus(8, 0, 0, 0);
    EXPECT_TRUE(o->done);  // never cleared but by Reset

    // Without an owning source nothing is stored or sent.
    EXPECT_TRUE(globals->sent.empty());

    // The update needs an order owned by a shared_ptr. One built on the stack throws even without
    // a source.
    mt_ib_order on_stack(nullptr);
    EXPECT_THROW(on_stack.UpdateOrderStatus(8, 0, 0, 0), std::bad_weak_ptr);
}

TEST_F(mtorder_fixture, StatusReportIsStoredAndBroadcastOnlyWhereTheSourceAllows) {
    open_db();
    auto o = order();
    o->ticket = 48213;
    o->position_id = 777;
    o->category = mt_ib_order::cat_target;
    // A semicolon separates the fields of the message, so it has to be replaced: the text goes out
    // as EUR_USD=x. The equals sign may stay.
    o->mt_symbol = "EUR;USD=x";
    o->order_size = 20000;
    o->action = "SELL";
    o->target_index = 3;

    // The writer thread stays out until all three reports are queued, so that the rows it writes do not depend on
    // how fast it runs.
    std::unique_lock<std::recursive_mutex> hold(source->db->db_lock());

    // Broadcasts off: stored, nothing sent.
    source->broadcast = false;
    source->socket = 9;
    o->UpdateOrderStatus(8, 901, 0, 20000);
    EXPECT_TRUE(globals->sent.empty());

    // Broadcasts on but the expert advisor not connected: still nothing sent.
    source->broadcast = true;
    source->socket = 0;
    o->UpdateOrderStatus(8, 0, 0, 0);
    EXPECT_TRUE(globals->sent.empty());

    source->socket = 9;
    o->UpdateOrderStatus(11, 0, 5000, 15000);
    ASSERT_EQ(globals->sent.size(), 1u);
    EXPECT_EQ(globals->sent[0], ";1=27;552=11;550=48213_t;551=777;555=EUR_USD=x;553=20000;554=5000;556=SELL");

    // The lock is released first, because the writer cannot work while this thread holds it, and
    // stop_writer() has to see the queue written before the query reads the table.
    hold.unlock();
    source->db->stop_writer();
    // The row shows the last of the three reports, status 11 with 5000 filled. The category 5
    // appears twice, as the suffix _t and in the orderrole column.
    EXPECT_EQ(source->db
                  ->select_single_str(text("SELECT ticket || '|' || orderstatus || '|' || filled || '|' || positionid "
                                           "|| '|' || target_id || '|' || orderrole || '|' || mt_location FROM orders"),
                                      false)
                  .str(),
              "48213_t|11|5000|777|3|5|C:/MT5/terminal");
}

TEST_F(mtorder_fixture, StatusSetsAndWaits) {
    auto o = order(false);
    // 2^32 + 1, so a uid cut to 32 bits would become 1 and miss its scripted status.
    o->uid = 4294967297LL;
    // The flags matter for a few codes only: 4 is dead just when the first argument of IsDead is
    // true, and 3 and 6 are pending just when the second argument of IsPendingAll is true. Code 4
    // can thus be dead and pending at once.
    const struct {
        int code;
        bool definite, dead, dead_inactive, pending_all, pending_all_cancelling;
    } cases[] = {
        {0, false, false, false, false, false}, {1, false, true, true, false, false},
        {2, false, false, false, true, true},   {3, false, false, false, false, true},
        {4, false, false, true, true, true},    {5, true, false, false, true, true},
        {6, true, false, false, false, true},   {9, true, true, true, false, false},
        {11, true, false, false, true, true},   {12, true, true, true, false, false},
    };
    for (const auto& c : cases) {
        facade->statuses[o->uid] = c.code;
        EXPECT_EQ(o->status_in_definite_state(true), c.definite) << c.code;
        EXPECT_EQ(o->IsDead(false, false), c.dead) << c.code;
        EXPECT_EQ(o->IsDead(true, false), c.dead_inactive) << c.code;
        EXPECT_EQ(o->IsPendingAll(false, false), c.pending_all) << c.code;
        EXPECT_EQ(o->IsPendingAll(false, true), c.pending_all_cancelling) << c.code;
        // The two pending tests differ in status 1, which IsPendingAll2 counts as pending although
        // IsDead calls it dead.
        EXPECT_EQ(o->IsPendingAll2(false, false), c.pending_all || c.code == 1) << c.code;
    }

    // A market order waits for "Filled"; a pending one for a working status.
    o->order_type = "MKT";
    facade->statuses[o->uid] = 9;
    EXPECT_TRUE(o->wait_filled(3));
    facade->statuses[o->uid] = 8;
    facade->status_asks = 0;
    EXPECT_FALSE(o->wait_filled(30));
    EXPECT_EQ(facade->status_asks, 10);  // about one poll per 3 units
    o->order_type = "LMT";
    // A wait of 0 still looks at the status once, so an order that already works is accepted
    // without any delay.
    EXPECT_TRUE(o->wait_filled(0));
    facade->statuses[o->uid] = 0;  // unknown is final: the answer comes at once
    facade->status_asks = 0;
    EXPECT_FALSE(o->wait_filled(300));
    EXPECT_EQ(facade->status_asks, 1);

    auto other = order(false);
    other->uid = 99;
    facade->statuses[o->uid] = 8;
    facade->statuses[99] = 2;
    // The null entry is skipped. One order in an indefinite state, here 99 with status 2, is
    // enough to fail the whole wait.
    EXPECT_FALSE(mt_ib_order::wait_for_definite_state({o, nullptr, other}, 20));
    facade->statuses[99] = 10;
    EXPECT_TRUE(mt_ib_order::wait_for_definite_state({o, nullptr, other}, 20));
    // The wait also stores the polled status in the order, so callers need not ask again.
    EXPECT_EQ(other->status, 10);

    // Resending needs a transmission, a transmitted or inactive status and the replace delay passed.
    o->transmit_state = 0;
    // With a delay of 0 and an inactive status, only the missing transmission is left to refuse
    // the resend.
    o->status = mt_ib_order::st_inactive;
    globals->delay_ms = 0;
    EXPECT_FALSE(o->canResend());
    o->transmit_state = 1;
    // Must come from the same 32-bit millisecond clock that canResend() compares with.
    o->transmit_tick = platform::tick_ms32();
    EXPECT_TRUE(o->canResend());
    // One hour, far longer than the test runs, so the delay cannot have passed.
    globals->delay_ms = 3600000;
    EXPECT_FALSE(o->canResend());
}

TEST_F(mtorder_fixture, DescriptionsAndLogLines) {
    auto o = order();
    o->category = mt_ib_order::cat_entry;
    o->action = "BUY";
    o->order_type = "LMT";
    o->order_size = 100;
    o->mt_symbol = "EURUSD";
    o->ticket = 48213;
    o->ticket_str(false);
    o->lmt_price = 1.1;
    o->uid = 42;
    o->position_id = 48213;
    o->set_contract(contract(100000));
    EXPECT_EQ(o->GetDescription(text("[IN]"), text("done"), false).str(),
              "[IN] entry BUY LMT 100 mt=EURUSD ticket=48213 lmt=1.10000000 aux=0.00000000 uid=42 sbl=EUR.USD "
              "status=Initial filled=0 pos-id=48213 mt-stop=0.00000000 mt-target=0.00000000 conid=756733 magic=0 "
              "allocation= permid=0 done");
    // For version 4 the position id is shown as root. An order without a source reports version 0
    // and gets the same label.
    source->version = 4;
    EXPECT_NE(o->GetDescription(text("p"), text("s"), false).str().find(" root=48213 "), std::string::npos);
    EXPECT_NE(order(false)->GetDescription(text("p"), text("s"), false).str().find(" root=0 "), std::string::npos);

    const std::string dump = o->fingerprint().str();
    // rfind with position 0 can match at the start only, so this tests a prefix without searching
    // the whole dump.
    EXPECT_EQ(dump.rfind(" MT symbol\t: EURUSD\r\n IB symbol\t: EUR.USD\r\n ticket\t\t: 48213\r\n", 0), 0u);
    EXPECT_NE(dump.find("\r\n " + std::string(79, '-') + "\r\n order status\t: Initial\r\n mt version\t: 4\r\n"),
              std::string::npos);
    EXPECT_NE(dump.find(" conid\t\t: 756733"), std::string::npos);

    // With an order the line goes through the source's log_order, so it is looked for in logged
    // and not in the file.
    o->log_me(text("[OUT]"), text("sent"), 3, text());
    ASSERT_EQ(source->logged.size(), 1u);
    EXPECT_EQ(source->logged[0].rfind("[OUT] entry BUY LMT 100", 0), 0u);

    // Without an order the line goes to the source's log file. A ticket is put in front of the
    // text, an empty one is left out, and without a source the line is dropped.
    mt_ib_order::log(nullptr, text("[X]"), text("gone"), 2, text("48213_s"), source);
    mt_ib_order::log(nullptr, text("[X]"), text("plain"), 2, text(), source);
    mt_ib_order::log(nullptr, text("[X]"), text("nowhere"), 2, text(), nullptr);
    const std::string written = source_log();
    EXPECT_NE(written.find("[X] ticket=48213_s gone"), std::string::npos);
    EXPECT_NE(written.find("[X] plain"), std::string::npos);
    EXPECT_EQ(written.find("nowhere"), std::string::npos);
}

}  // namespace
