// Reading a rule text: every problem becomes one message for the operator, in the order of the checks, and the
// checks go on after a problem so that one reading shows everything to mend.
#include <cmath>
#include <cstring>
#include <limits>

#include "src/routing/perf/perf_format.h"
#include "src/routing/perf/perf_rule.h"
#include "src/routing/perf/rule_json.h"

namespace routing::perf {

namespace {

// A key missing from this list makes the whole rule invalid, so a new field needs its name here as
// well as a reader.
constexpr const char* top_keys[] = {"v", "enabled", "window", "min_trades", "min_bucket_n", "thresholds", "allow", "deny"};
constexpr const char* threshold_keys[] = {"profit_factor", "drawdown_rel", "loss_streak"};

// The first member of that key; later duplicates are ignored.
const json::value* first(const json::value& object, const char* key) {
    // The pointer returned points into the parsed tree and lasts only as long as root does. Null
    // means the key is absent.
    for (const auto& m : object.members)
        if (m.key == key) return &m.value;
    return nullptr;
}

template <size_t N>
bool known(const std::string& key, const char* const (&keys)[N]) {
    for (const char* k : keys)
        if (key == k) return true;
    return false;
}

// Appends the unknown-key message for every other key; true when there was none.
template <size_t N>
bool only_known(const json::value& object, const char* place, const char* const (&keys)[N],
                std::vector<std::string>& messages) {
    bool clean = true;
    for (const auto& m : object.members) {
        // The scan goes on after an unknown key, so each one gets its own message.
        if (known(m.key, keys)) continue;
        messages.push_back(formatted("%s: \"%s\" is not a key of this rule", place, m.key.c_str()));
        clean = false;
    }
    return clean;
}

// "inf" and "nan" read as numbers, but no field of a rule can hold them: they count as not a number.
bool finite_number(const json::value* v) { return v && v->kind == 2 && std::isfinite(v->number); }

// The number cut toward zero, when that fits a 32-bit int.
bool whole(double d, int32_t& out) {
    // NaN would fail both range comparisons below and reach the cast, whose result would then be
    // undefined.
    if (!std::isfinite(d)) return false;
    const double t = std::trunc(d);
    // The range is tested after the cut, so 2147483647.9 still fits. On false, out is left as it
    // was.
    if (t < std::numeric_limits<int32_t>::min() || t > std::numeric_limits<int32_t>::max()) return false;
    out = static_cast<int32_t>(t);
    return true;
}

void read_version(const json::value& root, rule& r, std::vector<std::string>& messages) {
    const json::value* v = first(root, "v");
    int32_t version = 0;
    // A missing key and a value that is not a number get the same message. Since the number is
    // cut, 1.9 passes as version 1.
    if (!finite_number(v) || !whole(v->number, version)) {
        messages.emplace_back("\"v\" is required and must be a number");
        return;
    }
    r.v = version;
    if (version != 1) messages.push_back(formatted("\"v\": %d is not a rule version this build knows (1)", version));
}

void read_window(const json::value& root, rule& r, std::vector<std::string>& messages) {
    const json::value* w = first(root, "window");
    // The window is optional. Without it both limits stay 0, which rule_window takes as no limit.
    if (!w) return;
    if (w->kind != 5) {
        messages.emplace_back("\"window\" must be an object");
        return;
    }
    constexpr const char* keys[] = {"trades", "days"};
    only_known(*w, "window", keys, messages);
    bool out_of_range = false;
    auto take = [&](const char* key, int32_t& field) {
        const json::value* v = first(*w, key);
        if (!finite_number(v)) return;  // not a number: ignored
        // A number too large for the field leaves it at 0, which would pass the test for
        // negatives, so the flag is needed to report it.
        if (!whole(v->number, field)) out_of_range = true;
    };
    take("trades", r.window_trades);
    take("days", r.window_days);
    // The sign is tested after the cut, so -0.5 has become 0 and is accepted. One message covers
    // both fields.
    if (out_of_range || r.window_trades < 0 || r.window_days < 0)
        messages.emplace_back("\"window\": trades and days cannot be negative");
}

void read_count(const json::value& root, const char* key, double least, int32_t& field, const char* message,
                std::vector<std::string>& messages) {
    const json::value* v = first(root, key);
    if (!v) return;
    int32_t n = 0;
    // The least value is compared with the number before it is cut: for min_bucket_n, 0.5 is
    // refused although 1.7 is kept as 1. An absent or refused value leaves the field's default,
    // such as 20 for min_bucket_n.
    if (!finite_number(v) || v->number < least || !whole(v->number, n)) {
        messages.emplace_back(message);
        return;
    }
    field = n;
}

// Which level must be the higher depends on whether a large value is good or bad for that
// threshold. Equal levels pass in all three cases and simply leave no band.
void check_levels(const char* key, const threshold& t, std::vector<std::string>& messages) {
    if (std::strcmp(key, "profit_factor") == 0) {
        // A higher factor is better, so block 1.0 with allow 1.2 passes and the reverse is
        // refused.
        if (t.block_level <= 0 || t.allow_level <= 0) messages.emplace_back("profit_factor: both levels must be > 0");
        else if (t.block_level > t.allow_level)
            messages.emplace_back(
                "profit_factor: \"allow_above\" must be >= \"block_below\" - the allow level is the "
                "HIGHER one, or there is no band between them");
    } else if (std::strcmp(key, "drawdown_rel") == 0) {
        // A higher drawdown is worse, so the allow level is the lower one. The limit of 1 catches
        // a percentage written as 25 instead of 0.25. The allow level may be 0, but the block
        // level may not.
        if (t.block_level <= 0 || t.block_level > 1 || t.allow_level < 0 || t.allow_level > 1)
            messages.emplace_back("drawdown_rel: both levels are FRACTIONS in 0..1 (0.25 = 25 %)");
        else if (t.allow_level > t.block_level)
            messages.emplace_back("drawdown_rel: \"allow_below\" must be <= \"block_above\"");
    } else {
        // A block level of 0 would block a source with no losing run at all, because rule_evaluate
        // blocks when the run is at or above the level.
        if (t.block_level < 1 || t.allow_level < 0)
            messages.emplace_back("loss_streak: \"block_at\" must be >= 1 and \"allow_below\" >= 0");
        else if (t.allow_level > t.block_level)
            messages.emplace_back("loss_streak: \"allow_below\" must be <= \"block_at\"");
    }
}

void read_thresholds(const json::value& root, rule& r, std::vector<std::string>& messages) {
    const json::value* t = first(root, "thresholds");
    if (!t) return;
    if (t->kind != 5) {
        messages.emplace_back("\"thresholds\" must be an object");
        return;
    }
    only_known(*t, "thresholds", threshold_keys, messages);
    struct which {
        const char* key;
        const char* block_key;
        const char* allow_key;
        threshold& field;
    };
    // Each entry refers to the rule's own field, so reading through the table fills r directly.
    // The order here is also the order of the messages.
    const which all[] = {{"profit_factor", "block_below", "allow_above", r.profit_factor},
                         {"drawdown_rel", "block_above", "allow_below", r.drawdown_rel},
                         {"loss_streak", "block_at", "allow_below", r.loss_streak}};
    for (const which& w : all) {
        const json::value* v = first(*t, w.key);
        if (!v) continue;
        if (v->kind != 5) {
            messages.push_back(formatted("\"%s\" must be an object", w.key));
            continue;
        }
        // The levels are compared only when both were read. A threshold that could not be read
        // stays off.
        if (detail::read_threshold(*v, w.key, w.block_key, w.allow_key, w.field, messages))
            check_levels(w.key, w.field, messages);
    }
}

void read_clauses(const json::value& root, const char* key, std::vector<clause>& out,
                  std::vector<std::string>& messages) {
    const json::value* list = first(root, key);
    if (!list) return;
    if (list->kind != 4) {
        messages.push_back(formatted("\"%s\" must be an array", key));
        return;
    }
    for (size_t i = 0; i < list->items.size(); ++i) {
        // The name uses the position in the text, not in out, because a bad clause is left out and
        // later ones move up. In a valid rule nothing was left out, so the index that
        // rule_check_clauses reports matches the text.
        const std::string name = formatted("%s[%zu]", key, i);
        clause c;
        if (detail::read_clause(list->items[i], name, c, messages)) out.push_back(std::move(c));
    }
}

}  // namespace

namespace detail {

bool read_threshold(const json::value& v, const char* key, const char* block_key, const char* allow_key,
                    threshold& out, std::vector<std::string>& messages) {
    const char* const keys[] = {block_key, allow_key};
    bool clean = true;
    for (const auto& m : v.members) {
        if (m.key == block_key || m.key == allow_key) continue;
        messages.push_back(formatted("%s: \"%s\" is not a key of this rule", key, m.key.c_str()));
        clean = false;
    }
    // Returning here keeps a misspelt level key from being reported a second time as a missing
    // number.
    if (!clean) return false;
    // The losing run's levels are counts: one beyond the 32-bit range cannot be written back as one.
    const bool counts = std::strcmp(key, "loss_streak") == 0;
    double levels[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        const json::value* n = first(v, keys[i]);
        int32_t unused = 0;
        // whole serves only as a range test here. A block_at of 2.5 passes and is stored as 2.5.
        if (!finite_number(n) || (counts && !whole(n->number, unused))) {
            messages.push_back(formatted("%s must be a number", keys[i]));
            return false;
        }
        levels[i] = n->number;
    }
    // The field is written only after both levels are good, so a threshold is never on with just
    // one of them read.
    out.on = true;
    out.block_level = levels[0];
    out.allow_level = levels[1];
    return true;
}

// Stops at the first problem after the key check, so a clause can leave out partly filled. The
// caller keeps it only on true.
bool read_clause(const json::value& v, const std::string& name, clause& out, std::vector<std::string>& messages) {
    const char* n = name.c_str();
    if (v.kind != 5) {
        messages.push_back(formatted("%s must be an object", n));
        return false;
    }
    constexpr const char* keys[] = {"symbol", "hours", "weekdays"};
    if (!only_known(v, n, keys, messages)) return false;
    if (const json::value* s = first(v, "symbol")) {
        // An empty symbol is refused because covers would take it to mean every symbol.
        if (s->kind != 3 || s->text.empty()) {
            messages.push_back(formatted("%s: \"symbol\" must be a non-empty string", n));
            return false;
        }
        out.symbol = s->text;
    }
    if (const json::value* h = first(v, "hours")) {
        if (h->kind != 4 || h->items.size() != 2 || !finite_number(&h->items[0]) || !finite_number(&h->items[1])) {
            messages.push_back(formatted("%s: \"hours\" must be [from, to]", n));
            return false;
        }
        // Each end is checked alone and their order is not, since [22, 3] is a valid span across
        // midnight. Fractions are cut first, so 23.9 becomes 23 while 24 is refused.
        if (!whole(h->items[0].number, out.hour_from) || !whole(h->items[1].number, out.hour_to) ||
            out.hour_from < 0 || out.hour_from > 23 || out.hour_to < 0 || out.hour_to > 23) {
            messages.push_back(formatted("%s: \"hours\" must be 0..23 (both inclusive)", n));
            return false;
        }
    }
    if (const json::value* w = first(v, "weekdays")) {
        // An empty list is refused because in a clause it would mean every day, the opposite of
        // what the text seems to say.
        if (w->kind != 4 || w->items.empty()) {
            messages.push_back(formatted("%s: \"weekdays\" must be a non-empty array", n));
            return false;
        }
        for (const json::value& d : w->items) {
            int32_t day = 0;
            if (!finite_number(&d) || !whole(d.number, day)) {
                messages.push_back(formatted("%s: \"weekdays\" must hold numbers 1..7", n));
                return false;
            }
            if (day < 1 || day > 7) {
                messages.push_back(formatted("%s: weekday %d is not 1..7 (1 = Monday)", n, day));
                return false;
            }
            // A repeated day is stored twice, which changes nothing because covers looks for a
            // single match.
            out.weekdays.push_back(day);
        }
    }
    // Such a clause would match every entry, so as a deny it would refuse them all. Testing
    // hour_from is enough because both hours are set together.
    if (out.symbol.empty() && out.hour_from < 0 && out.weekdays.empty()) {
        messages.push_back(formatted("%s: the clause names nothing - give it a symbol, hours or weekdays", n));
        return false;
    }
    return true;
}

}  // namespace detail

bool rule_parse(const std::string& text, rule& out, std::vector<std::string>& messages) {
    messages.clear();
    // The readers below leave a field alone when its key is absent, so the defaults must be in
    // place first.
    out = rule{};
    json::value root;
    std::string message;
    // A text that does not parse yields this single message, as there is no tree for the other
    // checks to read.
    if (!json::parse(text, root, message)) {
        messages.push_back(message);
        return false;
    }
    if (root.kind != 5) {
        messages.emplace_back("the rule must be a JSON object");
        return false;
    }
    // The result can be ignored because the message it adds is enough to make the rule invalid.
    only_known(root, "rule", top_keys, messages);
    read_version(root, out, messages);
    if (const json::value* e = first(root, "enabled")) {
        if (e->kind == 1)
            out.enabled = e->boolean;
        else messages.emplace_back("\"enabled\" must be true or false");
    }
    read_window(root, out, messages);
    read_count(root, "min_trades", 0, out.min_trades, "\"min_trades\" must be a number >= 0", messages);
    read_count(root, "min_bucket_n", 1, out.min_bucket_n, "\"min_bucket_n\" must be a number >= 1", messages);
    read_thresholds(root, out, messages);
    read_clauses(root, "allow", out.allow, messages);
    read_clauses(root, "deny", out.deny, messages);
    const bool any_threshold = out.profit_factor.on || out.drawdown_rel.on || out.loss_streak.on;
    // This looks at what the readers produced, so it must run after them. A rule that is switched
    // off may be empty.
    if (out.enabled && !any_threshold && out.allow.empty() && out.deny.empty())
        messages.emplace_back("the rule is enabled but has no threshold and no clause - it would decide nothing");
    // A message stays one line of the operator's dialog: one quoting a key of great length is cut.
    for (std::string& m : messages)
        if (m.size() > 255) m.resize(255);
    // Validity is simply the absence of messages, so any check that adds one also rejects the
    // rule.
    return messages.empty();
}

}  // namespace routing::perf
