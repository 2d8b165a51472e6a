// The canonical text of a rule and the default rule offered to the operator.
#include <cmath>
#include <limits>

#include "src/routing/perf/perf_format.h"
#include "src/routing/perf/perf_rule.h"

namespace routing::perf {

int detail::whole_level(double level) {
    if (!std::isfinite(level)) return 0;
    const double t = std::trunc(level);
    if (t <= std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    if (t >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    return static_cast<int>(t);
}

namespace {

// The symbol as a JSON string the rule reader reads back to the same bytes.
void append_string(std::string& out, const std::string& s) {
    out += '"';
    for (const char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            // Multi-byte UTF-8 passes through unchanged, since none of its bytes equals a
            // character handled above.
            default: out += c;
        }
    }
    out += '"';
}

// The key brings its own leading comma, so the object must already hold a member. An empty list
// writes nothing at all, not an empty array.
void append_clauses(std::string& out, const char* key, const std::vector<clause>& list) {
    if (list.empty()) return;
    out += formatted(",\n  \"%s\": [", key);
    for (size_t i = 0; i < list.size(); ++i) {
        const clause& c = list[i];
        out += i == 0 ? "\n    { " : ",\n    { ";
        // Stays empty until a field is written, so whichever field comes first has no comma before
        // it.
        const char* sep = "";
        if (!c.symbol.empty()) {
            out += "\"symbol\": ";
            append_string(out, c.symbol);
            sep = ", ";
        }
        // A negative hour_from means the clause has no hours; 0 is midnight and is written.
        if (c.hour_from >= 0) {
            out += formatted("%s\"hours\": [%d, %d]", sep, c.hour_from, c.hour_to);
            sep = ", ";
        }
        if (!c.weekdays.empty()) {
            out += formatted("%s\"weekdays\": [", sep);
            for (size_t d = 0; d < c.weekdays.size(); ++d) out += formatted(d == 0 ? "%d" : ", %d", c.weekdays[d]);
            out += "]";
        }
        out += " }";
    }
    out += "\n  ]";
}

}  // namespace

const char* rule_verdict_name(int verdict) {
    switch (verdict) {
        case allowed: return "allowed";
        case blocked: return "blocked";
        default: return "unrated";
    }
}

std::string rule_to_json(const rule& r) {
    std::string out = "{\n";
    out += formatted("  \"v\": %d,\n", r.v);
    out += formatted("  \"enabled\": %s,\n", r.enabled ? "true" : "false");
    out += formatted("  \"window\": { \"trades\": %d, \"days\": %d },\n", r.window_trades, r.window_days);
    out += formatted("  \"min_trades\": %d,\n", r.min_trades);
    // Ends without a comma: each optional block below starts with its own, so the object stays
    // valid JSON whichever of them are present.
    out += formatted("  \"min_bucket_n\": %d", r.min_bucket_n);
    if (r.profit_factor.on || r.drawdown_rel.on || r.loss_streak.on) {
        out += ",\n  \"thresholds\": {";
        const char* sep = "";
        if (r.profit_factor.on) {
            // Six significant digits keep 1.2 as "1.2", but a longer level is rounded: 1.2345678
            // becomes 1.23457.
            out += formatted("%s\n    \"profit_factor\": { \"block_below\": %.6g, \"allow_above\": %.6g }", sep,
                             r.profit_factor.block_level, r.profit_factor.allow_level);
            sep = ",";
        }
        // The key names turn round here, because a high drawdown is the bad side while a high
        // profit factor is the good one.
        if (r.drawdown_rel.on) {
            out += formatted("%s\n    \"drawdown_rel\": { \"block_above\": %.6g, \"allow_below\": %.6g }", sep,
                             r.drawdown_rel.block_level, r.drawdown_rel.allow_level);
            sep = ",";
        }
        if (r.loss_streak.on)
            out += formatted("%s\n    \"loss_streak\": { \"block_at\": %d, \"allow_below\": %d }", sep,
                             detail::whole_level(r.loss_streak.block_level),
                             detail::whole_level(r.loss_streak.allow_level));
        out += "\n  }";
    }
    append_clauses(out, "allow", r.allow);
    append_clauses(out, "deny", r.deny);
    out += "\n}\n";
    return out;
}

// Goes through rule_to_json so that the default has the same layout as any other rule's text.
// Fields not assigned here keep what a new rule starts with.
std::string rule_default_json() {
    rule r;
    r.window_trades = 100;
    r.min_trades = 50;
    r.profit_factor = {true, 1.0, 1.2};
    r.drawdown_rel = {true, 0.25, 0.15};
    r.loss_streak = {true, 8, 4};
    return rule_to_json(r);
}

}  // namespace routing::perf
