/*
 * Exercises mt_ib_order through its stored values: sizes from lots and contract, prices moved by
 * ticks, refreshed fills, take-over from a newer copy, hand-down from an entry to attached orders,
 * and transmission. The fixture makes the orders; those from order(false) have no source until one
 * is given, as ApplyCommonProperties does. Its facade returns the values and answers a test plants
 * and records the calls it gets. Steps within a test build on each other, because orders keep
 * their size, ticket text and applied flag between calls.
 */
#include <filesystem>

#include "src/config/_config_json.h"
#include "src/config/qvpaths.h"
#include "tests/src/config/env_guard.h"
#include "tests/src/routing/mtorder_fixture.h"

namespace {

using vlx_test::mtorder_fixture;
using vlx_test::text;

TEST_F(mtorder_fixture, SizesComeFromTheContractOnce) {
    auto o = order(false);
    EXPECT_EQ(o->CalcOrderSize(false), 1);  // no contract: one share rather than none
    EXPECT_EQ(o->lots_to_shares(2), 0);

    auto zero = order(false);
    zero->set_contract(contract(0));
    zero->lots = 1;
    EXPECT_EQ(zero->CalcOrderSize(false), 1);
    // The fallback of 1 is only returned: remaining stays 0, whereas the sized order below gets
    // its 25000 in remaining too.
    EXPECT_EQ(zero->remaining, 0);

    auto sized = order(false);
    sized->set_contract(contract(100000));
    sized->lots = 0.25;
    EXPECT_EQ(sized->ordersize(), 25000);
    EXPECT_EQ(sized->remaining, 25000);
    sized->lots = 1;
    EXPECT_EQ(sized->ordersize(), 25000);  // computed once, then kept
    // Works from the current lots, 1 * 100000, not from the size kept when lots was 0.25.
    EXPECT_EQ(sized->CalcOrderSize(true), 100000);
    // The sign of the lots is dropped: 0.5 * 100000 = 50000.
    EXPECT_EQ(sized->lots_to_shares(-0.5), 50000);

    // An order size of 0 is refused in words but set all the same.
    auto owned = order();
    owned->ordersize(0, text("test"));
    EXPECT_EQ(owned->order_size, 0);
    EXPECT_NE(source_log().find("set invalid ordersize=0 context=test"), std::string::npos);
}

TEST_F(mtorder_fixture, PricesMoveByTicksOnlyWithAContract) {
    auto o = order(false);
    o->lmt_price = 10.0;
    EXPECT_DOUBLE_EQ(o->modify_limit(2), 10.0);
    EXPECT_EQ(o->format_price(1.5).str(), "1.5000000000");
    o->set_contract(contract(1));
    // The contract's tick is 0.25, so 10.0 + 2 * 0.25 = 10.5; the new price is stored as well as
    // returned.
    EXPECT_DOUBLE_EQ(o->modify_limit(2), 10.5);
    EXPECT_DOUBLE_EQ(o->lmt_price, 10.5);
    EXPECT_DOUBLE_EQ(o->modify_stop(3), 0.0);  // no price, nothing to move
    o->mt_price = 5;
    EXPECT_DOUBLE_EQ(o->modify_mt_price(-4), 4.0);
    // 1.0 - 8 * 0.25 would be -1.0, so the answer is 10 * 0.25 = 2.5.
    EXPECT_DOUBLE_EQ(o->modify_price(1.0, -8), 2.5);  // below 0: ten ticks instead
    EXPECT_DOUBLE_EQ(o->modify_price(1.0, 1), 1.25);
    EXPECT_EQ(o->contract_uid(false), 756733);
    EXPECT_EQ(o->local_symbol().str(), "EUR.USD");

    // The limit price comes first, then aux_price, then mt_price, which modify_mt_price left at 4;
    // clearing one field at a time shows that order.
    EXPECT_DOUBLE_EQ(o->get_offset_price(), 10.5);
    o->lmt_price = 0;
    o->aux_price = 3;
    EXPECT_DOUBLE_EQ(o->get_offset_price(), 3);
    o->aux_price = 0;
    EXPECT_DOUBLE_EQ(o->get_offset_price(), 4);

    o->mt_target_level = 1.3;
    EXPECT_DOUBLE_EQ(o->target_price_real(), 1.3);
    // Once a target order with a limit price is attached, that price wins over the entry's own
    // mt_target_level.
    o->target_order = order(false);
    o->target_order->lmt_price = 1.35;
    EXPECT_DOUBLE_EQ(o->target_price_real(), 1.35);

    EXPECT_FALSE(o->Update(-1, o->lots, -1));
    EXPECT_TRUE(o->Update(1.2, 2, 0));
    EXPECT_DOUBLE_EQ(o->lmt_price, 1.2);
    EXPECT_DOUBLE_EQ(o->lots, 2);
}

TEST_F(mtorder_fixture, FilledRefreshKeepsTheQuantityWhenTheGetterKnowsNone) {
    auto o = order(false);
    o->uid = 12;
    o->filled_qty = 300;
    // Nothing is planted under 1005 yet, so a refresh must not wipe the 300 already known.
    EXPECT_EQ(o->filled(true), 300);
    EXPECT_EQ(o->update_filled(), 300);
    facade->values[1005] = text("120 shares");
    EXPECT_EQ(o->filled(true), 120);
    EXPECT_EQ(mt_ib_order::update_filled(12), 120);
    facade->values[1005] = text("");
    // The static form has only a uid and no order whose quantity it could keep, so an empty text
    // gives 0.
    EXPECT_EQ(mt_ib_order::update_filled(12), 0);
}

TEST_F(mtorder_fixture, NewerCopyIsTakenOverByCategory) {
    vlx_test::env_guard env;
    const auto root = dir / "root";
    ASSERT_TRUE(qvpaths::set_data_root(root.string()));
    ASSERT_TRUE(qvpaths::ensure_data_root());
    std::filesystem::create_directories(root / "config");
    source->config = std::make_shared<config_handler>(false, nullptr, gtstring<char>());
    ASSERT_TRUE(source->config->local());

    auto newer = order();
    newer->lmt_price = 1.2;
    newer->aux_price = 1.1;
    newer->mt_target_level = 1.3;
    newer->mt_stop_level = 1.0;
    newer->lots = 2;
    newer->expiry = "20250101";

    auto target = order(false);
    target->category = mt_ib_order::cat_target;
    ASSERT_TRUE(source->config->local()->set_bool(gtstring<char>("/CommonOrder/ignoreTPSL"), true, true));
    EXPECT_FALSE(target->NeedUpdate(newer));  // lots and expiry differ too, yet nothing is taken
    EXPECT_DOUBLE_EQ(target->lots, 0);
    // Only the setting changes between the two calls on the same orders, so NeedUpdate has to read
    // it afresh each time.
    ASSERT_TRUE(source->config->local()->set_bool(gtstring<char>("/CommonOrder/ignoreTPSL"), false, true));
    EXPECT_TRUE(target->NeedUpdate(newer));
    // A target order's limit is the newer copy's mt_target_level, not its lmt_price of 1.2.
    EXPECT_DOUBLE_EQ(target->lmt_price, 1.3);
    EXPECT_DOUBLE_EQ(target->lots, 2);
    EXPECT_EQ(target->expiry.str(), "20250101");
    // The first call copied the differences, so the same copy must not ask for a second update.
    EXPECT_FALSE(target->NeedUpdate(newer));

    auto stop = order(false);
    stop->category = mt_ib_order::cat_stop;
    EXPECT_TRUE(stop->NeedUpdate(newer));
    // Likewise the stop takes mt_stop_level, 1.0, rather than the newer aux_price of 1.1.
    EXPECT_DOUBLE_EQ(stop->aux_price, 1.0);

    auto entry = order(false);
    entry->category = mt_ib_order::cat_entry;
    entry->order_type = "STP";
    // Lots and expiry already match the newer copy, so they cannot be what makes NeedUpdate return
    // true.
    entry->lots = 2;
    entry->expiry = "20250101";
    EXPECT_TRUE(entry->NeedUpdate(newer));
    EXPECT_DOUBLE_EQ(entry->aux_price, 1.1);
    EXPECT_DOUBLE_EQ(entry->lmt_price, 0);  // a stop order has no limit to take over
    EXPECT_FALSE(entry->NeedUpdate(nullptr));
}

TEST_F(mtorder_fixture, AttachedOrdersTakeTheEntrysCommonValues) {
    auto entry = order();
    entry->ticket = 48213;
    entry->position_id = 881;
    entry->target_index = 2;
    entry->account = "U1";
    entry->perm_id = 70;
    entry->order_size = 300;
    entry->remaining = 300;
    entry->lots = 3;
    entry->expiry = "20250101";
    entry->mt_symbol = "EURUSD";
    entry->set_contract(contract(100));
    EXPECT_EQ(entry->ticket_str(false).str(), "48213");

    // Looked up in the source's order stack under the cached ticket text and its suffix.
    EXPECT_EQ(entry->mt_target(), nullptr);
    auto filed = order(false);
    filed->target_index = 2;
    filed->ticket = 48213;
    // Set before add_order, because the category decides the suffix of the ticket text the stack
    // is searched by.
    filed->category = mt_ib_order::cat_target;
    source->stack->add_order(filed);
    EXPECT_EQ(entry->mt_target(), filed);
    EXPECT_EQ(entry->target_order, filed);
    EXPECT_EQ(entry->mt_stop(), nullptr);

    auto child = order(false);
    child->ticket = 1;
    child->category = mt_ib_order::cat_stop;
    EXPECT_EQ(child->ticket_str(false).str(), "1_s");
    entry->ApplyCommonProperties(child);
    EXPECT_EQ(child->ticket, 881u);  // MetaTrader 5: the position id
    // The text was already read as 1_s, so it has to be renewed along with the ticket.
    EXPECT_EQ(child->ticket_str(false).str(), "881_s");
    EXPECT_EQ(child->account.str(), "U1");
    EXPECT_EQ(child->parent_perm_id, 70);
    EXPECT_EQ(child->contract_uid(false), 756733);
    EXPECT_EQ(child->pinstance(), source);
    EXPECT_EQ(child->order_size, 300);
    EXPECT_EQ(child->position_id, 881u);
    EXPECT_EQ(child->expiry.str(), "20250101");

    source->version = 4;
    // Applying again to the same child overwrites the 881 from the first pass instead of only
    // filling blanks.
    entry->ApplyCommonProperties(child);
    EXPECT_EQ(child->ticket, 48213u);  // MetaTrader 4: the entry's own ticket
}

TEST_F(mtorder_fixture, AllocationIsAppliedOnceAndTransmitReportsTheFacadesAnswer) {
    auto o = order();
    gtstring<char> list("5=GTC");
    EXPECT_TRUE(o->apply_fa_parameter(list));
    EXPECT_EQ(list.str(), "5=GTC");  // no allocation in the map
    // The flag is set even when nothing was added, so the case with an allocation needs a fresh
    // order.
    EXPECT_TRUE(o->fa_applied);

    facade->allocation = 3;
    auto other = order();
    EXPECT_EQ(other->get_fa_allocation(), 3);
    EXPECT_TRUE(other->apply_fa_parameter(list));
    // The second call still succeeds but appends nothing, otherwise 10004=3 would stand in the
    // list twice.
    EXPECT_TRUE(other->apply_fa_parameter(list));
    EXPECT_EQ(list.str(), "5=GTC^10004=3");

    other->uid = 31;
    EXPECT_EQ(other->transmit(text(), text("why")), 0);
    // An answer of 0 is recorded as -1 and does not block a retry: the next call reaches the
    // facade again.
    EXPECT_EQ(other->transmit_state, -1);
    facade->transmit_answer = 1;
    EXPECT_EQ(other->transmit(text(), text("why")), 1);
    EXPECT_EQ(other->transmit_state, 1);
    EXPECT_EQ(other->status, mt_ib_order::st_transmitted);
    EXPECT_EQ(facade->calls, (std::vector<std::string>{"TRANSMIT 31", "TRANSMIT 31"}));
    // The failed attempt is logged as well as the successful one.
    ASSERT_EQ(source->logged.size(), 2u);
    EXPECT_EQ(source->logged[0].rfind("[OUT]  ", 0), 0u);
}

}  // namespace
