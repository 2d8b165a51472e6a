/*
 * Decides by names and row values alone what may be removed. For files, the protected names are
 * checked before the leftover patterns. For orders, stale_orders joins related rows into groups,
 * sums the signed fills of each group, and returns the uids of groups that no row holds back and
 * whose sums are all zero. A group goes as a whole or stays as a whole, so one live or recent row
 * keeps all its relatives.
 */
#include "src/core/cleanup_rules.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <unordered_map>
#include <utility>

namespace routing::cleanup {

namespace {

std::string lower(const std::string& s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool starts_with(const std::string& s, const std::string& head) { return s.compare(0, head.size(), head) == 0; }

// Union-find over row indexes: rows belong together when find() gives the same root. Each lookup
// shortens the path it walks, which keeps later lookups cheap.
struct disjoint_sets {
    std::vector<size_t> parent;
    explicit disjoint_sets(size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), size_t(0)); }
    size_t find(size_t i) {
        while (parent[i] != i) {
            parent[i] = parent[parent[i]];
            i = parent[i];
        }
        return i;
    }
    void join(size_t a, size_t b) {
        a = find(a);
        b = find(b);
        if (a != b) parent[b] = a;
    }
};

// Fractional shares leave remainders below one unit; a position only counts as flat when its exact quantities
// net out, within what the broker's quantity precision can leave behind after summing fills.
constexpr double flat_tolerance = 1e-6;

struct group {
    bool keep = false;
    std::map<std::pair<int64_t, int64_t>, double> net_by_contract;
    std::map<int64_t, double> net_by_posid;
    std::map<int64_t, double> net_by_ticket;
    std::vector<int64_t> uids;

    // Empty maps count as zero, so a group without any fill is flat.
    bool flat() const {
        auto zero = [](const auto& m) {
            return std::all_of(m.begin(), m.end(),
                               [](const auto& kv) { return std::fabs(kv.second) < flat_tolerance; });
        };
        return zero(net_by_contract) && zero(net_by_posid) && zero(net_by_ticket);
    }
};

}  // namespace

bool is_protected(const std::string& name) {
    const std::string n = lower(name);
    for (const char* tail : {".db", ".db-wal", ".db-shm", ".zorbdb", ".zorbdb-wal", ".zorbdb-shm"})
        if (ends_with(n, tail)) return true;
    return starts_with(n, "signal_book_") && ends_with(n, ".txt");
}

bool is_leftover_file(const std::string& folder, const std::string& name) {
    // Protection wins over the patterns below: "old.bak.db" contains ".bak" but stays because it
    // ends in ".db".
    if (name.empty() || is_protected(name)) return false;
    const std::string n = lower(name);
    const std::string f = lower(folder);
    if (n.size() >= 4 && ends_with(n, ".tmp")) return true;
    if (n.size() >= 6 && ends_with(n, "backup")) return true;
    if (n.find(".bak") != std::string::npos) return true;
    if (f == "reports" && starts_with(n, "order_trace_") && ends_with(n, ".html")) return true;
    if (f == "test_hooks" && ends_with(n, ".done")) return true;
    return false;
}

std::vector<int64_t> stale_orders(const std::vector<order_rec>& rows, long long cutoff_ms) {
    disjoint_sets sets(rows.size());
    std::map<std::pair<int32_t, int64_t>, size_t> by_posid, by_ticket;
    std::unordered_map<int64_t, size_t> by_uid;
    for (size_t i = 0; i < rows.size(); ++i) {
        const order_rec& r = rows[i];
        if (r.posid != 0) {
            // The first row with a posid stays in the map and later ones are joined to it. The
            // target is part of the key, so equal posids of two targets do not link their rows.
            auto [it, fresh] = by_posid.emplace(std::make_pair(r.target_id, r.posid), i);
            if (!fresh) sets.join(it->second, i);
        }
        if (r.ticket != 0) {
            auto [it, fresh] = by_ticket.emplace(std::make_pair(r.target_id, r.ticket), i);
            if (!fresh) sets.join(it->second, i);
        }
        by_uid[r.uid] = i;  // the last row with a uid counts
    }
    // Needs its own pass after by_uid is complete, since a parent may come later in the list than
    // its child. A parent that is not in the list links nothing.
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].parent_uid == 0) continue;
        auto parent = by_uid.find(rows[i].parent_uid);
        if (parent != by_uid.end()) sets.join(parent->second, i);
    }

    std::map<size_t, group> groups;
    for (size_t i = 0; i < rows.size(); ++i) {
        const order_rec& r = rows[i];
        group& g = groups[sets.find(i)];
        g.uids.push_back(r.uid);
        // The newer of the two times counts, and it must lie before the cutoff: with a cutoff of
        // 1000, 999 is old and 1000 is not.
        const bool finished_and_old = status_is_dead(r.status) && std::max(r.created_ms, r.updated_ms) < cutoff_ms;
        if (r.uid <= 0 || r.keep || !finished_and_old) g.keep = true;
        const double qty = std::isfinite(r.filled) ? r.filled : 0.0;
        if (qty == 0) continue;
        const double signed_qty = (r.action == "SELL" || r.action == "SSHORT") ? -qty : qty;
        // Three sums, because one alone can hide an open position: buying 10 of one contract and
        // selling 10 of another under one posid nets to 0 by posid, but leaves +10 and -10 by
        // contract.
        g.net_by_contract[{r.conid, r.source_id}] += signed_qty;
        if (r.posid != 0) g.net_by_posid[r.posid] += signed_qty;
        if (r.ticket != 0) g.net_by_ticket[r.ticket] += signed_qty;
    }

    std::vector<int64_t> out;
    for (const auto& [root, g] : groups)
        if (!g.keep && g.flat()) out.insert(out.end(), g.uids.begin(), g.uids.end());
    // Groups come out in order of their root's row index, so the uids still need sorting.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace routing::cleanup
