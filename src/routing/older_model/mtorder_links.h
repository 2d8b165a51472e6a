#pragma once
// What the older order model (mt_ib_order) needs of the layers above it, each as an interface: its owning source
// (the source object implements mtorder_source), the IB facade's older upper-case entry points (mtorder_facade,
// installed by the facade) and the global state's bridge and source registry (mtorder_globals, installed when the
// session opens). Until something is installed the stand-ins answer what an empty system answers: no status known,
// no order value, nothing placed, transmitted or cancelled, no target, no allocation, no source, no order.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "liball/std/qv_mfc_str.h"
#include "liball/std/qv_type_to_type.h"

class config_handler;
class mt_ib_order;
class qv_global_order_statistics;
class qv_log;
class qv_zorb_execution;
class zorb_order_stack;
class zorbex_mt_database;

// The owning source of an older order, as the order sees it.
class mtorder_source {
public:
    using text = qv_mfc_str;
    virtual ~mtorder_source() = default;

    // 4, 5 or 54 for terminals, 0 when unset.
    virtual int mt_version() const = 0;
    virtual text location() const = 0;
    virtual uint64_t mtinstance_hash() const = 0;
    virtual text mt_account() const = 0;
    // The source's own orders database, or none.
    virtual std::shared_ptr<zorbex_mt_database> dbhandler() const = 0;
    virtual bool allow_order_status_broadcast() const = 0;
    // The bridge connection of the source's expert advisor; 0 while it is not connected.
    virtual long ea_socket() const = 0;
    // The source's own log, or none.
    virtual std::shared_ptr<qv_log> logger() const = 0;
    // Writes the order's description into the source's own log when its level admits the line.
    virtual bool log_order(const std::shared_ptr<mt_ib_order>& order, const text& prefix, const text& line, int level,
                           const text& ticket) = 0;
    // The source's configuration (its config.json), or none.
    virtual std::shared_ptr<config_handler> configuration() const = 0;
    virtual std::shared_ptr<zorb_order_stack> order_stack() const = 0;
    // The source's log name (the order trail's source column) and label; empty by default.
    virtual text log_name() const { return text(); }
    virtual text source_label() const { return text(); }
    // Writes one execution into the source's execution log; whether it was written (by default nowhere).
    // `replaces`: the execution id of the older version the execution corrects, or empty; the line says so.
    virtual bool log_execution(std::shared_ptr<qv_zorb_execution> execution, const text& replaces) { return false; }
    // Marks a position id closed at the source: a fill left the target flat in it (by default nothing is marked).
    virtual void addPosidClosed(uint64_t position_id) {}
    // The source's FA allocation: mode (1 = allocation group), name, method (may be empty) and percentage.
    virtual int alloc_type() const = 0;
    virtual text alloc_name() const = 0;
    virtual text active_alloc_method() const = 0;
    virtual double alloc_pct() const = 0;
    // A shared reference to this source (a source is always held by one).
    virtual std::shared_ptr<mtorder_source> shared_source() = 0;

    // --- the source's older-model operations on its order stack (mtinstance2.cpp) ---
    // A new order of this source from its stack, filed nowhere yet; none without a stack.
    std::shared_ptr<mt_ib_order> get_new_order();
    // The stop ("_s") or target ("_t") order the stack files for the order under the current target: by position
    // id below terminal version 5, else by the order's ticket text; none when there is none.
    std::shared_ptr<mt_ib_order> get_stop_order(const std::shared_ptr<mt_ib_order>& order);
    std::shared_ptr<mt_ib_order> get_target_order(const std::shared_ptr<mt_ib_order>& order);
    // The same by a ticket text: the text up to its first "_" with the suffix; none for an empty text.
    std::shared_ptr<mt_ib_order> get_stop_order(const text& ticket);
    std::shared_ptr<mt_ib_order> get_target_order(const text& ticket);
    // Cancels one order at its target. 0 for no order; an order without uid is released from the stack with a
    // warning and answers 1 (nothing reaches the facade); else the facade's answer (0 sent, -1 refused). The flags
    // are not read.
    int CancelSingleOrder(const std::shared_ptr<mt_ib_order>& order, const text& reason, bool, bool);

private:
    std::shared_ptr<mt_ib_order> attached_order(const std::shared_ptr<mt_ib_order>& order, const char* suffix);
    std::shared_ptr<mt_ib_order> attached_order(const text& ticket, const char* suffix);
    // Held by the getters while they look the stack up.
    std::recursive_mutex older_model_lock_;
};

// The IB facade's older entry points that the older order model calls.
class mtorder_facade {
public:
    using text = qv_mfc_str;
    virtual ~mtorder_facade() = default;

    // The last IB status code recorded for the uid, 0 when none.
    virtual int GET_ORDER_STATUS(long long uid) = 0;
    // Places (uid below 1) or modifies an order on the current target: its uid, 0 or below when nothing was sent.
    virtual long long PLACE_ORDER(int conid, long long uid, const text& action, const text& order_type, int quantity,
                                  double lmt, double aux, int unused, int transmit, const text& reference,
                                  long long parent, const text& fields) = 0;
    // 0 when the cancel was sent, -1 when it was refused.
    virtual int CANCEL_ORDER(long long uid, int unused) = 0;
    // The thread's order target, else the active target; 0 when there is none.
    virtual int current_target() = 0;
    virtual text GET_ORDER_VAL(long long uid, int code, const text& fallback) = 0;
    virtual int SET_ORDER_VAL(long long uid, int code, const text& value, int transmit) = 0;
    virtual int SET_ORDER_VAL_ARR(long long uid, const text& list, int transmit) = 0;
    virtual int TRANSMIT(long long uid) = 0;
    // The number of the FA allocation the source's orders go to: its own in the facade's allocation map, else the
    // map's default; none when the map holds neither.
    virtual std::optional<int> fa_allocation(const mtorder_source* source) = 0;
};

// The global state's services that the older order model calls.
class mtorder_globals {
public:
    using text = qv_mfc_str;
    virtual ~mtorder_globals() = default;

    // Sends one bridge text message to the connection of the source's expert advisor; the bridge's answer.
    virtual int postClientMessage(const text& message, const std::shared_ptr<mtorder_source>& source) = 0;
    // The source whose instance hash, read as an unsigned decimal number, is the text; none when unknown.
    virtual std::shared_ptr<mtorder_source> mtinstance_hash_to_instance(const text& hash) = 0;
    virtual uint32_t replace_timer_delay_ms() = 0;
    // The global order-status table (uid -> IB status code) and the process-wide order statistics; none without
    // the global state.
    virtual std::shared_ptr<qv_type_to_type<long long, int>> order_status_table() { return nullptr; }
    virtual std::shared_ptr<qv_global_order_statistics> order_statistics() { return nullptr; }
    // The older order with this uid in any source's order stack, and the one the stack of the source (its raw
    // instance hash in decimal) files under a ticket text for the current target; none when there is none.
    virtual std::shared_ptr<mt_ib_order> uid2order(long long uid) { return nullptr; }
    virtual std::shared_ptr<mt_ib_order> ticket2order(const text& ticket, const text& source) { return nullptr; }
};

namespace mtorder_links {

// Installing none puts the stand-in back. Safe while other threads read.
void set_facade(std::shared_ptr<mtorder_facade> facade);
void set_globals(std::shared_ptr<mtorder_globals> globals);
// Never empty: the installed object or the stand-in.
std::shared_ptr<mtorder_facade> facade();
std::shared_ptr<mtorder_globals> globals();
// The label of the source whose instance hash, read as an unsigned decimal number, is the source id; empty when
// none.
std::string source_label_of(int64_t source_id);

}  // namespace mtorder_links
