// The entry filter's decision on the copy path, and the operations the operator reaches it by.
#include "src/routing/perf/perf_filter.h"

#include "liball/std/json_qv.h"
#include "src/config/_config_json.h"
#include "src/config/running_config.h"
#include "src/core/core_events.h"
#include "src/routing/perf/perf_filter_entry.h"
#include "src/routing/perf/perf_filter_store.h"
#include "src/routing/perf/perf_ledger.h"

namespace routing {

using namespace perf_filter_detail;

namespace {

constexpr const char* house_key = "/Routing/perf_filter";
constexpr const char* follow_up_reason = "its entry was refused by the performance rule and never copied";

// The running configuration's config.json holds the house switch; without one the switch is off.
std::shared_ptr<json_qv::doc> config_doc() {
    const std::shared_ptr<config_handler> handler = running_config::get();
    if (!handler || !handler->local()) return nullptr;
    return std::shared_ptr<json_qv::doc>(handler, handler->local());
}

const char* name_of(const char* source) { return source ? source : ""; }

void refuse_locked(long long source_id, entry& e, long long ticket, long long key, const mt_event& ev,
                   const std::string& reason, filter_answer& answer) {
    if (ticket != 0) e.refused_tickets.insert(ticket);
    if (key != 0) e.refused_positions.insert(key);
    if (ticket != 0) note_write(source_id, e, refusal_write, perf_blocked_add(source_id, ticket, key, ev.symbol));
    answer.refused = true;
    answer.reason = reason;
}

// An earlier refusal comes off the record: the entry is copied from here on.
void release_locked(long long source_id, const char* source, entry& e, long long ticket, long long key,
                    const mt_event& ev) {
    e.refused_tickets.erase(ticket);
    e.refused_positions.erase(key);
    note_write(source_id, e, release_write, perf_blocked_remove(source_id, ticket, key));
    say(3, "perf_filter_drops_event",
        "[PERF] source %s ticket %lld %s: refused earlier, allowed now - it is copied from here on", name_of(source),
        ticket, ev.symbol.c_str());
}

// A deal that takes back from its position: a close, a reversal, or a change of size that does not add.
bool takes_back(const mt_event& ev) {
    switch (ev.kind) {
        case event_kind::close:
        case event_kind::close_by:
        case event_kind::position_switch: return true;
        case event_kind::modify_position: return ev.entry != 0;
        default: return false;
    }
}

// A netting order refused as a new entry (placed to exit while the source was blocked) whose deal takes back from a
// position that was not refused: the deal reaches that position's copy.
bool fills_into_copied_position(const entry& e, long long ticket, long long key, const mt_event& ev) {
    return key != 0 && key != ticket && !e.refused_positions.count(key) && takes_back(ev);
}

// A child refused with its parent follows the parent once the parent itself was copied (its refusal is off the
// record): it protects or exits the copy.
bool follows_copied_parent(const entry& e, long long ticket, const mt_event& ev) {
    const auto parent = static_cast<long long>(ev.parent_ticket);
    return parent != 0 && parent != ticket && !e.refused_tickets.count(parent);
}

// The clause check of an allowed source at the present local hour and weekday; each inert note once per source.
bool clauses_refuse_locked(const char* source, entry& e, const mt_event& ev, std::string& reason) {
    const int offset = perf_display_offset_minutes();
    const long long now_us = wall_now_ms() * 1000;
    const perf::clause_result r = perf::rule_check_clauses(e.rule, ev.symbol, perf::local_hour(now_us, offset),
                                                           perf::local_weekday(now_us, offset), e.window, offset);
    for (const std::string& note : r.notes)
        if (e.notes_logged.insert(note).second)
            say(2, "perf_filter_drops_event", "[PERF] source %s: %s - it decides nothing until then", name_of(source),
                note.c_str());
    if (r.refuse) reason = r.reason;
    return r.refuse;
}

void set_manual(long long source_id, const char* source, int manual) {
    if (source_id == 0) return;
    {
        std::lock_guard<std::mutex> g(S().mutex);
        entry& e = entry_locked(source_id);
        // Stored under the filter's lock, so that a block and an unblock at once leave memory and file equal.
        note_write(source_id, e, manual_write, perf_set_manual(source_id, manual));
        e.manual = manual;
        say(3, "set_manual",
            "[PERF] source %s: %s BY HAND. New entries are %s; stops, modifies and closes of what is already at the "
            "target keep flowing either way.",
            name_of(source), manual == 1 ? "BLOCKED" : manual == 0 ? "ALLOWED" : "left to the rule",
            manual == 1 ? "refused" : "copied");
    }
    core::notify(1, 0, 0);
}

}  // namespace

bool perf_filter_is_entry(const mt_event& e, bool known) {
    return (e.kind == event_kind::open || e.kind == event_kind::modify_pending) && !known;
}

bool perf_filter_decide(long long source_id, const char* source, const mt_event& ev, bool known,
                        filter_answer& answer) {
    answer = filter_answer{};
    if (source_id == 0) return false;
    const bool is_entry = perf_filter_is_entry(ev, known);
    const auto ticket = static_cast<long long>(ev.ticket);
    const auto key = static_cast<long long>(position_key(ev));
    const bool house_on = perf_filter_house_enabled();

    // Declared before the lock, so a verdict change is announced after the lock is released.
    struct announce_after {
        bool changed = false;
        ~announce_after() {
            if (changed) core::notify(1, 0, 0);
        }
    } announce;
    std::lock_guard<std::mutex> g(S().mutex);
    entry& e = entry_locked(source_id);
    int verdict = perf::unrated;  // what the rule decides for this event
    if (e.manual == 1) {
        answer.verdict = perf::blocked;
        answer.reason = "blocked by hand";
    } else if (e.manual == 0) {
        answer.verdict = perf::allowed;
        answer.reason = "allowed by hand";
    } else {
        if (house_on && e.has_rule) {
            announce.changed = recompute_locked(source_id, e);
            verdict = e.verdict;
        }
        answer.verdict = e.verdict;
        answer.reason = e.reason;
    }

    const bool refused_earlier =
        (ticket != 0 && e.refused_tickets.count(ticket)) || (key != 0 && e.refused_positions.count(key));
    if (!is_entry) {
        if (!refused_earlier) return false;
        // Stops and closes of what was copied keep flowing whatever the verdict.
        if (fills_into_copied_position(e, ticket, key, ev)) {
            // The order was refused under its own key; the position it filled into holds no refusal.
            release_locked(source_id, source, e, ticket, ticket, ev);
            return false;
        }
        if (follows_copied_parent(e, ticket, ev)) {
            release_locked(source_id, source, e, ticket, key, ev);
            return false;
        }
        answer.refused = true;
        answer.reason = follow_up_reason;
        return true;
    }

    // A child order whose parent was refused has nothing at the target to hang under: placed on its own, a stop
    // of it would open a position there. It stays out until its parent itself is copied.
    const auto parent = static_cast<long long>(ev.parent_ticket);
    if (parent != 0 && parent != ticket && e.refused_tickets.count(parent)) {
        refuse_locked(source_id, e, ticket, key, ev, follow_up_reason, answer);
        return true;
    }
    std::string reason;
    if (e.manual == 1) {
        refuse_locked(source_id, e, ticket, key, ev, "blocked by hand - new entries of this source are not copied", answer);
        return true;
    }
    if (e.manual != 0) {
        if (verdict == perf::blocked) {
            refuse_locked(source_id, e, ticket, key, ev, e.reason, answer);
            return true;
        }
        if (verdict == perf::allowed && clauses_refuse_locked(source, e, ev, reason)) {
            refuse_locked(source_id, e, ticket, key, ev, reason, answer);
            return true;
        }
    }
    if (refused_earlier) release_locked(source_id, source, e, ticket, key, ev);
    return false;
}

bool perf_filter_house_enabled() {
    // Read at every event: the key's text is made once, not for every read (a key this long took a heap block).
    static const gtstring<char> key(house_key);
    const auto doc = config_doc();
    return doc && doc->get_bool(key, false);
}

void perf_filter_set_house_enabled(bool on) {
    const auto doc = config_doc();
    if (!doc) return;
    doc->set_bool(house_key, on, true);
    say(3, "perf_filter_set_house_enabled",
        "[PERF] the performance entry filter was switched %s for every source that has a rule", on ? "ON" : "off");
}

void perf_filter_init() {
    const bool on = perf_filter_house_enabled();
    {
        std::lock_guard<std::mutex> g(S().mutex);
        if (!S().init_logged) {
            S().init_logged = true;
            say(3, "perf_filter_init", "[PERF] the performance entry filter is %s (house switch /Routing/perf_filter)",
                on ? "ON" : "off");
        }
    }
    change_links([](run_links& l) { l.perf_filter_drops_event = perf_filter_decide; });
}

void perf_filter_close() {
    change_links([](run_links& l) { l.perf_filter_drops_event = nullptr; });
    std::lock_guard<std::mutex> g(S().mutex);
    S().entries.clear();
}

bool perf_filter_rule_get(long long source_id, std::string& text) {
    std::lock_guard<std::mutex> g(S().mutex);
    if (perf_rule_text(source_id, text) && !text.empty()) return true;
    text = perf::rule_default_json();
    return false;
}

bool perf_filter_rule_set(long long source_id, const std::string& text, std::vector<std::string>& messages) {
    messages.clear();
    if (source_id == 0) {
        messages.emplace_back("no source");
        return false;
    }
    perf::rule r;
    if (!perf::rule_parse(text, r, messages)) return false;
    std::lock_guard<std::mutex> g(S().mutex);
    // Stored under the filter's lock: a rule stored and a rule applied never cross another operation.
    if (!perf_rule_store(source_id, text)) {
        messages.emplace_back("the rule could not be written to performance.db");
        return false;
    }
    entry& e = entry_locked(source_id);
    e.has_rule = true;
    e.rule = std::move(r);
    e.rule_text = text;
    e.verdict = perf::unrated;
    e.reason.clear();
    e.evaluated = false;
    e.recorded_at_eval = -1;
    e.state_loaded = true;
    e.notes_logged.clear();
    e.refused_tickets.clear();
    e.refused_positions.clear();
    e.refused_loaded = false;
    perf_filter_state state;
    state.since_ms = wall_now_ms();
    state.why = "the rule was changed - the verdict is taken again";
    note_write(source_id, e, verdict_write, perf_state_put(source_id, state));
    say(3, "perf_filter_rule_set",
        "[PERF] source %lld: a performance rule was saved (%s). The verdict is taken again from the ledger.", source_id,
        e.rule.enabled ? "enabled" : "switched off");
    return true;
}

bool perf_filter_rule_clear(long long source_id) {
    std::lock_guard<std::mutex> g(S().mutex);
    const bool removed = perf_rule_erase(source_id);
    S().entries.erase(source_id);
    say(3, "perf_filter_rule_clear", "[PERF] source %lld: the performance rule was removed - nothing is filtered for it any more",
        source_id);
    return removed;
}

void perf_filter_status(long long source_id, int& verdict, std::string& reason, bool& has_rule, bool& manual) {
    verdict = perf::unrated;
    reason.clear();
    has_rule = manual = false;
    if (source_id == 0) return;
    std::lock_guard<std::mutex> g(S().mutex);
    const entry& e = entry_locked(source_id);
    has_rule = e.has_rule;
    if (e.manual < 0) {
        verdict = e.verdict;
        reason = e.reason;
        return;
    }
    manual = true;
    verdict = e.manual == 1 ? perf::blocked : perf::allowed;
    reason = e.manual == 1 ? "blocked by hand" : "allowed by hand";
}

void perf_filter_status(long long source_id, int& verdict, std::string& reason, bool& has_rule) {
    bool manual = false;
    perf_filter_status(source_id, verdict, reason, has_rule, manual);
}

void perf_filter_block(long long source_id, const char* source) { set_manual(source_id, source, 1); }

void perf_filter_unblock(long long source_id, const char* source) { set_manual(source_id, source, -1); }

bool perf_filter_is_manually_blocked(long long source_id) {
    if (source_id == 0) return false;
    std::lock_guard<std::mutex> g(S().mutex);
    return entry_locked(source_id).manual == 1;
}

}  // namespace routing
