/*
 * Decides whether a mapping factor takes the place of a contract's lot factor, and reads the lot
 * factor out of stored feature text. route_conv_factor looks up the connector's set and resolves
 * the symbol in it; an early return leaves the factor at 0, so the caller keeps the contract's.
 * Its log lines pass through first_time, which compares the decision with a process-wide table
 * under a mutex. sizing_authoritative is a separate switch that the caller has to ask first, since
 * route_conv_factor does not consult it.
 */
#include "src/mapping/mapping_sizing.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "src/config/_config_json.h"
#include "src/mapping/mapping_db.h"
#include "src/mapping/mapping_log.h"

namespace mapping {
namespace {

// The decisions logged so far, by connector, set and symbol. Keyed by what the expert advisors send, so bounded:
// when full it is emptied, and each decision is logged once more.
constexpr size_t said_limit = 10000;
std::mutex g_said_mtx;
std::map<std::string, std::string> g_said;

// The symbol comes last, so a "|" inside it cannot be confused with the two numbers before it.
// Target 3, set 12 and symbol EURUSD give "3|12|EURUSD"; a route without a set uses 0 as its set.
std::string said_key(int32_t target, int64_t set, const char* symbol) {
    return std::to_string(target) + "|" + std::to_string(set) + "|" + symbol;
}

// True when the key is new or its decision changed; the table then holds the new decision.
bool first_time(const std::string& key, const std::string& decision) {
    size_t emptied = 0;
    {
        std::lock_guard<std::mutex> g(g_said_mtx);
        const auto it = g_said.find(key);
        if (it != g_said.end()) {
            if (it->second == decision) return false;
            it->second = decision;
            return true;
        }
        // Tested only for a new key, so known keys are still answered from a full table.
        if (g_said.size() >= said_limit) {
            emptied = g_said.size();
            g_said.clear();
        }
        g_said.emplace(key, decision);
    }
    // Logged after the inner block has released the mutex, so other threads do not wait on the log
    // write.
    if (emptied > 0)
        log_line(nullptr, 2, "route_conv_factor",
                 "[MAPSIZE] %zu sizing decisions were remembered, the limit - forgotten; each is logged once more",
                 emptied);
    return true;
}

}  // namespace

bool sizing_authoritative(const sizing_source* source) {
    // -1 is undecided, 0 off, 1 on. Once it is 0 or 1, later calls return without looking at their
    // source.
    static std::atomic<int32_t> s_on{-1};
    const int32_t decided = s_on.load();
    if (decided >= 0) return decided != 0;
    bool on = true;
    if (source) {
        const auto configuration = source->configuration();
        if (configuration && configuration->local())
            on = configuration->local()->get_bool("/Mapping/authoritative", true);
    }
    int32_t expected = -1;
    // Several threads may get here together, each with its own reading of the configuration. Only
    // the one that replaces -1 logs; the others return the stored value below, so all callers
    // agree.
    if (s_on.compare_exchange_strong(expected, on ? 1 : 0))
        log_line(nullptr, 3, "sizing_authoritative",
                 "[MAPDIFF] mapping sizing is %s (/Mapping/authoritative) - %s decides the order size",
                 on ? "AUTHORITATIVE" : "off", on ? "the mapping table" : "the legacy contract");
    return s_on.load() != 0;
}

bool route_conv_factor(const sizing_source* source, const char* symbol, int32_t target, double& factor, double spl,
                       bool spl_is_default) {
    factor = 0;
    if (!source || !symbol || !*symbol || target <= 0) return false;
    mapping_db& store = db();
    // A closed store leaves the decision to the contract without a log line.
    if (!store.is_open()) return false;
    const int64_t set = store.set_for_route(source->mtinstance_hash_signed(), target, 0);
    // The source's own log, else the main log.
    const auto log = source->logger();
    if (set == 0) {
        if (first_time(said_key(target, 0, symbol), "noset"))
            log_line(log, 3, "route_conv_factor",
                     "[MAPSIZE] target=%d %s: this route has NO mapping set - the contract lot factor decides the "
                     "size (%s)",
                     target, symbol, spl_text(spl, spl_is_default).c_str());
        return false;
    }
    const resolved answer = store.resolve(set, symbol);
    if (!answer.found) {
        if (first_time(said_key(target, set, symbol), "notfound"))
            log_line(log, 3, "route_conv_factor",
                     "[MAPSIZE] target=%d %s: not in mapping set %lld - the contract lot factor decides the size (%s)",
                     target, symbol, static_cast<long long>(set), spl_text(spl, spl_is_default).c_str());
        return false;
    }
    // A factor of 0 is no factor; one that is not a number would be truncated into a size.
    if (answer.conv_fac == 0 || !std::isfinite(answer.conv_fac)) return false;
    factor = answer.conv_fac;
    char decision[64];
    // Six decimals here against four in the log line: a change from 0.12341 to 0.12342 is a new
    // decision and is logged, though both lines show 0.1234.
    std::snprintf(decision, sizeof decision, "conv=%.6f", factor);
    if (first_time(said_key(target, set, symbol), decision))
        log_line(log, 3, "route_conv_factor",
                 "[MAPSIZE] target=%d %s: the MAPPING decides the size, conv_fac=%.4f%s (set %lld)", target, symbol,
                 factor, factor < 0 ? " = fixed absolute size, no scaling" : "", static_cast<long long>(set));
    return true;
}

std::string spl_text(double spl, bool is_default) {
    char buf[96];
    if (spl < 0) std::snprintf(buf, sizeof buf, "%.0f units, fixed", -spl);
    else std::snprintf(buf, sizeof buf, "%.0f per lot", spl);
    return std::string(buf) + (is_default ? " - A SEC-TYPE DEFAULT, nobody set it" : " - stored on the contract");
}

// Takes the first occurrence of the key. In "{#spl#:#100#,#x#:5}" the key spl gives 100 by the
// quoted branch, and x gives 5 by the unquoted one, which stops at the brace.
std::string cf_get(const std::string& text, const std::string& key, const std::string& def) {
    // The leading "#" keeps a key from matching the tail of a longer one: spl is not found in
    // "#xspl#:".
    const std::string pattern = "#" + key + "#:";
    const size_t at = text.find(pattern);
    if (at == std::string::npos) return def;
    const size_t start = at + pattern.size();
    if (start >= text.size()) return def;
    if (text[start] == '#') {
        const size_t close = text.find('#', start + 1);
        // A quoted value that is never closed counts as absent.
        if (close == std::string::npos) return def;
        return text.substr(start + 1, close - start - 1);
    }
    // Without a "," or "}" the value runs to the end of the text. A separator straight after the
    // colon gives an empty text, not the default.
    const size_t end = text.find_first_of(",}", start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

double cf_shares_per_lot(const std::string& text) {
    const std::string v = cf_get(text, "spl", "");
    // An spl that is present but empty is treated like a missing one.
    if (v.empty()) return -1.0;
    return std::strtod(v.c_str(), nullptr);
}

}  // namespace mapping
