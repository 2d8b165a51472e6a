// Connector-owned sets: the set of a connector (cached), a connector's own copy of a template, the hand-over of an
// orphaned set, the read-ahead of a set, and the comparison and refresh against the template.
#include <algorithm>
#include <charconv>

#include "src/mapping/mapping_db_impl.h"

namespace mapping {
namespace {

// The connector's own set, else the direction's default, else 0. False when a read did not run to its end.
bool route_set(mapping_db::impl& s, int64_t source, int32_t target, int32_t direction, int64_t& out) {
    out = 0;
    // Tells "no own set" from a found one, so the direction's default is asked for only when the
    // connector owns none.
    bool own = false;
    if (!s.query("SELECT id FROM mapping_set WHERE owner_source_uid=?1 AND owner_target_id=?2 ORDER BY id LIMIT 1",
                 {source, target}, [&](qv_sqlite::sql_statement& st) {
                     own = true;
                     out = st.int64(0);
                 }))
        return false;
    if (own) return true;
    return s.query("SELECT id FROM mapping_set WHERE default_for=?1 ORDER BY id LIMIT 1", {direction},
                   [&](qv_sqlite::sql_statement& st) { out = st.int64(0); });
}

// The template of a connector-owned set; false when it has none or it cannot be read.
bool template_of(mapping_db::impl& s, int64_t set, int64_t& template_set) {
    // NULL reads as 0, so a set without a template and one whose template id is 0 are treated
    // alike.
    return s.single_int("SELECT IFNULL(from_template_id,0) FROM mapping_set WHERE id=?1", {set}, template_set) &&
           template_set != 0;
}

std::string factor_text(double value) {
    char buf[64];
    // Twelve significant digits hide rounding noise: 0.30000000000000004 and 0.3 both become "0.3"
    // and do not count as a difference. to_chars ignores the locale, so the decimal sign is always
    // a point.
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 12);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
}

}  // namespace

// Describes the content of a set independent of row order. Id, set_id and ib_key are left out:
// copies get new ids, and the key is derived from the target contract. Symbol EURUSD with contract
// 7, factor 1 and nothing else set gives the fields EURUSD, 0, 0, 7, empty, 1, 0, 0.
std::string set_fingerprint(const std::vector<mapping_row>& rows) {
    const char us = '\x1F';
    std::vector<std::string> lines;
    lines.reserve(rows.size());
    for (const auto& r : rows)
        lines.push_back(r.symbol + us + std::to_string(r.source_ref) + us + std::to_string(r.target_kind) + us +
                        std::to_string(r.target_ref) + us + r.target_symbol + us + factor_text(r.conv_fac) + us +
                        (r.invert ? "1" : "0") + us + std::to_string(r.order_default_id));
    // Without the sort, two sets with the same rows in another order would compare as different.
    // Equal lines are kept, so the number of rows counts as well.
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

int64_t mapping_db::set_for_route(int64_t source, int32_t target, int32_t direction) {
    if (!is_open()) return 0;
    const std::pair<int64_t, int32_t> key{source, target};
    int64_t set = 0;
    uint64_t since = 0;
    // A remembered 0 is a hit too: a connector without any set does not cause a new read each
    // time.
    if (d->cached_route_set(key, set, since)) return set;
    // A read that failed says nothing about the connector: it is answered, not remembered.
    if (route_set(*d, source, target, direction, set)) d->store_route_set(key, set, since);
    return set;
}

// Neither reads nor fills the route cache, for callers that need what the file says now.
int64_t mapping_db::set_for_route_uncached(int64_t source, int32_t target, int32_t direction) {
    int64_t set = 0;
    route_set(*d, source, target, direction, set);
    return set;
}

// Gives the connector its own copy of a template, replacing the set it had. Template 0 only
// removes the old set and returns 0, the same value as a failure.
int64_t mapping_db::set_assign_to_route(int64_t template_set, int64_t source, int32_t target) {
    if (target <= 0 || source <= 0 || !is_open()) return 0;
    int64_t created = 0;
    const bool ok = d->transaction([&] {
        // The old set has to go first: the unique index ux_set_owner allows one set per source and
        // target. Deleting and copying share one transaction, so a failed copy does not cost the
        // connector its old set.
        int64_t old = 0;
        if (d->single_int("SELECT id FROM mapping_set WHERE owner_source_uid=?1 AND owner_target_id=?2",
                          {source, target}, old) &&
            !set_delete(old))
            return false;
        if (template_set == 0) return true;
        std::string name = "set";
        int64_t type = 0;
        d->query("SELECT name,IFNULL(set_type,0) FROM mapping_set WHERE id=?1", {template_set},
                 [&](qv_sqlite::sql_statement& st) {
                     name = st.text(0).str();
                     type = st.int64(1);
                 });
        // Set names are unique, so the copy needs its own: "Majors" for source 5 and target 12
        // becomes "Majors [route 5->12]".
        name += " [route " + std::to_string(source) + "->" + std::to_string(target) + "]";
        std::vector<mapping_row> rows;
        if (!read_mappings(*d, template_set, rows)) return false;
        created = d->write_returning_id(
            "INSERT INTO mapping_set(name,comment,owner_source_uid,owner_target_id,from_template_id,set_type,created) "
            "VALUES(?1,NULL,?2,?3,?4,?5,0) RETURNING id",
            {name, source, target, template_set, type});
        if (created == 0) return false;
        return copy_rows(rows, created);
    });
    cache_drop(0);
    // created can already hold an id when copying the rows failed, so the transaction's result
    // decides.
    return ok ? created : 0;
}

bool mapping_db::set_reassign_owner(int64_t set, int64_t source) {
    if (set == 0 || source == 0) return false;
    // RETURNING shows whether a row was really changed. The update also fails when the new source
    // already owns a set for the same target, because of ux_set_owner.
    if (d->write_returning_id("UPDATE mapping_set SET owner_source_uid=?1 WHERE id=?2 RETURNING id", {source, set}) ==
        0)
        return false;
    cache_drop(0);
    return true;
}

// Fills the resolution cache by resolving each symbol once. The count is of symbols asked for, not
// of those that resolved to a target.
int32_t mapping_db::preload_set(int64_t set) {
    if (set == 0 || !is_open()) return 0;
    std::vector<mapping_row> rows;
    read_mappings(*d, set, rows);
    int32_t count = 0;
    for (const auto& r : rows) {
        if (r.symbol.empty()) continue;
        resolve(set, r.symbol);
        ++count;
    }
    return count;
}

// False also means "no template" or "could not be read", not only "equal".
bool mapping_db::set_differs_from_template(int64_t set) {
    int64_t template_set = 0;
    if (!template_of(*d, set, template_set)) return false;
    std::vector<mapping_row> own, theirs;
    // Rows that cannot be read are not a difference.
    if (!read_mappings(*d, set, own) || !read_mappings(*d, template_set, theirs)) return false;
    return set_fingerprint(own) != set_fingerprint(theirs);
}

bool mapping_db::set_update_from_template(int64_t set) {
    const bool ok = d->transaction([&] {
        int64_t template_set = 0;
        std::vector<mapping_row> rows;
        // The order matters: the template's rows are in memory before the set's own rows are
        // deleted, so a missing template or a failed read deletes nothing. Local edits are lost,
        // and the copied rows get new ids.
        if (!template_of(*d, set, template_set) || !read_mappings(*d, template_set, rows) ||
            !d->run("DELETE FROM mapping WHERE set_id=?1", {set}))
            return false;
        return copy_rows(rows, set);
    });
    // The set keeps its id and owner, so only its own entries need dropping. copy_rows already
    // dropped them inside the transaction; this drop follows its end.
    cache_drop(set);
    return ok;
}

}  // namespace mapping
