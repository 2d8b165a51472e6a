#pragma once
// The older per-order model: one mt_ib_order stands for one copy of one MetaTrader order at one IB target. It joins
// the MetaTrader side (ticket, position id, symbol, lots, the source's stop, target and price, the category) with the
// IB side (uid, perm id, order type, action, size, prices, time in force, status, filled quantity), and links the
// copy to its owning source, its contract and the attached stop and target orders of an entry.
//
// Contract: an order is always owned by a std::shared_ptr; the operations that hand out a shared reference to
// themselves (transmit, log_me with a source, UpdateOrderStatus, ApplyCommonProperties) throw std::bad_weak_ptr
// otherwise. The member lock (recursive) guards the owner and its location, the last error, the allocation, the
// cached ticket and order reference texts and the target index; all other members are read and written without
// lock, by the one thread that works on the order.
//
// The statics (status sets, category names, ticket texts, tag texts of the order reference) need no order object.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "liball/std/gtstring.h"
#include "liball/std/qv_mfc_str.h"
#include "src/routing/older_model/mtorder_links.h"

namespace zorbex {
struct order_event;
struct execution_event;
}  // namespace zorbex

class config_handler;
class qv_mt_protocol;
class zorb_contract;
class zorb_order_stack;

// Appends the field code with the value printed "%lld" to an order-value list.
gtstring<char> add_ov_int(gtstring<char>& list, int key, long long value);

class mt_ib_order : public std::enable_shared_from_this<mt_ib_order> {
public:
    using text = qv_mfc_str;
    using ptr = std::shared_ptr<mt_ib_order>;
    using source_ptr = std::shared_ptr<mtorder_source>;

    // IB status codes of the status member.
    enum status_code : int {
        st_unknown = 0,
        st_initial = 1,
        st_transmitted = 2,
        st_cancel_transmitted = 3,
        st_inactive = 4,
        st_pending_submit = 5,
        st_pending_cancel = 6,
        st_presubmitted = 7,
        st_submitted = 8,
        st_filled = 9,
        st_cancelled = 10,
        st_filled_partially = 11,
        st_invalid = 12,
    };
    // Order categories; the same numbers travel as "k" in the JSON order reference.
    enum category_code : int {
        cat_entry = 1,
        cat_modify = 2,
        cat_close = 3,
        cat_delete = 4,
        cat_target = 5,
        cat_stop = 6,
        cat_position = 7,
    };

    explicit mt_ib_order(source_ptr source);
    virtual ~mt_ib_order();
    mt_ib_order(const mt_ib_order&) = delete;
    mt_ib_order& operator=(const mt_ib_order&) = delete;

    // --- life, owner, cached texts ---
    // Every value back to its initial state but the time in force, the transmit tick and the source message.
    void Reset(source_ptr source);
    void lock_member();
    void unlock_member();
    void pinstance(source_ptr source);
    source_ptr pinstance() const;
    int mt_version() const;
    // The owning source's location, cached on first use.
    text mt_location();
    void mt_location(const text& location);
    std::shared_ptr<zorb_order_stack> order_stack() const;
    void last_error(const text& error);
    text last_error() const;
    text alloc_name() const;
    void SetOrderType(const text& type) { order_type = type; }
    // The OCA type the placement hands to IB: "2" once any order was constructed.
    static text oca_type();

    // --- status ---
    // With refresh the status is fetched from the facade and cached first.
    int order_status(bool refresh);
    void order_status(int code) { status = code; }
    int refresh_order_status();
    bool status_in_definite_state(bool refresh);
    bool IsDead(bool inactive, bool refresh);
    static bool IsDead(int code, bool inactive);
    bool IsPending(bool transmitted, bool unused) const;
    bool IsPendingAll(bool unused, bool cancelling);
    bool IsPendingAll2(bool unused, bool cancelling);
    bool is_pending_market(bool refresh);
    bool is_pending_type() const { return order_type.str() != "MKT"; }
    bool IsFilled(bool refresh);
    // With refresh, the filled quantity the facade reports; a report without a number keeps the quantity held.
    int filled(bool refresh);
    int update_filled() { return filled(true); }
    static int update_filled(long long uid);
    // Polls the status until it is final: about one poll per 3 units of the timeout, at least one.
    bool wait_filled(long long timeout);
    // Waits until every order of the list has a definite status; empty entries count as definite.
    static bool wait_for_definite_state(const std::vector<ptr>& orders, long long timeout_ms);
    bool auto_set_status_by_transmit();
    bool canResend() const;
    static text orderstatus2string(int code);
    // Colours packed as red + 256 x green + 65536 x blue.
    static unsigned int orderstatus2bkcolor(int code, const std::shared_ptr<config_handler>& configuration);
    static unsigned int orderstatus2fgcolor(int code, const std::shared_ptr<config_handler>& configuration);
    static text parseresult2string(int result);
    // Applies one broker status report, stores the order in its source's orders database and, when the source
    // allows it and its expert advisor is connected, sends the status message (category 27) to the EA.
    int UpdateOrderStatus(int code, int perm_id, int filled, int remaining);

    // --- the intakes of what the targets report (core thread) ---
    // One order-status report: the order trail, the registry, the refusal record, the global order-status table,
    // then the copy it belongs to (an older order object, else the registry's row). True when an older order took it.
    static bool on_core_order_status(const zorbex::order_event& event);
    // One fill: booked in the registry, then, once per execution id, attributed to its copy and written to the
    // source's orders database, trail, execution log and executions view. False without an execution id or uid,
    // or when the fill cannot be attributed.
    static bool on_core_execution(const zorbex::execution_event& event);

    // --- tickets and target ---
    // The ticket in decimal with "_c", "_t" or "_s" for a close, target or stop order; empty for 0.
    static text ticket_str(uint64_t ticket, int category, int unused);
    // The cached ticket text, rebuilt when empty or when asked.
    text ticket_str(bool rebuild);
    text ticket_raw_str();
    bool ticket_valid();
    static bool is_entry_ticket(const text& ticket);
    static bool is_close_ticket(const text& ticket);
    static bool is_target_ticket(const text& ticket);
    static bool is_stop_ticket(const text& ticket);
    // Sets the target index once; a later different target is refused with an error line (the order-stack key
    // must not move).
    void assign_target(int target);

    // --- descriptions and logs ---
    static text order_category(int code);
    text GetDescription(const text& prefix, const text& suffix, bool unused);
    text fingerprint();
    void log_me(const text& prefix, const text& line, int level, const text& ticket);
    static void log(const ptr& order, const text& prefix, const text& line, int level, const text& ticket,
                    const source_ptr& source);
    text GetHtmlPrefix(const text& value) const { return value; }

    // --- tagged order reference ---
    // Built when empty, when forced, or once more when the position id became known after the first build.
    text create_orderref(bool force);
    text orderref() { return create_orderref(false); }
    void orderref(const text& reference);
    long long auto_set_orderref(int transmit);
    static text create_tag(int tag, const text& value);
    static text create_tag_i64(int tag, long long value);
    static text create_tag_ui64(int tag, unsigned long long value);
    static text create_tag_d(int tag, double value);
    static text create_tag_i(int tag, int value);
    // The trimmed value of the tag, or the fallback when it is missing or empty.
    static text extract_orderref_tag(const text& reference, int tag, const text& fallback);
    static unsigned long long extract_orderref_tag_ui64(const text& reference, int tag, const text& fallback);
    static text orderref_to_ticket(const text& reference);
    static text orderref_to_positionid(const text& reference);
    static text orderref_to_mtinstance_hash(const text& reference);
    bool recover_ticketid_and_category_from_ticket_string(const text& ticket);
    bool recover_order_from_orderref(const text& reference);
    text oca_group() { return get_orderval(19); }

    // --- sizes and prices ---
    int ordersize();
    void ordersize(int size, const text& context);
    int CalcOrderSize(bool force);
    double lots_to_shares(double lots_in);
    double modify_limit(int ticks);
    double modify_stop(int ticks);
    double modify_target(int ticks);
    double modify_mt_price(int ticks);
    double modify_price(double price, int ticks);
    double target_price_real() const;
    double stop_price_real() const;
    double get_offset_price() const;
    text format_price(double price);
    bool Update(double limit, double lots_in, double aux);
    // Takes over the values of a newer copy of the same MetaTrader order; whether anything changed.
    bool NeedUpdate(const ptr& newer);

    // --- contract and FA allocation ---
    // The contract; without one an error line is written.
    std::shared_ptr<zorb_contract> get_contract(bool unused);
    void set_contract(std::shared_ptr<zorb_contract> contract) { contract_ = std::move(contract); }
    bool set_symbol_and_contract(const text& symbol, std::shared_ptr<zorb_contract> contract);
    std::shared_ptr<zorb_contract> SetSymbol(const text& symbol);
    int contract_uid(bool unused);
    text local_symbol();
    void ReleaseContract() { contract_.reset(); }
    std::optional<int> get_fa_allocation() const;
    // Adds the FA allocation (code 10004) to the order-value list once.
    bool apply_fa_parameter(gtstring<char>& list);

    // --- legacy order values through the facade (uid 0 or below: -1, nothing sent) ---
    long long set_orderval(int code, const text& value, int transmit);
    long long set_orderval_dbl(int code, double value, int transmit);
    long long set_orderval_int(int code, int value, int transmit);
    long long set_orderval_int64(int code, long long value, int transmit);
    long long set_orderval_arr(const gtstring<char>& list, int transmit);
    text get_orderval(int code);
    int transmit(const text& unused, const text& line);

    // --- attached orders ---
    // The attached take-profit order, looked up in the source's order stack when not held yet.
    ptr mt_target();
    ptr mt_stop();
    void mt_target(ptr order) { target_order = std::move(order); }
    void mt_stop(ptr order) { stop_order = std::move(order); }
    // Hands the entry's common values to one of its attached orders.
    void ApplyCommonProperties(const ptr& child);
    // Links the entry's take-profit ("LMT" at the source's target) and stop-loss ("STP" at the source's stop)
    // orders on the other side, found in or made by the source's stack; the number made (0 to 2). An attached order
    // already linked or filed stays unchanged and is not counted; nothing with /CommonOrder/ignoreTPSL.
    int AutoCreateAttachedOrders();
    void ReleaseAttachedOrders();
    static bool Initialize();

    // --- placement through the facade's older entry ---
    // Places the order (uid 0 or below) or modifies it: prices by order type, the field list of a new order, the
    // tagged reference; once placed the order is filed in its source's stack, stored in the source's orders
    // database and recorded as an actual action. -1 without a contract, 0 for an order size below 1, else the
    // facade's answer (below 1: nothing was sent and nothing is filed). The last text is not read.
    long long place(int transmit, long long parent, const text& context, const text& description, const text& oca_group,
                    const text& unused);

    // --- members ---
    std::shared_ptr<qv_mt_protocol> source_message;  // nothing in this build sets it
    text action;                                     // "BUY" or "SELL"
    text order_type;                                 // IB order type
    text mt_symbol;
    text comment;
    long long magic = 0;
    double lots = 0;
    double mt_price = 0;
    double lmt_price = 0;
    double aux_price = 0;
    double mt_stop_level = 0;    // the source's stop loss
    double mt_target_level = 0;  // the source's take profit
    long long uid = 0;
    long long parent_uid = 0;
    int order_id = 0;
    int perm_id = 0;
    int parent_perm_id = 0;
    text account;
    int category = 0;
    int transmit_state = -1;  // -1 new, 0 created without transmitting, 1 transmitted
    uint32_t transmit_tick = 0;
    text tif;
    text expiry;
    int remaining = 0;
    int filled_qty = 0;
    int order_size = 0;
    int status = st_initial;
    bool done = false;
    ptr target_order;
    ptr stop_order;
    text oca_group_name;
    uint64_t ticket = 0;
    uint64_t ticket_from = 0;
    uint64_t position_id = 0;  // MetaTrader 5: the position id; MetaTrader 4: the root ticket
    int target_index = 0;
    bool fa_applied = false;

private:
    using guard = std::lock_guard<std::recursive_mutex>;
    // Where the order's error lines go: the owning source's log, else the application's main log.
    std::shared_ptr<qv_log> error_log() const;
    text build_ticket_text() const;
    text build_orderref();
    // The attached order held, else the one the source's order stack files under the cached ticket text + suffix.
    ptr attached(ptr& held, const char* suffix);

    text ticket_text_;
    text orderref_text_;
    source_ptr source_;
    text location_;
    std::shared_ptr<zorb_contract> contract_;
    text allocation_;
    text last_error_;
    mutable std::recursive_mutex member_lock_;
};
