// Mapping sets: create, rename, retype, copy, clear, delete, list, the hub mark, the default set of each direction
// and the identity set.
#include "src/mapping/mapping_db_impl.h"

namespace mapping {
namespace {

// Set as the last error by set_retype itself: the refusal comes from a row count, not from a
// failed statement, so the database has no message for it.
const char* const retype_refused = "the type of a set that already has mappings cannot be changed";

}  // namespace

// The id comes from RETURNING, and 0 means that nothing was inserted; set_copy and
// ensure_ident_set test for that 0.
int64_t mapping_db::set_create(const std::string& name, const std::string& comment, int32_t type) {
    // A new set has no rows and is nobody's default: no cache can hold an answer about it.
    return d->write_returning_id(
        "INSERT INTO mapping_set(name,comment,set_type,created) VALUES(?1,?2,?3,0) RETURNING id",
        {name, text_or_null(comment), type});
}

bool mapping_db::set_rename(int64_t id, const std::string& name) {
    // A set that is not there was not renamed.
    return d->write_returning_id("UPDATE mapping_set SET name=?1 WHERE id=?2 RETURNING id", {name, id}) != 0;
}

// The row count and the update share one transaction, so the check and the change stand or fall
// together. The lambda answers false both for a refusal and for a database failure; the refused
// flag tells the two apart afterwards.
bool mapping_db::set_retype(int64_t id, int32_t type) {
    bool refused = false;
    const bool ok = d->transaction([&] {
        int64_t rows = 0;
        if (!d->single_int("SELECT COUNT(*) FROM mapping WHERE set_id=?1", {id}, rows)) return false;
        if (rows > 0) {
            refused = true;
            return false;
        }
        return d->run("UPDATE mapping_set SET set_type=?1 WHERE id=?2", {type, id});
    });
    // A refusal changed nothing, so the cached answers of the set stay. Any other outcome drops
    // them.
    if (refused) d->set_last_error(retype_refused);
    else cache_drop(id);
    return ok;
}

// Reads the rows of the source before creating the copy, then writes them under the new id. A
// false from any step inside the lambda fails the whole copy.
int64_t mapping_db::set_copy(int64_t source, const std::string& name) {
    int64_t copy = 0;
    const bool ok = d->transaction([&] {
        int64_t type = 0;
        // The lookup writes into a variable of its own, so type stays 0 unless the query
        // succeeded.
        int64_t found = 0;
        // A source that names no set gives an empty copy of type 0.
        if (d->single_int("SELECT IFNULL(set_type,0) FROM mapping_set WHERE id=?1", {source}, found)) type = found;
        std::vector<mapping_row> rows;
        if (!read_mappings(*d, source, rows)) return false;
        // Only the type and the rows are carried over: the comment is passed empty, and the hub
        // mark and the default direction are not copied.
        copy = set_create(name, std::string(), static_cast<int32_t>(type));
        if (copy == 0) return false;
        return copy_rows(rows, copy);
    });
    // The id may already be set when copy_rows fails, so the outcome of the transaction decides,
    // not the id.
    return ok ? copy : 0;
}

bool mapping_db::set_clear(int64_t id) {
    const bool ok = d->run("DELETE FROM mapping WHERE set_id=?1", {id});
    cache_drop(id);
    return ok;
}

// The mappings go first and the set row second, in one transaction; when the first DELETE fails
// the second is not run.
bool mapping_db::set_delete(int64_t id) {
    const bool ok = d->transaction([&] {
        return d->run("DELETE FROM mapping WHERE set_id=?1", {id}) &&
               d->run("DELETE FROM mapping_set WHERE id=?1", {id});
    });
    cache_drop(id);
    return ok;
}

std::vector<set_row> mapping_db::sets() {
    std::vector<set_row> out;
    // The ORDER BY term is 0 for sets without an owning source and 1 for the others, so unowned
    // sets come first, each group by name. A set that is no default reads -1, because 0 is a real
    // direction.
    const bool ran = d->query(
        "SELECT s.id,s.name,IFNULL(s.comment,''),IFNULL(s.owner_source_uid,0),IFNULL(s.owner_target_id,0),"
        "IFNULL(s.from_template_id,0),IFNULL(s.default_for,-1),IFNULL(s.set_type,0),"
        "(SELECT COUNT(*) FROM mapping m WHERE m.set_id=s.id),IFNULL(s.hub_from,''),IFNULL(s.hub_name,'') "
        "FROM mapping_set s ORDER BY (s.owner_source_uid IS NOT NULL),s.name",
        {}, [&](qv_sqlite::sql_statement& st) {
            set_row r;
            r.id = st.int64(0);
            r.name = st.text(1).str();
            r.comment = st.text(2).str();
            r.owner_source_uid = st.int64(3);
            r.owner_target_id = st.int32(4);
            r.from_template_id = st.int64(5);
            r.default_for = st.int32(6);
            r.set_type = st.int32(7);
            r.row_count = st.int32(8);
            r.hub_from = st.text(9).str();
            r.hub_name = st.text(10).str();
            out.push_back(std::move(r));
        });
    // A query that fails midway would leave a partial list, so the caller gets an empty one.
    if (!ran) out.clear();
    return out;
}

// The sender is what set_is_hub tests, so an empty sender leaves the set unmarked whatever the
// name.
bool mapping_db::set_mark_hub(int64_t id, const std::string& sender, const std::string& name) {
    return d->run("UPDATE mapping_set SET hub_from=?1,hub_name=?2 WHERE id=?3", {sender, name, id});
}

bool mapping_db::set_is_hub(int64_t id) {
    std::string sender;
    return d->single_text("SELECT IFNULL(hub_from,'') FROM mapping_set WHERE id=?1", {id}, sender) && !sender.empty();
}

// Should several sets carry the same direction, the lowest id wins, which keeps the answer stable.
int64_t mapping_db::default_set_for(int32_t direction) {
    int64_t id = 0;
    if (!d->single_int("SELECT id FROM mapping_set WHERE default_for=?1 ORDER BY id LIMIT 1", {direction}, id))
        return 0;
    return id;
}

// Clears the old default before marking the new one, so one set at most holds the direction; set 0
// only clears. A set has a single default_for value: making a set that serves direction 0 the
// default of direction 1 takes it away from direction 0.
bool mapping_db::set_default_for(int64_t set, int32_t direction) {
    const bool ok = d->transaction([&] {
        if (!d->run("UPDATE mapping_set SET default_for=NULL WHERE default_for=?1", {direction})) return false;
        if (set == 0) return true;
        // A set that does not exist would leave the direction without a default while answering success.
        return d->write_returning_id("UPDATE mapping_set SET default_for=?1 WHERE id=?2 RETURNING id",
                                     {direction, set}) != 0;
    });
    // A connector without a set of its own falls back on the default of its direction.
    if (ok) d->drop_route_sets();
    return ok;
}

// Tries three sources in order: the present default of the direction, the lowest-id set of that
// type, then a new set. The last two are made the default. set_default_for opens a transaction
// inside this one, so d->transaction must allow nesting.
int64_t mapping_db::ensure_ident_set() {
    int64_t ident = 0;
    const bool ok = d->transaction([&] {
        ident = default_set_for(contract_to_contract);
        if (ident != 0) return true;
        if (!d->single_int("SELECT id FROM mapping_set WHERE set_type=?1 ORDER BY id LIMIT 1",
                           {int32_t(contract_to_contract)}, ident))
            ident = set_create("Ident", "IB-IB identity: every contract 1:1", contract_to_contract);
        return ident != 0 && set_default_for(ident, contract_to_contract);
    });
    // The id can be filled in although marking it as default failed; it is handed out only when
    // the transaction succeeded.
    return ok ? ident : 0;
}

}  // namespace mapping
