// What a source does with an EA message on the bridge's thread: account figures, the EA's last order and net
// reports, sync commands for the dispatch thread, and for trade commands the choice between dropped (risk block),
// held (boarding), queued (a target can trade) and stacked (none can). Nothing here routes or waits for routing.
#include <cinttypes>
#include <cstdio>

#include "diDazodaVuvezu/src/protocol_new.h"
#include "liball/std/log_qv.h"
#include "src/accountbuffer/qvzorb_account_buffer_map.h"
#include "src/contracts/ib_contract_facade.h"
#include "src/core/evlog.h"
#include "src/core/zorbex_log.h"
#include "src/globals/global_state_link.h"
#include "src/globals/zorb_globals.h"
#include "src/mtinstance/source_links.h"
#include "src/mtinstance/zorb_metatrader.h"
#include "src/routing/loadtest/loadtest.h"
#include "src/routing/events/mt_message_event.h"
#include "src/routing/registry/order_registry.h"
#include "src/routing/run/wire.h"

namespace {

using guard = std::lock_guard<std::recursive_mutex>;

// The settings of the global state, its defaults without one.
int boarding_timeout_s() {
    auto state = global_state_link::get();
    return state ? state->boarding_timeout : 10;
}

int stacked_entry_ttl_s() {
    auto state = global_state_link::get();
    return state ? state->stacked_entry_ttl.load() : 45;
}

bool protection_triggered() {
    auto state = global_state_link::get();
    auto accounts = state ? state->account_info() : nullptr;
    return accounts && accounts->acc_protection_triggered();
}

int64_t steady_ms(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

int64_t system_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Whether the log keeps a line of that level (the lines are formatted only then).
bool keeps(const std::shared_ptr<qv_log>& log, int level) { return log && log->log_level() >= level; }

}  // namespace

// --- intake ---

void zorb_metatrader::trail_received(qv_mt_protocol& msg) {
    if (!evlog::enabled()) return;
    const int64_t wall_us = msg.received_wall_us();
    const auto at = wall_us > 0 ? std::chrono::system_clock::time_point(std::chrono::microseconds(wall_us))
                                : std::chrono::system_clock::now();
    evlog::emit_at(evlog::MT_RECV, evlog::ctx{log_name().str(), 0, msg.ticket(), msg.posid()}, "push_message", at,
                   [msgt = msg.msgt(), trans = msg.transtype(), symbol = msg.symbol().str(), lots = msg.lots()] {
                       return fmt::format("msgt={} trans={} sym={} lots={:.2f}", msgt, trans, symbol, lots);
                   });
}

void zorb_metatrader::push_message(std::shared_ptr<qv_mt_protocol> msg, bool no_hold) {
    if (!msg) return;
    msg->set_arrival_us(routing::loadtest_now_us());
    msg->set_received_wall_us(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    msg->set_intake_steady_ticks(source_clock::now().time_since_epoch().count());
    const int type = msg->msgt();
    // The arrival line of a trade message that goes on to the dispatch queue is written by the dispatch thread with
    // the pop's (the arrival's moment kept): written here, it woke the log thread before the dispatch thread was.
    // Every other message's line is written here, before what is done with the message.
    const bool trade = type != 2 && type != 3;
    if (!trade) trail_received(*msg);
    auto log = logger();
    if (type == 2) {
        if (log) log->loga_v(4, "", "push_message", 0, "[NEW MetaTrader account info] %s", msg->raw_text().c_str());
        const double reported_balance = msg->get_dbl("/bal", 0);
        const double reported_equity = msg->get_dbl("/eqt", 0);
        guard hold(money_mutex_);
        if (reported_balance > 0) balance_ = reported_balance;
        if (reported_equity > 0) equity_ = reported_equity;
        return;
    }
    if (log)
        log->loga_v(4, "", "push_message", 0, type == 3 ? "[NEW MT SYNC-COMMAND] %s" : "[NEW MT COMMAND] %s",
                    msg->raw_text().c_str());
    if (protection_triggered()) {
        if (trade) trail_received(*msg);
        if (keeps(log, 2)) zorbex_log::printa(log, 2, "push_message", true, "[IGNORED: blocked by risk] ");
        return;
    }
    if (type == 3) {
        const std::string sync = msg->sync_str().str();
        std::string orders;
        bool has_orders = false;
        {
            std::lock_guard<std::mutex> hold(sync_mutex_);
            if (msg->has_tag("/ords")) {
                orders_report_ = msg->orders_str();
                orders_report_time_ = system_ms();
                orders_report_received_ = true;
            }
            if (msg->has_tag("/net")) {
                net_report_ = msg->net_str();
                net_report_received_ = true;
            }
            orders = orders_report_.str();
            has_orders = orders_report_received_;
        }
        if (auto hooks = source_links::get(); hooks->publish_report)
            hooks->publish_report(*this, sync, has_orders, orders);
        sync_commands_.push({text(sync), system_ms()});
        wake();
        return;
    }
    if (!no_hold && boarding_.load()) {
        const int timeout = boarding_timeout_s();
        const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(
            source_clock::now() - clock::time_point(clock::duration(boarding_started_ns_.load())));
        if (timeout == 0 || elapsed.count() <= timeout) {
            trail_received(*msg);
            if (keeps(log, 3)) zorbex_log::printa(log, 3, "push_message", false, "command held - boarding");
            stack_after_queued(msg);
            return;
        }
        end_boarding(false);
    }
    auto facade = ib_contract_facade::installed();
    if (facade && facade->can_place_orders()) {
        message_queue_.push(msg);
        if (keeps(log, 4)) zorbex_log::printa(log, 4, "push_message", false, "command forwarded");
        wake();
        // After the dispatch thread's wake, which the event waits on; the send threads' wake it does not.
        routing::routing_rouse_send_threads(*this);
        return;
    }
    trail_received(*msg);
    if (no_hold) return;
    if (keeps(log, 3)) zorbex_log::printa(log, 3, "push_message", false, "command stacked");
    stack_after_queued(msg);
}

void zorb_metatrader::stack_after_queued(std::shared_ptr<qv_mt_protocol> msg) {
    // The dispatch thread runs the stack before the queue once a target is ready again. A message queued while
    // orders could still be placed but not yet taken (the target went in between) would otherwise be overtaken by
    // every message stacked after it: a stop moved just before the broker went away went out after the close that
    // followed it. So what still waits in the queue goes onto the stack first.
    stack_waiting_queue();
    stack_mt_message(std::move(msg));
}

void zorb_metatrader::stack_waiting_queue() {
    // In its order, under the queue's lock (the dispatch thread takes nothing from the queue meanwhile).
    qv_lock queue_hold(message_queue_);
    while (message_queue_.items && !message_queue_.items->empty()) {
        std::shared_ptr<qv_mt_protocol> waiting = std::move(message_queue_.items->front());
        message_queue_.items->pop_front();
        // Its arrival line is written where it is taken from the queue; it is not taken from there now.
        trail_received(*waiting);
        stack_mt_message(std::move(waiting));
    }
}

bool zorb_metatrader::orders_report(std::string& out) const {
    std::lock_guard<std::mutex> hold(sync_mutex_);
    out = orders_report_.str();
    return orders_report_received_;
}

int64_t zorb_metatrader::orders_report_time() const {
    std::lock_guard<std::mutex> hold(sync_mutex_);
    return orders_report_time_;
}

bool zorb_metatrader::net_report(std::string& out) const {
    std::lock_guard<std::mutex> hold(sync_mutex_);
    out = net_report_.str();
    return net_report_received_;
}

void zorb_metatrader::timeout_seconds(unsigned seconds) {
    guard hold(state_mutex_);
    timeout_seconds_ = seconds;
}

size_t zorb_metatrader::queued_messages() {
    qv_lock hold(message_queue_);
    return message_queue_.items ? message_queue_.items->size() : 0;
}

size_t zorb_metatrader::discard_waiting_messages() {
    size_t dropped = 0;
    {
        qv_lock hold(message_queue_);
        if (message_queue_.items) {
            dropped += message_queue_.items->size();
            message_queue_.items->clear();
        }
    }
    std::lock_guard<std::mutex> hold(stack_mutex_);
    dropped += stacked_commands_.size();
    stacked_commands_.clear();
    return dropped;
}

// --- wake-up ---

bool zorb_metatrader::set_new_message_event() {
    wake();
    return true;
}

void zorb_metatrader::wake() {
    {
        std::lock_guard<std::mutex> hold(wake_mutex_);
        new_message_ = true;
    }
    wake_cv_.notify_one();
}

void zorb_metatrader::set_orders_report(const text& orders) {
    std::lock_guard<std::mutex> hold(sync_mutex_);
    orders_report_ = orders;
    orders_report_time_ = system_ms();
    orders_report_received_ = true;
}

// --- boarding ---

void zorb_metatrader::begin_boarding() {
    boarding_started_ns_.store(source_clock::now().time_since_epoch().count());
    boarding_.exchange(true);
    zorbex_log::printa(log_or_main(), 3, "begin_boarding", true,
                       "[BOARDING] %s (EA %d): started - trade messages are held until this EA has reported its "
                       "situation",
                       display_name(), ea_version_.load());
}

void zorb_metatrader::end_boarding(bool reported) {
    const auto now = source_clock::now();
    boarding_ended_.exchange(steady_ms(now) + 10000);
    if (!boarding_.exchange(false)) return;
    const long long elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     now - clock::time_point(clock::duration(boarding_started_ns_.load())))
                                     .count();
    const int held = static_cast<int>(stacked_count());
    if (reported)
        zorbex_log::printa(log_or_main(), 3, "end_boarding", true,
                           "[BOARDING] %s (EA %d): the EA has reported its situation after %lld ms - %d held "
                           "message(s) are judged against it now",
                           display_name(), ea_version_.load(), elapsed_ms, held);
    else
        zorbex_log::printa(log_or_main(), 2, "end_boarding", true,
                           "[BOARDING] %s (EA %d): no end-of-boarding message after %lld ms. This EA is older than "
                           "the copier, OR the terminal is still running the expert it had loaded before the deploy "
                           "- replacing an .ex5 does NOT reload a running one. Releasing the %d held message(s) "
                           "unjudged.",
                           display_name(), ea_version_.load(), elapsed_ms, held);
    wake();
}

bool zorb_metatrader::boarding_or_quiet() const {
    return boarding_.load() || steady_ms(source_clock::now()) < boarding_ended_.load();
}

bool zorb_metatrader::boarding_active() {
    if (!boarding_.load()) return false;
    const int timeout = boarding_timeout_s();
    if (timeout == 0) return true;
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(
        source_clock::now() - clock::time_point(clock::duration(boarding_started_ns_.load())));
    if (elapsed.count() <= timeout) return true;
    end_boarding(false);
    return false;
}

// --- stacked commands ---

size_t zorb_metatrader::stacked_count() const {
    std::lock_guard<std::mutex> hold(stack_mutex_);
    return stacked_commands_.size();
}

routing::mt_event zorb_metatrader::trade_event_of(qv_mt_protocol& msg) const {
    // make_event, not the raw classification alone: a hedging pending order that leaves the book with a position
    // volume filled (an open), which the raw classification takes for a cancel.
    const routing::raw_mt_fields raw = routing::raw_from_message(msg, routing::mode_from_version(version_.load()));
    return routing::make_event(raw, mtinstance_hash(), std::string(), false, 0, 0, 0, false);
}

bool zorb_metatrader::withdraws_booked_copy(const routing::mt_event& e) const {
    if (e.kind != routing::event_kind::cancel_pending && e.kind != routing::event_kind::close) return false;
    return routing::registry().knows_source_order(static_cast<int64_t>(mtinstance_hash()),
                                                  static_cast<int64_t>(routing::position_key(e)));
}

int zorb_metatrader::stack_mt_message(std::shared_ptr<qv_mt_protocol> msg) {
    if (!msg) return static_cast<int>(stacked_count());
    const routing::mt_event event = trade_event_of(*msg);
    const routing::event_kind kind = event.kind;
    unsigned long long key = 0;
    if (event.mode == routing::account_mode::mt4) key = event.ticket;
    else if (event.mode == routing::account_mode::hedging)
        key = event.position_id != 0 ? event.position_id : event.ticket;
    const bool closing = kind == routing::event_kind::cancel_pending || kind == routing::event_kind::close;
    const bool copied = closing && key != 0 && withdraws_booked_copy(event);
    // Its age counts from the intake, not from here: one moved from the queue when the target went has waited
    // there already, and a market entry must not outlive the stack's time limit by the time it was queued.
    const int64_t ticks = msg->intake_steady_ticks();
    const clock::time_point arrival = ticks != 0 ? clock::time_point(clock::duration(ticks)) : source_clock::now();
    int removed = 0;
    size_t size = 0;
    {
        std::lock_guard<std::mutex> hold(stack_mutex_);
        if (closing && key != 0 && !copied) {
            const auto before = stacked_commands_.size();
            std::erase_if(stacked_commands_, [key](const stacked_mt_cmd& c) { return c.key == key; });
            removed = static_cast<int>(before - stacked_commands_.size());
        }
        if (removed == 0) stacked_commands_.push_back({msg, arrival, key, static_cast<int>(kind)});
        size = stacked_commands_.size();
    }
    if (removed > 0) {
        zorbex_log::printa(log_or_main(), 3, "stack_mt_message", true,
                           "[STACKED COMMAND NETTED] %s=%llu opened and closed while the copier was down - %d "
                           "buffered command(s) removed including this one, nothing sent",
                           version_.load() == 4 ? "ticket" : "position", key, removed + 1);
        note_refused(msg, 12, static_cast<long long>(key));
    }
    return static_cast<int>(size);
}

const char* zorb_metatrader::stacked_command_drop_reason(const stacked_mt_cmd& cmd, const clock::time_point& now,
                                                         std::set<unsigned long long>& expired) const {
    if (!cmd.message) return "empty command";
    const int k = cmd.kind;
    if (k == 0 || k == 1 || k == 2 || k == 6 || k > 8) {
        const int ot = cmd.message->get_int("/ot", -1);
        const int ttl = stacked_entry_ttl_s();
        const auto waited = std::chrono::duration_cast<std::chrono::seconds>(now - cmd.arrival).count();
        if ((ot == 0 || ot == 1) && ttl > 0 && waited > ttl) {
            if (cmd.key != 0) expired.insert(cmd.key);
            return "market entry older than the configured timeout";
        }
        return nullptr;
    }
    if (cmd.key != 0 && expired.count(cmd.key)) return "entry expired - close/change would open a reverse position";
    return nullptr;
}

std::shared_ptr<qv_mt_protocol> zorb_metatrader::pop_next_stacked_message(std::set<unsigned long long>& expired) {
    const auto now = source_clock::now();
    for (;;) {
        stacked_mt_cmd cmd;
        {
            std::lock_guard<std::mutex> hold(stack_mutex_);
            if (stacked_commands_.empty()) return nullptr;
            cmd = std::move(stacked_commands_.front());
            stacked_commands_.pop_front();
        }
        if (!cmd.message) continue;
        if (const char* reason = stacked_command_drop_reason(cmd, now, expired)) {
            zorbex_log::printa(log_or_main(), 2, "pop_next_stacked_message", true,
                               "[STACKED COMMAND DROPPED] ticket=%llu trans=%d reason=%s",
                               static_cast<unsigned long long>(cmd.message->ticket()), cmd.message->transtype(),
                               reason);
            continue;
        }
        return cmd.message;
    }
}
