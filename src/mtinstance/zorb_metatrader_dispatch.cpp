// The source's dispatch thread: sync reports first, then the executor's drain, then (while a target is ready and
// the source is not boarding) the stacked commands and the queued messages, each through the gate that checks it
// and hands it to the routing engine; a sync report that arrives meanwhile is handled before the messages behind
// it. Two messages of one source are never routed at the same time.
#include <fmt/format.h>

#include <cstdio>

#include "diDazodaVuvezu/src/protocol_new.h"
#include "liball/std/log_qv.h"
#include "src/contracts/ib_contract_facade.h"
#include "src/core/evlog.h"
#include "src/core/evlog_batch.h"
#include "src/core/heap_keep.h"
#include "src/core/main_log.h"
#include "src/core/unmapped_symbols.h"
#include "src/core/zorbex_log.h"
#include "src/globals/global_state_link.h"
#include "src/globals/zorb_globals.h"
#include "src/mapping/mapping_db.h"
#include "src/mtinstance/zorb_metatrader.h"
#include "src/routing/planner/command.h"
#include "src/routing/records/ignored.h"
#include "src/routing/loadtest/loadtest.h"
#include "src/routing/events/mt_message_event.h"
#include "src/routing/run/plan_compare.h"
#include "src/routing/run/wire.h"
#include "src/routing/perf/perf_ledger.h"

namespace {

using guard = std::lock_guard<std::recursive_mutex>;

// A deal's price goes to a ledger row of the last five minutes: an older row is some other event's.
constexpr long long ledger_price_window_us = 300000000;

bool targets_ready() {
    auto facade = ib_contract_facade::installed();
    return facade && facade->any_target_ready();
}

// "/mgc" as any JSON integer into 64 bits: MetaTrader 5 magic numbers are unsigned 64-bit, and a magic number read
// as 0 would pass every list. A negative one is taken as its 64-bit complement, as the lists read it.
unsigned long long magic_of(qv_mt_protocol& msg) {
    const uint64_t as_unsigned = msg.get_uint64("/mgc", 0);
    if (as_unsigned != 0) return as_unsigned;
    return static_cast<unsigned long long>(msg.get_int64("/mgc", 0));
}

}  // namespace

// --- thread ---

bool zorb_metatrader::start_thread() {
    guard hold(state_mutex_);
    stop_requested_.exchange(false);
    if (!dispatch_thread_) dispatch_thread_ = std::make_unique<std::thread>([this] { dispatch_loop(); });
    return true;
}

bool zorb_metatrader::stop_thread() {
    stop_requested_.exchange(true);
    std::unique_ptr<std::thread> thread;
    {
        guard hold(state_mutex_);
        thread = std::move(dispatch_thread_);
    }
    if (thread) {
        const std::string who = fingerprint(text(" ")).str();
        zorbex_log::printa(core::main_log(), 4, "stop_thread", false, "stop socket thread stopped for MTI [%s]...",
                           who);
        wake();
        if (thread->joinable()) thread->join();
        zorbex_log::printa(core::main_log(), 4, "stop_thread", false, "socket thread stopped for MTI [%s]", who);
    }
    // What still waits in the queue is replayed at the next start, which may come long after: on the stack, whose
    // replay drops a market entry older than the configured timeout, an opening is not sent at market that late.
    stack_waiting_queue();
    return true;
}

void zorb_metatrader::wait_for_new_message() {
    std::unique_lock<std::mutex> hold(wake_mutex_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (!new_message_ && !stop_requested_.load())
        if (wake_cv_.wait_until(hold, deadline) == std::cv_status::timeout) break;
    new_message_ = false;
}

void zorb_metatrader::dispatch_loop() {
    const std::string who = fingerprint(text(" ")).str();
    zorbex_log::printa(core::main_log(), 4, "MessageDispatchThread", false, "socket thread started for MTI [%s]", who);
    while (!stop_requested_.load()) {
        if (has_sync_command()) {
            int64_t received_ms = 0;
            const text report = pop_next_sync_command(&received_ms);
            if (report.str() != "#") process_sync_command(report, received_ms);
            continue;
        }
        bool dispatched = false;
        if (targets_ready() && !boarding_active()) {
            // A report that arrives meanwhile stops the replay and the drain: it describes the source before the
            // messages behind it, and judged after them it finds a position they opened flat. A stop (the EA left)
            // ends them before the next message is taken: what is left stays for the next start, in its order. A
            // message once taken is routed: dropped there, a close is never sent and its copies stay open.
            bool replayed = false;
            while (!has_sync_command() && !stop_requested_.load()) {
                auto stacked = pop_next_stacked_message(stack_expired_);
                if (!stacked) {
                    replayed = true;
                    break;
                }
                dispatch_mt_message(stacked);
                dispatched = true;
            }
            if (replayed) stack_expired_.clear();
            while (!has_sync_command() && !stop_requested_.load()) {
                std::shared_ptr<qv_mt_protocol> msg;
                size_t left = 0;
                {
                    qv_lock queue_hold(message_queue_);
                    if (!message_queue_.items || message_queue_.items->empty()) break;
                    msg = std::move(message_queue_.items->front());
                    message_queue_.items->pop_front();
                    left = message_queue_.items->size();
                }
                // The arrival's and the pop's trail lines go with the lines of the event's routing in one hand-off
                // to the log thread: on their own they cost a wake of that thread before every event's routing.
                const evlog::batch trail;
                trail_received(*msg);
                // Formatted by the log thread: the event waits for its routing meanwhile.
                if (evlog::enabled())
                    evlog::emit_later(evlog::MT_POP, evlog::ctx{log_name().str(), 0, msg->ticket(), msg->posid()},
                                      "MessageDispatchThread", [left, v = version_.load()] {
                                          return fmt::format("queue={} v={}", left, v);
                                      });
                dispatch_mt_message(msg);
                dispatched = true;
            }
        }
        // With no event waiting, this thread sends the copies its send threads have not reached yet: the first
        // copies leave while those threads are still waking (a sleeping thread runs 0.1-0.3 ms after its wake here).
        // An event that comes in meanwhile is routed first: the send threads take what this thread leaves.
        if (dispatched)
            routing::routing_help_send(*this, [this] {
                qv_lock queue_hold(message_queue_);
                return message_queue_.items && !message_queue_.items->empty();
            });
        // Routing grows the heap (each order stays in the book): the growth is met here, between events.
        if (dispatched) core::keep_heap_ahead();
        // Queues held back (a target that could not trade) are handed to their send threads again on every pass,
        // after the waiting events are routed: a pass over every target's queue before an event held up its copies.
        routing_drain();
        if (!stop_requested_.load()) wait_for_new_message();
    }
    zorbex_log::printa(core::main_log(), 4, "MessageDispatchThread", false, "socket thread finished for MTI [%s]", who);
}

bool zorb_metatrader::has_sync_command() {
    qv_lock hold(sync_commands_);
    return !sync_commands_.items.empty();
}

zorb_metatrader::text zorb_metatrader::pop_next_sync_command(int64_t* received_ms) {
    // Only the newest report counts: the older ones describe a situation that has passed.
    qv_lock hold(sync_commands_);
    waiting_sync_report newest{text("#"), 0};
    while (!sync_commands_.items.empty()) newest = sync_commands_.next({});
    if (received_ms) *received_ms = newest.received_ms;
    return newest.report;
}

// --- the gate ---

bool zorb_metatrader::dispatch_mt_message(std::shared_ptr<qv_mt_protocol> msg) {
    if (!msg) return false;
    const int v = version_.load();
    const std::string symbol = msg->symbol().str();
    if (v == 4) {
        const int trans = msg->transtype();
        if (trans != 90 && trans != 91 && trans != 92) return false;
        if (msg->ticket() == 0) {
            log_order(nullptr, text("Missing ticket"), text(), 1, text());
            note_refused(msg, 11, 0);
            return false;
        }
        const double lots = msg->lots();
        if (auto log = logger(); log && log->log_level() >= 4)
            log->loga_v(4, "", "dispatch_mt_message", 0,
                        "cat=%d s=%s ticket=%llu action=%s type=%s lots=%.2f @%.8f sl=%.8f tp=%.8f magic=%llu cmt=%s",
                        trans, symbol.c_str(), static_cast<unsigned long long>(msg->ticket()), msg->action().c_str(),
                        msg->ordertype().c_str(), lots, msg->get_dbl("/price", 0), msg->get_dbl("/sl", 0),
                        msg->get_dbl("/tp", 0), magic_of(*msg), msg->comment().c_str());
        if (symbol.empty()) {
            log_mt_msg(msg, text("Missing symbol <" + symbol + ">"), 1);
            note_refused(msg, 11, 0);
            return false;
        }
        if (!(lots > 0) && msg->ticket_hedge() == 0) {
            log_mt_msg(msg, text("Zero lotsize"), 1);
            note_refused(msg, 11, 0);
            return false;
        }
    } else {
        const unsigned long long magic = magic_of(*msg);
        if (blocked_by_magic(magic) > 0) {
            log_mt_msg(msg, text("Magic #" + std::to_string(magic) + " blocked"), 2);
            note_refused(msg, 9, 0);
            return false;
        }
    }

    // Connectors of this source (by its source id) that carry the symbol: a MetaTrader target or a Client Mode
    // group needs no mapping; any other needs its mapping set to have a row for the symbol. A cancel or close of an
    // order already copied passes without one: the mapping row may have gone since, and the copy must still be
    // withdrawn where it was placed.
    auto state = global_state_link::get();
    bool considered = false;
    bool mapped = false;
    if (state) {
        const int64_t id = mtinstance_hash_signed();
        for (const auto& route : *state->routes()) {
            if (!route.enabled || route.source_uid != id) continue;
            considered = true;
            auto target = state->target(route.target_id);
            if (target && (target->kind == zorbex_target::mt_target || target->kind == zorbex_target::client_group)) {
                mapped = true;
                break;
            }
            if (route.mapping_set_id != 0 && mapping::db().resolve_shared(route.mapping_set_id, symbol)->found) {
                mapped = true;
                break;
            }
        }
    }
    if (considered && !mapped && !withdraws_booked_copy(trade_event_of(*msg))) {
        log_mt_msg(msg, text("Symbol " + symbol + " not mapped"), 1);
        if (note_refused(msg, 10, 0)) routing::unmapped_symbol_note(symbol);
        return false;
    }

    routing::loadtest_set_arrival(msg->arrival_us());
    // The run queues the event's commands itself: nothing here needs a copy of them.
    const bool taken = routing_take_over(msg, nullptr) != 0;
    routing::loadtest_set_arrival(0);
    if (!taken) {
        const char* name = v == 4 ? "MT4" : v == 54 ? "MT5-hedging" : "MT5-netting";
        log_mt_msg(msg, text(std::string(name) + ": routing did not take this message over - nothing copied"), 1);
    }
    return taken;
}

bool zorb_metatrader::note_refused(std::shared_ptr<qv_mt_protocol> msg, int reason, long long ticket) {
    if (!msg) return false;
    if (ticket == 0) ticket = static_cast<long long>(msg->ticket());
    if (ticket == 0) ticket = static_cast<long long>(msg->posid());
    const auto why = static_cast<routing::ignore_reason>(reason);
    if (evlog::enabled())
        evlog::ev(evlog::DROP, evlog::ctx{log_name().str(), 0, static_cast<uint64_t>(ticket), msg->posid()},
                  "note_refused", "refused why={} sym={} lots={:.2f} trans={}", routing::ignore_reason_name(why),
                  msg->symbol().c_str(), msg->lots(), msg->transtype());
    // Ignore notes name the source by its source id.
    return routing::ignore_note(mtinstance_hash_signed(), source_label().c_str(), ticket, msg->symbol().c_str(), why, 0,
                                nullptr);
}

// --- the routing engine's members ---

int zorb_metatrader::routing_take_over(std::shared_ptr<qv_mt_protocol> msg, std::vector<routing::command>* commands) {
    if (commands) commands->clear();
    if (!msg) return 0;
    // The event's source is the raw instance hash: the order registry books the copies under it.
    routing::mt_event event;
    try {
        event = routing::event_from_message(*msg, version_.load(), mtinstance_hash());
    } catch (const std::exception&) {
        if (auto log = logger())
            log->loga_v(2, "", "routing_take_over", 0,
                        "[SHADOW] the event could not be built from the message - old path decides alone");
        return 0;
    }
    if (event.kind != routing::event_kind::unknown)
        return routing_run_event(event, msg->mt_ordertype(), commands) ? 1 : 0;
    // A deal that is not routed may carry the fill price of an event recorded a moment ago.
    if (routing::mt_event priced; routing::ledger_price_from_message(*msg, version_.load(), mtinstance_hash(), priced))
        routing::perf_price_event(mtinstance_hash_signed(), static_cast<long long>(routing::position_key(priced)),
                                  priced.kind, priced.price, ledger_price_window_us);
    if (auto log = logger(); log && log->log_level() >= 3)
        log->loga_v(3, "", "routing_take_over", 0,
                    "[SHADOW] %s: event not classified (trans=%d det=%d) - old path decides alone",
                    msg->symbol().c_str(), msg->transtype(), msg->get_int("/det", -1));
    return 0;
}

bool zorb_metatrader::routing_run_event(const routing::mt_event& event, int mt_ordertype,
                                        std::vector<routing::command>* commands) {
    if (commands) commands->clear();
    return routing::routing_run_event(*this, event, mt_ordertype, commands);
}

int zorb_metatrader::routing_drain() { return routing::routing_drain(*this); }

void zorb_metatrader::routing_compare(const std::vector<routing::command>& planned,
                                      const std::vector<routing::actual_action>& done, double tolerance) {
    routing::log_compare(logger(), planned, done, tolerance);
}
