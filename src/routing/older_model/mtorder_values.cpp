// The older order object's values: its size in shares, prices in ticks, contract and FA allocation, the legacy
// order values sent through the facade, and the attached take-profit and stop-loss orders of an entry.
#include <climits>
#include <cstdlib>

#include "diDazodaVuvezu/src/protocol_new.h"
#include "src/config/_config_json.h"
#include "src/contracts/ib_text.h"
#include "src/core/main_log.h"
#include "src/core/zorbex_log.h"
#include "src/ibutcontract/zorb_contract.h"
#include "src/routing/older_model/mtorder.h"
#include "src/routing/older_model/zorb_order_stack.h"

// --- sizes and prices ---

int mt_ib_order::ordersize() { return order_size != 0 ? order_size : CalcOrderSize(true); }

// A size of 0 is logged but still stored, and makes the reading ordersize() calculate the size
// from the lots on its next call.
void mt_ib_order::ordersize(int size, const text& context) {
    if (size == 0)
        zorbex_log::printa(error_log(), 1, "ordersize", false, "set invalid ordersize=%d context=%s", size, context);
    order_size = size;
}

// Leaves a positive size alone unless forced; otherwise converts the lots through the contract.
// The result is at least 1, with or without a contract.
int mt_ib_order::CalcOrderSize(bool force) {
    const auto contract = get_contract(false);
    if (!contract) {
        if (order_size <= 0) order_size = 1;
        return order_size;
    }
    if (order_size <= 0 || force) {
        // The side is carried by action, so the sign is dropped: -250 shares count as 250.
        const long long shares = std::llabs(static_cast<long long>(contract->order_size(lots, nullptr)));
        // A number beyond int would not survive the cast, so it is treated as 0 here.
        const int size = shares > INT_MAX ? 0 : static_cast<int>(shares);
        order_size = size;
        remaining = size;
        if (size <= 0) order_size = 1;
    }
    return order_size;
}

// Converts without touching the order. Unlike CalcOrderSize it has no minimum of 1 and gives 0
// when there is no contract.
double mt_ib_order::lots_to_shares(double lots_in) {
    const auto contract = get_contract(false);
    if (!contract) return 0;
    return static_cast<double>(std::llabs(static_cast<long long>(contract->order_size(lots_in, nullptr))));
}

namespace {

// price + ticks x the contract's minimum tick, stored back; unchanged without contract or price.
double shift_by_ticks(mt_ib_order& order, double& price, int ticks) {
    const auto contract = order.get_contract(false);
    // A price of 0 means not set, and shifting it would turn it into a real price of a few ticks.
    // With a tick of 0.01, 5 ticks move 20.00 to 20.05; negative ticks move it down.
    if (contract && price > 0) price += ticks * contract->mintick();
    return price;
}

}  // namespace

// This and the three methods after it change only the field in this object; nothing is sent to the
// broker.
double mt_ib_order::modify_limit(int ticks) { return shift_by_ticks(*this, lmt_price, ticks); }
double mt_ib_order::modify_stop(int ticks) { return shift_by_ticks(*this, aux_price, ticks); }
double mt_ib_order::modify_target(int ticks) { return shift_by_ticks(*this, mt_target_level, ticks); }
double mt_ib_order::modify_mt_price(int ticks) { return shift_by_ticks(*this, mt_price, ticks); }

// Works on the given price and leaves the order's own prices alone. A result of zero or less is
// replaced by ten ticks: 0.02 moved by -3 ticks of 0.01 would be -0.01, so 0.10 comes back.
double mt_ib_order::modify_price(double price, int ticks) {
    const auto contract = get_contract(false);
    if (!contract) return price;
    const double moved = price + ticks * contract->mintick();
    return moved > 0 ? moved : 10 * contract->mintick();
}

// The linked order's price wins over the level on the entry, because it can have been moved since.
// Only the link already held is used; unlike mt_target, this does not search the stack.
double mt_ib_order::target_price_real() const { return target_order ? target_order->lmt_price : mt_target_level; }
double mt_ib_order::stop_price_real() const { return stop_order ? stop_order->aux_price : mt_stop_level; }

double mt_ib_order::get_offset_price() const {
    // The limit is asked first, so a STPLMT order with both prices set answers with its limit.
    if (lmt_price > 0) return lmt_price;
    if (aux_price > 0) return aux_price;
    return mt_price;
}

mt_ib_order::text mt_ib_order::format_price(double price) {
    const auto contract = get_contract(false);
    if (contract) return text(contract->format_price(price));
    text out;
    out.FormatV("%.10f", price);
    return out;
}

// A negative argument means leave the value as it is, while 0 is stored. Update(-1, 0.5, -1) can
// change only the lots. The answer tells whether anything differed.
bool mt_ib_order::Update(double limit, double lots_in, double aux) {
    bool changed = false;
    for (auto [value, member] : {std::pair{limit, &lmt_price}, std::pair{lots_in, &lots}, std::pair{aux, &aux_price}}) {
        if (value >= 0 && value != *member) {
            *member = value;
            changed = true;
        }
    }
    return changed;
}

namespace {

// False without a source, a configuration or the setting itself, so stop loss and take profit are
// copied by default.
bool ignores_tpsl(const mtorder_source* source) {
    if (!source) return false;
    const auto configuration = source->configuration();
    return configuration && configuration->local() &&
           configuration->local()->get_bool(gtstring<char>("/CommonOrder/ignoreTPSL"), false);
}

}  // namespace

// Not a mere test: each differing value is copied into this order. A second call with the same
// newer order therefore answers false, so the caller has to act on the first true.
bool mt_ib_order::NeedUpdate(const ptr& newer) {
    if (!newer) return false;
    bool changed = false;
    const auto take = [&changed](double& own, double value) {
        own = value;
        changed = true;
    };
    const std::string& type = order_type.str();
    switch (category) {
        case cat_entry:
            // Only the prices that the order type uses are compared, so a MKT entry takes no
            // price. A price of 0 in the newer order counts as not given.
            if ((type == "LMT" || type == "STPLMT") && newer->lmt_price > 0 && newer->lmt_price != lmt_price)
                take(lmt_price, newer->lmt_price);
            if ((type == "STP" || type == "STPLMT") && newer->aux_price > 0 && newer->aux_price != aux_price)
                take(aux_price, newer->aux_price);
            break;
        case cat_stop:
            // A stop order follows the stop level of the newer order through its own aux_price. A
            // level of 0 changes nothing here, so removing the stop loss in MetaTrader is not
            // reported as a price change.
            if (newer->mt_stop_level > 0 && newer->mt_stop_level != aux_price) take(aux_price, newer->mt_stop_level);
            break;
        case cat_target:
            // A source whose stop loss and take profit are not copied changes no target order at all.
            if (ignores_tpsl(newer->pinstance().get())) return false;
            if (newer->mt_target_level > 0 && newer->mt_target_level != lmt_price)
                take(lmt_price, newer->mt_target_level);
            break;
        default: break;
    }
    // Unlike the prices, lots of 0 are accepted. order_size is not recalculated from the new lots
    // here.
    if (newer->lots >= 0 && newer->lots != lots) take(lots, newer->lots);
    if (newer->expiry != expiry) {
        expiry = newer->expiry;
        changed = true;
    }
    return changed;
}

// --- contract and FA allocation ---

std::shared_ptr<zorb_contract> mt_ib_order::get_contract(bool) {
    // Each call without a contract writes a log line and returns null, so callers have to test the
    // result. The argument is ignored.
    if (!contract_) {
        if (const auto log = core::main_log())
            zorbex_log::printa(log, 1, "get_contract", false, "no contract set for the order of MetaTrader symbol <%s>",
                               mt_symbol);
    }
    return contract_;
}

// Both values are stored even when the answer is false, which means the symbol is empty or the
// contract is null.
bool mt_ib_order::set_symbol_and_contract(const text& symbol, std::shared_ptr<zorb_contract> contract) {
    mt_symbol = symbol;
    contract_ = std::move(contract);
    return !mt_symbol.empty() && contract_ != nullptr;
}

// Changes the symbol only. The contract returned is the one the order already holds, not one
// looked up for the new symbol.
std::shared_ptr<zorb_contract> mt_ib_order::SetSymbol(const text& symbol) {
    mt_symbol = symbol;
    return get_contract(false);
}

int mt_ib_order::contract_uid(bool) {
    const auto contract = get_contract(false);
    return contract ? contract->uidc() : 0;
}

mt_ib_order::text mt_ib_order::local_symbol() {
    const auto contract = get_contract(false);
    return contract ? text(contract->symbol()) : text();
}

// Answers none without a source, whereas apply_fa_parameter asks the facade even then and so can
// receive the default.
std::optional<int> mt_ib_order::get_fa_allocation() const {
    const source_ptr source = pinstance();
    if (!source) return std::nullopt;
    return mtorder_links::facade()->fa_allocation(source.get());
}

bool mt_ib_order::apply_fa_parameter(gtstring<char>& list) {
    guard g(member_lock_);
    // The allocation is looked up once per order. The flag is set before the lookup, so a later
    // call adds nothing even if the first found no allocation, and the lock keeps two threads from
    // both adding the field.
    if (fa_applied) return true;
    fa_applied = true;
    // The source's own allocation, else the map's default; the facade answers none while its map is empty.
    const auto allocation = mtorder_links::facade()->fa_allocation(source_.get());
    if (allocation) ib_text::order_val_add(list, 10004, gtstring<char>(std::to_string(*allocation)));
    return true;
}

// --- legacy order values ---

long long mt_ib_order::set_orderval(int code, const text& value, int transmit) {
    // Without a uid there is no placed order to change, so nothing is sent and no state is
    // altered.
    if (uid <= 0) return -1;
    // Stored before auto_set_status_by_transmit runs, since that call is given no argument. The
    // uid returned afterwards does not reflect what the facade answered.
    transmit_state = transmit;
    mtorder_links::facade()->SET_ORDER_VAL(uid, code, value, transmit);
    auto_set_status_by_transmit();
    return uid;
}

long long mt_ib_order::set_orderval_dbl(int code, double value, int transmit) {
    text t;
    // Ten decimals keep small price steps that the six of a plain %f would round away.
    t.FormatV("%.10f", value);
    return set_orderval(code, t, transmit);
}

long long mt_ib_order::set_orderval_int(int code, int value, int transmit) {
    text t;
    t.FormatV("%d", value);
    return set_orderval(code, t, transmit);
}

long long mt_ib_order::set_orderval_int64(int code, long long value, int transmit) {
    text t;
    t.FormatV("%lld", value);
    return set_orderval(code, t, transmit);
}

// Sends several values in one facade call, with the same uid test and status handling as
// set_orderval.
long long mt_ib_order::set_orderval_arr(const gtstring<char>& list, int transmit) {
    if (uid <= 0) return -1;
    transmit_state = transmit;
    mtorder_links::facade()->SET_ORDER_VAL_ARR(uid, text(list), transmit);
    auto_set_status_by_transmit();
    return uid;
}

mt_ib_order::text mt_ib_order::get_orderval(int code) {
    return mtorder_links::facade()->GET_ORDER_VAL(uid, code, text());
}

// Logs first, so the attempt is on record even if the facade refuses it. Status and transmit_state
// change only on a positive result. The order must be owned by a shared_ptr, or shared_from_this
// throws.
int mt_ib_order::transmit(const text&, const text& line) {
    const ptr self = shared_from_this();
    self->log_me(text("[OUT]  "), line, 3, text());
    const int result = mtorder_links::facade()->TRANSMIT(uid);
    if (result > 0) {
        transmit_state = 1;
        status = st_transmitted;
    }
    return result;
}

// --- attached orders ---

mt_ib_order::ptr mt_ib_order::attached(ptr& held, const char* suffix) {
    // held refers to target_order or stop_order, so an order found once is kept there and later
    // calls skip the search. A search that finds nothing leaves it null and is repeated next time.
    if (held) return held;
    const source_ptr source = pinstance();
    const auto stack = source ? source->order_stack() : nullptr;
    if (!stack) return held;
    text key;
    {
        // The lock covers only the copy of the ticket text and is released before the stack is
        // searched.
        guard g(member_lock_);
        key = ticket_text_;
    }
    // Attached orders are looked up under the entry's ticket text plus a suffix: entry 55 has its
    // target under "55_t" and its stop under "55_s".
    key += suffix;
    held = stack->ticket2order(target_index, key);
    return held;
}

mt_ib_order::ptr mt_ib_order::mt_target() { return attached(target_order, "_t"); }
mt_ib_order::ptr mt_ib_order::mt_stop() { return attached(stop_order, "_s"); }

// Copies what an entry shares with its attached orders. Category, action, order type, prices and
// tif are left for the caller to set.
void mt_ib_order::ApplyCommonProperties(const ptr& child) {
    if (!child) return;
    const ptr self = shared_from_this();
    const source_ptr source = pinstance();
    uint64_t number = ticket;
    // Sources of version 4 keep the entry's ticket; otherwise the position id is used once it is
    // known. With version 5, ticket 7001 and position 6990, the child gets 6990.
    if (!(source && source->mt_version() == 4) && position_id != 0) number = position_id;
    {
        guard g(child->member_lock_);
        // Both texts were made from the old number. Emptying them makes create_orderref build a
        // new reference; with an unchanged number they stay valid and are kept.
        if (number != child->ticket) {
            child->ticket_text_.str().clear();
            child->orderref_text_.str().clear();
            child->ticket = number;
        }
    }
    child->account = account;
    child->parent_perm_id = perm_id;
    child->contract_ = contract_;
    child->mt_symbol = mt_symbol;
    child->pinstance(source);
    child->order_size = order_size;
    child->remaining = remaining;
    child->lots = lots;
    child->position_id = position_id;
    child->expiry = expiry;
}

namespace {

// Whether the entry buys: its EA message's position type (0 buy, 1 sell), else the message's order type (0, 2, 4
// buy); without a message, unless its action is "SELL".
bool entry_buys(mt_ib_order& entry) {
    if (const auto& message = entry.source_message) {
        const int position_type = message->PositionType();
        if (position_type == 0 || position_type == 1) return position_type == 0;
        const int type = message->mt_ordertype();
        return type == 0 || type == 2 || type == 4;
    }
    // Any other action, including an empty one, counts as a buy.
    return entry.action.str() != "SELL";
}

}  // namespace

// Creates or finds the take-profit and stop-loss orders, fills them and links them to this entry,
// but sends nothing to the broker. Returns how many legs were set up in this call. Since the links
// are kept, a repeated call returns 0 for legs that already exist.
int mt_ib_order::AutoCreateAttachedOrders() {
    const source_ptr source = pinstance();
    if (ignores_tpsl(source.get())) return 0;
    const text other_side(entry_buys(*this) ? "SELL" : "BUY");
    const ptr self = shared_from_this();
    int made = 0;
    // One leg: the order already linked (or filed) stays as it is; else one is found or made and takes the values.
    const auto leg = [&](ptr held, double level, int leg_category, const char* type, bool is_target) {
        // Written as a negated comparison so that a NaN level is refused along with 0 and negative
        // ones.
        if (held || !(level > 0) || !source) return;
        ptr child;
        // Sources above version 4 are first asked for an order they already have for this leg; a
        // new one is made only if there is none.
        if (source->mt_version() > 4) child = is_target ? source->get_target_order(self) : source->get_stop_order(self);
        if (!child) child = source->get_new_order();
        if (!child) return;
        if (is_target) target_order = child;
        else stop_order = child;
        // Has to run before ticket_str(true) below, because it sets the child's ticket number and
        // may empty its ticket text.
        ApplyCommonProperties(child);
        child->category = leg_category;
        child->action = other_side;
        child->order_type = text(type);
        // The target is a limit order and takes its level as lmt_price; the stop is a STP order
        // and takes it as aux_price.
        if (is_target) child->lmt_price = level;
        else child->aux_price = level;
        child->tif = tif;
        child->ticket_str(true);
        ++made;
    };
    // mt_target and mt_stop run first and link an order already filed in the stack, which the leg
    // then leaves alone. With a target level of 1.25, a stop level of 0 and nothing filed, only
    // the target is made and the result is 1.
    leg(mt_target(), mt_target_level, cat_target, "LMT", true);
    leg(mt_stop(), mt_stop_level, cat_stop, "STP", false);
    return made;
}

void mt_ib_order::ReleaseAttachedOrders() { const ptr self = shared_from_this(); }

bool mt_ib_order::Initialize() { return true; }
