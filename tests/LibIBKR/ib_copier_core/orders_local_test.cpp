// The order side without TWS: the local checks and their lines, the reference limit, lookups by uid, the order
// store, and the hourly pruning of the books with a test clock.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "LibIBKR/ib_copier_core/OrderRef.h"
#include "LibIBKR/ib_copier_core/wire_text.h"
#include "connection_fixture.h"

using namespace ib_test;
using rororudu::PlaceError;

namespace {

// Both prices default to the unset marker, so a row that gives no price tests an order without
// one, not an order priced at 0.
tws::Order order(const std::string& action, double qty, const std::string& type, double lmt = tws::UNSET_DOUBLE,
                 double aux = tws::UNSET_DOUBLE) {
    tws::Order o;
    o.action = action;
    o.totalQuantity = tws::Decimal(qty);
    o.orderType = type;
    o.lmtPrice = lmt;
    o.auxPrice = aux;
    return o;
}

// Builds a report as TWS would send it. The uid travels only inside the JSON of `order_ref`, which
// is where the copier learns which uid belongs to `order_id`.
rororudu::OrderStatusInfo reported(int order_id, long long uid, const std::string& status) {
    rororudu::OrderStatusInfo r;
    r.order_id = order_id;
    // Has to be the client id of the connection under test: a report that belongs to another API
    // client is passed over and would never reach the book.
    r.client_id = 100;
    r.status = status;
    r.total_qty = 5;
    rororudu::OrderRef ref;
    ref.uid = uid;
    r.order_ref = ref.to_json();
    return r;
}

// A caller's reference whose text, once it carries `uid`, is exactly `length` characters.
std::string reference_of_length(long long uid, std::size_t length) {
    // Measures the text with an empty custom value, then pads that value, each 'x' adding one
    // character. For uid 1 the base `{"v":1,"u":1,"t":0,"c":{"k":""}}` is 32 characters, so a
    // length of 181 takes 149 of them. `length` must not be below the base, or the unsigned
    // subtraction wraps round.
    rororudu::OrderRef ref;
    ref.uid = uid;
    ref.custom = R"({"k":""})";
    const std::size_t base = ref.to_json().size();
    ref.custom = R"({"k":")" + std::string(length - base, 'x') + R"("})";
    return ref.to_json();
}

// Keeps what the copier writes in plain vectors for the test to inspect, and answers the questions
// asked at attach time with fixed values: one execution id already stored and 500 as the highest
// uid used.
class RecordingStore : public rororudu::ICopierStore {
public:
    void save_order(const rororudu::StoredOrder& o) override { orders.push_back(o); }
    void replace_order_ref(std::int64_t uid, const std::string& ref) override { refs.emplace_back(uid, ref); }
    void save_execution(const rororudu::StoredExecution& e) override { execs.push_back(e); }
    std::vector<std::string> exec_ids() override { return {"stored.1"}; }
    std::int64_t highest_uid() override { return 500; }
    std::optional<rororudu::StoredOrder> find_order(std::int64_t) override { return std::nullopt; }
    std::vector<rororudu::StoredOrder> orders;
    std::vector<std::pair<std::int64_t, std::string>> refs;
    std::vector<rororudu::StoredExecution> execs;
};

}  // namespace

// Each row goes through `validate_order` alone; `PlaceError{}`, the value 0, stands for an
// accepted order. The rows show that the action must be upper case while the order type may be in
// either case, and that a limit price must be finite even on a market order, which needs none.
TEST(OrdersLocal, ValidationTable) {
    Connection c(quick_config(1));
    // NaN compares false with any number, so a plain "not above zero" test lets it through;
    // infinity passes such a test as well. Both therefore need rows of their own, for the size and
    // for the price.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A contract id alone identifies an instrument: this one has no symbol and is accepted, while
    // the wholly empty contract is refused.
    tws::Contract by_id;
    by_id.conId = 265598;
    struct Case {
        tws::Contract contract;
        tws::Order order;
        PlaceError expected;
    } cases[] = {
        {stock("AAPL"), order("buy", 1, "MKT"), PlaceError::MISSING_ACTION},
        {stock("AAPL"), order("BUY", 1, "mkt"), PlaceError{}},
        {stock("AAPL"), order("SSHORT", 1, "MOC"), PlaceError{}},
        {stock("AAPL"), order("BUY", 1, ""), PlaceError::MISSING_ORDERTYPE},
        {stock("AAPL"), order("BUY", 0, "MKT"), PlaceError::MISSING_SIZE},
        {stock("AAPL"), order("BUY", -2, "MKT"), PlaceError::MISSING_SIZE},
        {stock("AAPL"), order("BUY", nan, "MKT"), PlaceError::MISSING_SIZE},
        {stock("AAPL"), order("BUY", inf, "MKT"), PlaceError::MISSING_SIZE},
        {stock("AAPL"), order("BUY", 1, "LMT"), PlaceError::MISSING_PRICE},
        {stock("AAPL"), order("BUY", 1, "LMT", 10), PlaceError{}},
        {stock("AAPL"), order("BUY", 1, "LMT", nan), PlaceError::MISSING_PRICE},
        {stock("AAPL"), order("BUY", 1, "MKT", inf), PlaceError::MISSING_PRICE},
        {stock("AAPL"), order("BUY", 1, "STP LMT", 10), PlaceError::MISSING_PRICE},
        {stock("AAPL"), order("BUY", 1, "STP LMT", 10, 9), PlaceError{}},
        {stock("AAPL"), order("BUY", 1, "stp", tws::UNSET_DOUBLE, 9), PlaceError{}},
        {stock("AAPL"), order("BUY", 1, "MIT"), PlaceError::MISSING_PRICE},
        {stock("AAPL"), order("BUY", 1, "TRAIL"), PlaceError{}},
        {tws::Contract{}, order("BUY", 1, "MKT"), PlaceError::INVALID_CONTRACT},
        {by_id, order("BUY", 1, "MKT"), PlaceError{}},
    };
    for (const auto& k : cases)
        EXPECT_EQ(c.api->validate_order(k.contract, k.order), k.expected)
            << k.order.action << " " << k.order.orderType << " " << k.order.totalQuantity.value();
    // `order()` builds the quantity from a double, so the unset marker has to be assigned
    // afterwards and cannot be a row of the table.
    tws::Order unset = order("BUY", 1, "MKT");
    unset.totalQuantity = tws::UNSET_DECIMAL;
    EXPECT_EQ(c.api->validate_order(stock("AAPL"), unset), PlaceError::MISSING_SIZE);

    // The same checks seen through `place_order`, which returns the error as a negative number.
    // The connection was never opened, yet the answers are -1, -5 and -13 rather than -7 for the
    // missing order id: these checks come first. The lines say uid=0 because no uid has been
    // handed out at that point.
    EXPECT_EQ(c.api->place_order(stock("AAPL"), order("buy", 1, "MKT"), 0), -1);
    EXPECT_TRUE(c.log.has("W|refused|WIRE! placeOrder uid=0 REFUSED LOCALLY: MISSING_ACTION - nothing sent to TWS"));
    EXPECT_EQ(c.api->place_order(tws::Contract{}, order("BUY", 1, "MKT"), 0), -5);
    EXPECT_EQ(c.api->place_order(stock("AAPL"), order("BUY", 1, "MKT"), 42), -13);
    EXPECT_TRUE(c.log.has("WIRE! placeOrder uid=0 REFUSED LOCALLY: PARENT_UNKNOWN - parent uid 42 - nothing sent"));
}

// The uid is part of the text being measured, so it has to be allocated before the length can be
// checked. The refused first order has used up uid 1, and the second attempt runs as uid 2.
TEST(OrdersLocal, ReferenceLimitSpendsTheUid) {
    Connection c(quick_config(1));
    auto o = order("BUY", 1, "MKT");
    // One character over the limit of 180. The reference already carries uid 1, the one this
    // placement will receive, so writing the uid in does not change the length.
    o.orderRef = reference_of_length(1, 181);
    EXPECT_EQ(c.api->place_order(stock("AAPL"), o, 0), -10);
    EXPECT_TRUE(c.log.has("WIRE! placeOrder uid=1 REFUSED LOCALLY: REF_TOO_LONG - ref is 181 chars"));
    o.orderRef = reference_of_length(2, 180);  // fits; refused only because TWS gave no order id yet
    EXPECT_EQ(c.api->place_order(stock("AAPL"), o, 0), -7);
    EXPECT_TRUE(c.log.has("WIRE! PLACE uid=2 REFUSED LOCALLY: BUFFER_DISABLED - no order id from TWS yet"));
}

TEST(OrdersLocal, UnknownUidsAndFinishedOrders) {
    Connection c(quick_config(1));
    auto& api = *c.api;
    EXPECT_EQ(api.modify_order(5, stock("AAPL"), order("BUY", 1, "MKT"), 0), -20);
    EXPECT_TRUE(c.log.has("WIRE! modifyOrder uid=5 REFUSED LOCALLY: UID_UNKNOWN - nothing sent to TWS"));
    EXPECT_EQ(api.cancel_order(5), -20);
    EXPECT_TRUE(c.log.has("WIRE! cancelOrder uid=5 REFUSED LOCALLY: UID_UNKNOWN - nothing sent to TWS"));

    // A report is enough to make a uid known: from here on uid 77 leads to order id 31, and the
    // answer changes from unknown (-20) to not modifiable (-21).
    api.hook_open_order(reported(31, 77, "Filled"));
    EXPECT_TRUE(c.log.has("uid 77 -> orderId 31 learned from openOrder"));
    EXPECT_EQ(api.modify_order(77, stock("AAPL"), order("BUY", 1, "MKT"), 0), -21);
    EXPECT_TRUE(c.log.has("REFUSED LOCALLY: NOT_MODIFIABLE - local status=Filled id=31 - nothing sent to TWS"));
    // The order is as finished as before, but the unknown parent is reported instead: the parent
    // is looked up before the status is judged.
    EXPECT_EQ(api.modify_order(77, stock("AAPL"), order("BUY", 1, "MKT"), 99), -13);
    EXPECT_GE(api.next_order_id_value(), 32);  // a reported id is never handed out again

    EXPECT_STREQ(rororudu::to_string(PlaceError::NOT_MODIFIABLE), "NOT_MODIFIABLE");
    // Numbers that name no error give "?", including 0, the value `validate_order` returns for an
    // accepted order.
    EXPECT_STREQ(rororudu::to_string(static_cast<PlaceError>(-15)), "?");
    EXPECT_STREQ(rororudu::to_string(static_cast<PlaceError>(0)), "?");
    EXPECT_STREQ(rororudu::to_string(static_cast<PlaceError>(3)), "?");
}

TEST(OrdersLocal, CustomKeysOfAnOrdersReference) {
    Connection c(quick_config(1));
    auto& api = *c.api;
    auto r = reported(40, 12, "Submitted");
    // Carries a ticket and a custom key, so that the check after the write can show that setting
    // "/z" leaves the other members as they were.
    r.order_ref = R"({"v":1,"u":12,"t":3,"c":{"k":"2"}})";
    api.hook_open_order(r);
    EXPECT_EQ(api.get_order_ref(12, "/k"), "2");
    EXPECT_FALSE(api.get_order_ref(13, "/k"));
    EXPECT_EQ(api.set_order_ref(12, "/z", "v"), 0);
    EXPECT_EQ(api.open_orders()[0].order_ref, R"({"v":1,"u":12,"t":3,"c":{"k":"2","z":"v"}})");
    EXPECT_EQ(api.set_order_ref(13, "/z", "v"), -20);
    // 200 characters of value alone exceed the 180 allowed for the whole reference, so the limit
    // holds for later changes too, not just for placements.
    EXPECT_EQ(api.set_order_ref(12, "/long", std::string(200, 'x')), -10);
    EXPECT_TRUE(c.log.has("set_order_ref uid=12 '/z' updated"));
}

TEST(OrdersLocal, PruningKeepsWorkingOrdersAndForgetsOldOnes) {
    Connection c(quick_config(1));
    auto& api = *c.api;
    std::int64_t now = 1'000'000'000;
    // The clock counts milliseconds and reads `now` by reference, so adding to `now` moves the
    // time the books see without any waiting.
    api.set_book_clock([&] { return now; });
    api.hook_open_order(reported(1, 10, "Filled"));
    api.hook_open_order(reported(2, 11, "Submitted"));
    rororudu::ExecutionInfo fill;
    fill.exec_id = "e1";
    fill.order_id = 1;
    fill.shares = 5;
    api.hook_exec_details(fill);
    api.prune_books_if_due();  // the first call only starts the clock
    now += 30LL * 60 * 1000;
    api.hook_open_order(reported(3, 12, "Cancelled"));  // finished, but only half an hour before the prune
    now += 25LL * 3600 * 1000;
    // Age counts from the last report, so this repeat makes order 3 fresh again. At the prune,
    // order 1 and execution e1 are 25.5 hours old (91,800,000 ms against 86,400,000 for a day) and
    // go. Order 2 is just as old but still working, so two orders are kept.
    api.hook_open_order(reported(3, 12, "Cancelled"));
    api.prune_books_if_due();
    EXPECT_TRUE(
        c.log.has("books pruned: 1 finished order(s) last reported over a day ago, 1 exec id(s) over a day old; 2 "
                  "order(s) kept"));
    const auto left = api.open_orders();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].order_id, 2);  // working: kept however old
    EXPECT_EQ(left[1].order_id, 3);
    // Only the book entry was dropped. The answer may be some other refusal, but not the one for
    // an unknown uid.
    EXPECT_NE(api.cancel_order(10), -20);  // its uid is still known
    api.hook_exec_details(fill);           // an exec id forgotten is passed on again; the registry stops it
    EXPECT_EQ(c.rec.execution_list().size(), 2u);
    // The clock has not moved since the last prune, so the count of lines stays at one; the very
    // first call wrote none either.
    api.prune_books_if_due();  // not an hour later: nothing
    EXPECT_EQ(c.log.count("books pruned"), 1);
}

// A leg's modify names its parent by uid. The parent filled long ago and went from the book, or was never learned
// (the copier restarted after it filled, and only open orders are listed): the modify still goes out, attached to
// the parent TWS reported for the leg.
TEST(OrdersLocal, ALegIsModifiedUnderItsParentAfterThePruneAndAfterARestart) {
    // In the first round the parent is reported and then pruned; in the second it is never
    // reported, as after a restart. Each round has its own connection, so the log checks cannot
    // pick up lines of the other round.
    for (const bool restarted : {false, true}) {
        Connection c(quick_config(1));
        auto& api = *c.api;
        std::int64_t now = 1'000'000'000;
        api.set_book_clock([&] { return now; });
        if (!restarted) api.hook_open_order(reported(1, 10, "Filled"));
        auto leg = reported(2, 11, "Submitted");
        // This is the parent's order id as TWS reports it, while the modify below names the parent
        // by uid 10. In the restarted round nothing links that uid to an order, and this field
        // alone supplies parent=1.
        leg.parent_id = 1;
        api.hook_open_order(leg);
        api.prune_books_if_due();  // starts the clock
        now += 25LL * 3600 * 1000;
        api.hook_open_order(leg);
        api.prune_books_if_due();
        EXPECT_EQ(api.modify_order(11, stock("AAPL"), order("SELL", 5, "STP", tws::UNSET_DOUBLE, 99.5), 10), 0)
            << restarted;
        EXPECT_TRUE(c.log.has("WIRE> modifyOrder id=2 uid=11 SELL STP qty=5")) << restarted;
        EXPECT_TRUE(c.log.has("parent=1 transmit=")) << restarted;
        // Has to stand before the last modify, which is refused with -13, the very code of
        // PARENT_UNKNOWN.
        EXPECT_FALSE(c.log.has("PARENT_UNKNOWN")) << restarted;
        // A leg that names a parent neither the uids nor TWS know is still refused.
        api.hook_open_order(reported(3, 12, "Submitted"));
        // Order 3 was reported without a parent id, so there is nothing to fall back on when uid
        // 99 is not found.
        EXPECT_EQ(api.modify_order(12, stock("AAPL"), order("SELL", 5, "STP", tws::UNSET_DOUBLE, 99.5), 99), -13)
            << restarted;
    }
}

TEST(OrdersLocal, StoreReceivesOrdersAndExecutionsAndSeedsUidsAndExecIds) {
    Connection c(quick_config(1));
    auto& api = *c.api;
    RecordingStore store;
    api.attach_store(&store, true);
    EXPECT_TRUE(c.log.has("store attached (open-order persistence ON)"));
    // One above the store's highest uid of 500, so new orders cannot take a uid that a stored
    // order already has.
    EXPECT_EQ(api.uid_allocator()->next_uid.load(), 501);
    api.hook_open_order(reported(7, 3, "Submitted"));
    ASSERT_EQ(store.orders.size(), 1u);
    EXPECT_EQ(store.orders[0].uid, 3);
    rororudu::ExecutionInfo stored;
    stored.exec_id = "stored.1";
    api.hook_exec_details(stored);
    EXPECT_EQ(store.execs.size(), 1u);            // every report reaches the store
    EXPECT_TRUE(c.rec.execution_list().empty());  // but one it held already is not passed on
    // `store` was declared after `c` and is destroyed before it, so the copier must let go of the
    // pointer while the store still exists.
    api.attach_store(nullptr, false);
    EXPECT_TRUE(c.log.has("store detached (open-order persistence OFF)"));
}

TEST(OrdersLocal, WireTexts) {
    EXPECT_EQ(rororudu::wire_px_out(101.25), "101.25000");
    EXPECT_EQ(rororudu::wire_px_out(tws::UNSET_DOUBLE), "-");
    // Very large values count as unset as well, not just the marker itself.
    EXPECT_EQ(rororudu::wire_px_out(9e307), "-");
    // Written out in full, 1e300 has 301 digits before the decimal point; the text is cut to 39
    // characters.
    EXPECT_EQ(rororudu::wire_px(1e300).size(), 39u);
    tws::Order o;
    EXPECT_EQ(rororudu::wire_algo_out(o), "-");
    o.algoStrategy = "Adaptive";
    o.algoParams = std::make_shared<tws::TagValueList>();
    o.algoParams->push_back(std::make_shared<tws::TagValue>("adaptivePriority", "Normal"));
    // A null entry in the parameter list is skipped: it leaves neither a gap nor a stray separator
    // in the text.
    o.algoParams->push_back(nullptr);
    EXPECT_EQ(rororudu::wire_algo_out(o), "Adaptive(adaptivePriority=Normal)");
    o.algoId = "7";
    EXPECT_EQ(rororudu::wire_algo_out(o), "Adaptive(adaptivePriority=Normal)#7");
}
