// What TWS reports with a code: notices, warnings about an order it accepted (broker notes in the copy log),
// errors (counted per target; about a booked copy, a refusal record), and "TWS cannot be reached" as one streak per
// target.
#include "LibIBKR/ib_copier_core/ib_msg_codes.h"
#include "src/config/i18n.h"
#include "src/core/core_events.h"
#include "src/core/target_log.h"
#include "src/globals/zorb_globals.h"
#include "src/ib/ib_api.h"
#include "src/ib/ib_api_detail.h"
#include "src/routing/log_ignore.h"
#include "src/routing/conn_noise.h"
#include "src/routing/records/copylog.h"
#include "src/routing/registry/order_registry.h"
#include "src/routing/records/rejected.h"

namespace {

// An empty table text counts as no text, so the reason written to a record is never blank on that
// account.
std::string code_text(int code) {
    const auto* row = ibapi::ib_msg_detail::find(code);
    if (row && row->text && *row->text) return row->text;
    return i18n::tr("not in IBKR's list");
}

}  // namespace

// Gives an empty name when there is no registry or the hash is 0. The hash is stored signed; the
// cast keeps its bits, so negative values find their source too.
std::string ib_api::source_name(long long source_hash, bool short_identity) const {
    zorb_globals* g = globals();
    const auto registry = g ? g->registry() : nullptr;
    if (!registry || source_hash == 0) return {};
    return registry->name_of_hash(static_cast<uint64_t>(source_hash), short_identity);
}

// The lock ends before the event is raised, because whoever reacts to it may read the counts,
// which takes the same mutex.
void ib_api::count_error(int target_id) {
    {
        std::lock_guard<std::mutex> lk(errors_mutex_);
        ++error_counts_[target_id];
    }
    core::notify(core::event{5, 0, 0, {}});
}

// Sorts a report by class: 0 is a notice and only logged, apart from code 10147; 1 is a warning
// about an order that stands; anything else is an error, which is counted and may become a refusal
// record. The log level gates the plain IB lines only, not records or counts.
void ib_api::on_target_error(const zorbex::error_event& e) {
    const int cls = zorbex::target_manager::classify(e.code);
    routing::order_row row;
    // Looks the order up only when called, and fills row as a side effect: row may be read only
    // after this returned true.
    const auto booked = [&] {
        return e.id > 0 && e.target_id > 0 && routing::registry().find_by_order_id(e.target_id, e.id, row);
    };
    if (cls == 0) {
        // The order of the tests matters: booked() must run before settle_not_at_broker, which
        // needs the uid it puts into row. Requiring the synced state keeps a row from being closed
        // while the connection is still being built up.
        if (e.code == 10147 && e.id > 0 && e.target_id > 0 && tm_.state(e.target_id) == zorbex::target_state::synced &&
            booked() && routing::registry().settle_not_at_broker(row.uid))
            routing::log_target_v(e.target_id, 4, "operator()",
                                  "target %s: order id %d uid %lld is not at the broker (IB code 10147) - the order "
                                  "book row is closed",
                                  routing::target_tag(e.target_id).c_str(), e.id, static_cast<long long>(row.uid));
        if (log_level_.load() >= 4)
            routing::log_target_v(e.target_id, 4, "operator()", "IB notice [t%d id%d code%d]: %s", e.target_id, e.id,
                                  e.code, e.message.c_str());
        return;
    }
    // A message the operator hid is handled as any other; only its lines stay off the live log and it is not counted.
    const bool hidden = routing::log_ignore::hides(e.code, e.message);
    const auto say = hidden ? routing::log_target_unshown_v : routing::log_target_v;
    if (cls == 1) {
        const char* prefix = "";
        // Only a warning about a booked copy gets a note in the copy log; without a matching order
        // the line below is all that is written.
        if (booked()) {
            routing::copylog_row note;
            note.kind = 2;
            note.what = i18n::tr("BROKER NOTE");
            note.target = e.target_id;
            note.ticket = row.ticket;
            note.symbol = row.symbol;
            note.code = e.code;
            note.source = source_name(row.source_id, true);
            note.reason = code_text(e.code);
            // The values fill the placeholders by position: #1 becomes the order's role, #2 the
            // broker's message.
            const std::string values[2] = {row.role, e.message};
            note.message = i18n::fill(i18n::tr("The broker ACCEPTED this order and said (#1): #2"), values, 2);
            routing::copylog_note(note);
            prefix = "[COPY] ";
        }
        if (log_level_.load() >= 2)
            say(e.target_id, 2, "operator()", "%sIB warning [t%d id%d code%d]: %s", prefix, e.target_id, e.id, e.code,
                e.message.c_str());
        return;
    }
    if (e.code == 502) {
        const long long now = clock_();
        // Each target has its own streak under a key such as "t3" for target 3. Verdict 1 stays
        // silent, 2 gives a reminder with duration and number of attempts, and any other verdict
        // is reported in full.
        const auto r = routing::link_noise().refused("t" + std::to_string(e.target_id), now);
        if (r.verdict == 1) return;
        const std::string tag = routing::target_tag(e.target_id);
        if (r.verdict == 2) {
            say(e.target_id, 2, "operator()", "target %s: TWS still not reachable (for %s, %u attempts)", tag.c_str(),
                routing::conn_duration(now - r.since_ms).c_str(), static_cast<unsigned>(r.refusals));
            return;
        }
        // Silent repeats and reminders have returned above, so a streak is not counted again with
        // each retry.
        if (!hidden) count_error(e.target_id);
        // Losing a connection that was up is logged as an error (level 1), one that was not up as
        // a warning (level 2).
        say(e.target_id, r.was_up ? 1 : 2, "operator()",
            "target %s: %s TWS not reachable (IB code 502) - TWS not running, API not enabled or wrong port. If TWS IS "
            "running: another Vantolux on this configuration, or one killed without closing, may still hold the API "
            "client id. Retrying quietly; reported again every 15 min.",
            tag.c_str(), r.was_up ? "connection LOST," : "");
        return;
    }
    if (!hidden) count_error(e.target_id);
    // An id that belongs to a request is no order id, so it goes straight to the unbooked refusals
    // and never reaches the order book. Without a positive id the error is only counted and
    // logged.
    if (e.id > 0 && e.request) {
        routing::reject_unbooked(e.target_id, e.id, e.code, e.message);
    } else if (e.id > 0) {
        // TWS may refuse an order at once, before any status has told the book which copy holds the order id: the
        // registry then holds the error until a copy takes the id, and the order-status intake records it then.
        routing::error_report report{e.target_id, e.id, e.code, e.message};
        // The registry fills row when it answers booked, and reject_booked relies on that. With
        // kept, nothing is recorded here, or the same refusal could be written twice.
        switch (routing::registry().on_order_error(report, row)) {
            case routing::report_outcome::booked: routing::reject_booked(row, e.code, e.message); break;
            case routing::report_outcome::kept: break;
            default: routing::reject_unbooked(e.target_id, e.id, e.code, e.message);
        }
    }
    if (log_level_.load() >= 1)
        say(e.target_id, 1, "operator()", "IB error [t%d id%d code%d]: %s", e.target_id, e.id, e.code,
            e.message.c_str());
}

// Summing and clearing happen under one lock, so an error arriving meanwhile is either in the
// logged sum or in the new count. Counts of 4 and 2 are logged as 6 errors over 2 targets.
void ib_api::clear_error_counts() {
    int sum = 0, targets = 0;
    {
        std::lock_guard<std::mutex> lk(errors_mutex_);
        for (const auto& [id, n] : error_counts_) {
            sum += n;
            ++targets;
        }
        error_counts_.clear();
    }
    ib_detail::say(log_, 3, "clear_error_counts",
                   "[OVERVIEW] error counters cleared by the user: %d error(s) over %d target(s). The errors "
                   "themselves stay in the connection logs and in rejected.db.",
                   sum, targets);
}

// Uses find so that reading creates no entry; an entry of 0 would add to the number of targets
// logged when the counters are cleared.
int ib_api::target_error_count(int target_id) const {
    std::lock_guard<std::mutex> lk(errors_mutex_);
    const auto it = error_counts_.find(target_id);
    return it == error_counts_.end() ? 0 : it->second;
}

// Adds up all targets under the lock, so the total belongs to one moment; it is 0 after a clear.
int ib_api::error_count_all() const {
    std::lock_guard<std::mutex> lk(errors_mutex_);
    int sum = 0;
    for (const auto& [id, n] : error_counts_) sum += n;
    return sum;
}
