// Bookings: a copy planned, sent, reported on by its target, filled and settled.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>

#include "LibIBKR/ib_copier_core/exec_version.h"
#include "src/core/cleanup_rules.h"
#include "src/core/main_log.h"
#include "src/core/zorbex_log.h"
#include "src/routing/registry/order_registry_impl.h"
#include "src/routing/records/records_notice.h"
#include "src/routing/views/pending_view.h"

namespace routing {

namespace {

// The order's terms, which a new plan or a modification changes: the source size goes with the size sized from it.
void take_terms(order_row& r, const order_row& from) {
    r.source_size = from.source_size;
    r.osize = from.osize;
    r.otype = from.otype;
    r.lmt = from.lmt;
    r.aux = from.aux;
    r.algo = from.algo;
}

// Whether a status for the entry is older than the one it shows: a handed-back status (expired or replayed) that
// arrived before a status booked since. Otherwise the status becomes the one the entry shows; one as reported is
// newer than every report held so far (`next_arrival`), and older than any held later.
bool superseded(order_registry::impl::entry& e, const status_report& rep, uint64_t next_arrival) {
    if (rep.held_arrival != 0 && rep.held_arrival < e.status_arrival) return true;
    e.status_arrival = rep.held_arrival != 0 ? rep.held_arrival : next_arrival;
    return false;
}

}  // namespace

bool order_registry::reserve(const order_row& row) {
    std::lock_guard g(d->book);
    return d->reserve_locked(row, wall_ms());
}

bool order_registry::impl::reserve_locked(const order_row& row, int64_t now) {
    // One look-up of the key: a new key is booked as it is found missing.
    entry** const k = key_entry(row.target_id, row.ticket, row.role).first;
    if (!*k) {
        const int64_t uid = --provisional;
        // Each planned row takes the lowest uid yet: it goes first in the book, with no search down the tree. Built
        // in its node: a row moved copies its texts.
        const auto placed = rows.emplace_hint(rows.begin(), std::piecewise_construct, std::forward_as_tuple(uid),
                                              std::forward_as_tuple(row));
        *k = &placed->second;
        order_row& r = placed->second.row;
        r.uid = uid;
        // From a text made once: assigned from a literal, the text's length is measured and the copy goes the
        // general way of a replacement.
        static const std::string planned = "Planned";
        r.status = planned;
        r.created_ms = r.updated_ms = now;
        index_add(r);
        return false;
    }
    order_row& r = (*k)->row;
    if (r.uid >= 0) return r.uid > 0 && !cleanup::status_is_dead(r.status);
    agg_sub(r);
    take_terms(r, row);
    r.action = row.action;
    r.updated_ms = now;
    agg_add(r);
    return false;
}

bool order_registry::impl::insert_locked(const order_row& copy, std::vector<held_report>& waiting) {
    if (rows.count(copy.uid)) return false;
    entry** const k = key_entry(copy.target_id, copy.ticket, copy.role).first;
    entry* booked = nullptr;
    if (*k && (*k)->row.uid < 0) {
        if (auto node = rows.extract((*k)->row.uid)) {
            // The planned row gives way in place: its node, the storage of its texts and its index entries become
            // the sent row's. Freed here and made anew, they cost the sending thread allocations, and the routing
            // thread, whose heap they came from, the sorting of a freed chunk for each.
            entry& e = node.mapped();
            agg_sub(e.row);
            keys_move(e.row, copy);
            node.key() = copy.uid;
            e.row = copy;
            e.fills = 0;
            e.status_arrival = 0;
            booked = &rows.insert(rows.end(), std::move(node))->second;
            agg_add(booked->row);
        }
    }
    if (!booked) {
        booked = &rows[copy.uid];
        booked->row = copy;
        index_add(booked->row);
    }
    *k = booked;
    entry& e = *booked;
    e.status_filled = copy.filled;
    e.seen_this_run = true;
    if (copy.uid > 0) waiting = held.take(copy.uid);
    take_errors(copy, waiting);
    return true;
}

bool order_registry::add(const order_row& row, bool on_disk) {
    order_row copy = row;
    copy.created_ms = copy.updated_ms = wall_ms();
    std::vector<held_report> waiting;
    {
        std::lock_guard g(d->book);
        if (!d->insert_locked(copy, waiting)) return false;
    }
    if (!on_disk) d->queue(copy);
    if (copy.uid > 0) notify_records_changed();
    d->hand_back(std::move(waiting));
    return true;
}

bool order_registry::record_placing(std::span<const order_row> rows) {
    std::vector<const order_row*> each;
    each.reserve(rows.size());
    for (const order_row& r : rows) each.push_back(&r);
    return record_placing(std::span<const order_row* const>(each), {});
}

bool order_registry::record_placing(const order_row& row) {
    const order_row* const each = &row;
    return record_placing(std::span<const order_row* const>(&each, 1), {});
}

bool order_registry::record_placing(std::vector<order_row>&& rows, const std::function<void(bool on_disk)>& recorded) {
    struct emptied {
        std::vector<order_row>& rows;
        ~emptied() { rows.clear(); }
    } leave_empty{rows};
    std::vector<const order_row*> each;
    each.reserve(rows.size());
    for (const order_row& r : rows) each.push_back(&r);
    return record_placing(std::span<const order_row* const>(each), recorded);
}

bool order_registry::record_placing(std::span<const order_row* const> given,
                                    const std::function<void(bool on_disk)>& recorded) {
    const auto answer = [&recorded](bool on_disk) {
        if (recorded) recorded(on_disk);
        return on_disk;
    };
    // A row without a uid is not recorded (and the answer is false); most often every row has one, and the caller's
    // list is read as it is.
    std::vector<const order_row*> with_uid;
    std::span<const order_row* const> rows = given;
    if (std::any_of(given.begin(), given.end(), [](const order_row* r) { return r->uid <= 0; })) {
        for (const order_row* r : given)
            if (r->uid > 0) with_uid.push_back(r);
        rows = with_uid;
    }
    const bool all = rows.size() == given.size();
    const int64_t now = wall_ms();
    // The rows as they are recorded, where a copy of each is needed after all.
    const auto stamped = [&rows, now] {
        std::vector<order_row> copies;
        copies.reserve(rows.size());
        for (const order_row* r : rows) {
            order_row& copy = copies.emplace_back(*r);
            copy.created_ms = copy.updated_ms = now;
        }
        return copies;
    };
    if (!d->open) {
        for (const order_row& copy : stamped()) d->queue(copy);  // says once that bookings are kept in memory only
        return answer(false);
    }
    {
        // Appended and queued under one lock, so that the journal is never emptied between the two. A journal
        // that is not open refuses the append. A frame holds all of a row orders.db takes but whether an earlier
        // version booked it (allocation_known): such a row is queued as a copy.
        std::lock_guard<std::mutex> g(d->journal_mtx);
        const bool framed = std::all_of(rows.begin(), rows.end(), [](const order_row* r) { return r->allocation_known; });
        if (d->journal.append(rows, now, framed ? &d->journal_frame : nullptr)) {
            d->journal_dirty = true;
            // Queued before the sends may go: a send refused at once withdraws its row, and a status or fill of a
            // sent one is booked, behind this insert in the writer's queue, never before it (the insert would come
            // back over the removal, or write the row's first state over a later one).
            if (framed) {
                d->writer->push_frame(d->journal_frame, rows.size());
            } else {
                std::vector<order_row> copies = stamped();
                d->writer->push(copies);
            }
            return answer(all);
        }
    }
    return answer(d->writer->write_now(stamped()) && all);
}

void order_registry::withdraw_placing(int64_t uid) {
    if (uid <= 0 || !d->open) return;
    // While the journal may still hold the row, it hears of the removal too: a restart before the journal is
    // emptied would otherwise put the row of an order that never left back into orders.db, as working. Queued under
    // the same lock, so that the journal is not emptied before the writer has the removal.
    std::lock_guard<std::mutex> g(d->journal_mtx);
    if (d->journal_dirty && d->journal.is_open()) {
        const order_row withdrawn = placing_journal::withdrawal(uid);
        d->journal.append(std::span<const order_row>(&withdrawn, 1));
    }
    d->writer->push(order_writer::erase_write{uid});
}

bool order_registry::record_sent(const order_row& row, bool on_disk) {
    // Most often the uid is new to the book: the row is made before the lock, and looked for and booked under one.
    order_row copy = row;
    copy.created_ms = copy.updated_ms = wall_ms();
    std::vector<held_report> waiting;
    bool added = false;
    {
        std::lock_guard g(d->book);
        auto it = d->rows.find(row.uid);
        if (it == d->rows.end()) {
            added = d->insert_locked(copy, waiting);
        } else {
            it->second.seen_this_run = true;
            order_row& r = it->second.row;
            d->agg_sub(r);
            take_terms(r, row);
            r.parent_uid = row.parent_uid;
            if (!row.account.empty()) r.account = row.account;
            // A copy may be sent again for another position (a pending order that filled into one): it is booked
            // under that position from then on.
            const bool moved = (row.conid != 0 && row.conid != r.conid) || (row.posid != 0 && row.posid != r.posid);
            if (moved) {
                d->keys_remove(r);
                // The traded symbol goes with the contract id it hashes to.
                if (row.conid != 0 && row.conid != r.conid) {
                    r.conid = row.conid;
                    r.traded_symbol = row.traded_symbol;
                }
                if (row.posid != 0) r.posid = row.posid;
                d->keys_add(r);
            }
            r.updated_ms = copy.updated_ms;
            d->agg_add(r);
            copy = r;
        }
    }
    if (!on_disk) d->queue(copy);
    if (added && copy.uid > 0) notify_records_changed();
    d->hand_back(std::move(waiting));
    return true;
}

bool order_registry::move_to_position(int32_t target_id, int64_t source_id, int64_t ticket, const std::string& role,
                                      int64_t posid) {
    if (posid == 0) return false;
    order_row copy;
    {
        std::lock_guard g(d->book);
        impl::entry** const k = d->key_find(target_id, ticket, role);
        if (!k || !*k) return false;
        order_row& r = (*k)->row;
        if (r.uid <= 0 || r.source_id != source_id || r.posid == posid) return false;
        d->agg_sub(r);
        d->keys_remove(r);
        r.posid = posid;
        r.updated_ms = wall_ms();
        d->keys_add(r);
        d->agg_add(r);
        copy = r;
    }
    d->queue(copy);
    return true;
}

report_outcome order_registry::on_open_order(const status_report& rep, std::any context, keep_rule rule) {
    report_outcome outcome = report_outcome::unchanged;
    order_row copy;
    std::vector<held_report> expired;
    {
        std::lock_guard g(d->book);
        expired = d->take_expired();
        auto it = d->rows.find(rep.uid);
        if (it == d->rows.end()) {
            outcome = d->hold(rep.uid, held_report{rep, std::move(context), false}, rule, expired)
                          ? report_outcome::kept
                          : report_outcome::unknown;
        } else if (it->second.row.target_id != rep.target_id) {
            d->note_foreign(rep.uid, rep.target_id, it->second.row.target_id, "a status");
            outcome = report_outcome::foreign;
        } else if (impl::entry& e = it->second; superseded(e, rep, d->held.next_arrival())) {
            outcome = report_outcome::superseded;
        } else {
            e.seen_this_run = true;
            order_row& r = e.row;
            const bool same = rep.status == r.status && rep.lmt == r.lmt && rep.aux == r.aux &&
                              (rep.perm_id == 0 || rep.perm_id == r.perm_id) &&
                              (rep.order_id == 0 || rep.order_id == r.order_id);
            if (!same) {
                d->agg_sub(r);
                r.status = rep.status;
                r.lmt = rep.lmt;
                r.aux = rep.aux;
                if (rep.perm_id > 0) r.perm_id = rep.perm_id;
                if (rep.order_id > 0 && rep.order_id != r.order_id) {
                    r.order_id = rep.order_id;
                    d->take_errors(r, expired);
                }
                if (rep.filled > e.status_filled) e.status_filled = rep.filled;
                impl::refresh_filled(e);
                r.updated_ms = wall_ms();
                d->agg_add(r);
                copy = r;
                outcome = report_outcome::booked;
            }
        }
    }
    if (outcome == report_outcome::booked) d->queue(copy);
    d->hand_back(std::move(expired));
    return outcome;
}

report_outcome order_registry::on_fill(const fill_report& rep, std::any context, keep_rule rule,
                                       std::string* corrects) {
    if (corrects) corrects->clear();
    if (rep.exec_id.empty() || !std::isfinite(rep.shares)) return report_outcome::refused;
    report_outcome outcome;
    order_row copy;
    std::optional<order_row> corrected_row;  // the row of the version replaced, when it is another row
    std::optional<impl::exec_newest> replaced;
    std::vector<held_report> expired;
    {
        std::lock_guard g(d->book);
        expired = d->take_expired();
        auto it = d->rows.find(rep.uid);
        const auto version = rep.versioned_id ? rororudu::split_exec_version(rep.exec_id) : std::nullopt;
        const auto older = version ? d->exec_versions.find(std::string(version->base)) : d->exec_versions.end();
        const bool has_older = older != d->exec_versions.end();
        if (d->known_exec_ids.count(rep.exec_id) || (has_older && older->second.number >= version->number)) {
            outcome = report_outcome::duplicate;
        } else if (it == d->rows.end()) {
            if (d->hold(rep.uid, held_report{rep, std::move(context), false}, rule, expired)) {
                // The execution id stays unknown: the fill is booked when it comes back.
                outcome = report_outcome::kept;
            } else {
                // Remembered for the rest of the run, so the same execution is not booked later in it.
                d->known_exec_ids.insert(rep.exec_id);
                outcome = report_outcome::unknown;
            }
        } else if (it->second.row.target_id != rep.target_id) {
            d->note_foreign(rep.uid, rep.target_id, it->second.row.target_id, "a fill");
            outcome = report_outcome::foreign;
        } else {
            d->known_exec_ids.insert(rep.exec_id);
            if (has_older) {
                // The correction stands for the whole execution: the older version's shares leave its row.
                replaced = older->second;
                if (auto was = d->rows.find(replaced->uid); was != d->rows.end()) {
                    impl::entry& w = was->second;
                    d->agg_sub(w.row);
                    w.fills -= replaced->shares;
                    // The order's status counted the older shares too: what the correction takes away leaves that
                    // figure as well, or it kept the row at the older size.
                    const double removed = replaced->uid == rep.uid ? replaced->shares - rep.shares : replaced->shares;
                    if (removed > 0) w.status_filled = std::fmax(0.0, w.status_filled - removed);
                    impl::refresh_filled(w);
                    w.row.updated_ms = wall_ms();
                    d->agg_add(w.row);
                    if (replaced->uid != rep.uid) corrected_row = w.row;
                }
            }
            if (version) d->note_exec_version(rep.exec_id, rep.uid, rep.shares);
            impl::entry& e = it->second;
            order_row& r = e.row;
            d->agg_sub(r);
            e.fills += rep.shares;
            impl::refresh_filled(e);
            if (rep.price > 0) r.avg_price = rep.price;
            if (!rep.account.empty() && !placed_for_group(r)) r.account = rep.account;
            r.updated_ms = wall_ms();
            d->agg_add(r);
            copy = r;
            outcome = report_outcome::booked;
        }
    }
    if (outcome == report_outcome::booked) {
        if (replaced && corrects) *corrects = replaced->exec_id;
        if (replaced)
            zorbex_log::printa(core::main_log(), 3, "on_fill", false,
                               "order database: execution %s of uid %lld corrects %s - %g share(s) instead of %g",
                               rep.exec_id, static_cast<long long>(rep.uid), replaced->exec_id, rep.shares,
                               replaced->shares);
        d->queue_fill(rep.exec_id, rep.uid, rep.shares, rep.price, replaced ? replaced->exec_id : std::string());
        if (corrected_row) d->queue(*corrected_row);
        d->queue(copy);
    }
    d->hand_back(std::move(expired));
    return outcome;
}

bool order_registry::settle_not_at_broker(int64_t uid) {
    order_row copy;
    {
        std::lock_guard g(d->book);
        auto it = d->rows.find(uid);
        if (it == d->rows.end() || cleanup::status_is_dead(it->second.row.status)) return false;
        order_row& r = it->second.row;
        d->agg_sub(r);
        r.status = "Cancelled";
        r.updated_ms = wall_ms();
        d->agg_add(r);
        copy = r;
    }
    d->queue(copy);
    // No status will follow for an order the broker does not hold: the pending table would show it for ever.
    core::trading::pending_remove(uid);
    return true;
}

int order_registry::settle_orphaned_targets(const std::vector<int>& configured_ids) {
    if (configured_ids.empty()) return 0;
    std::vector<int64_t> uids;
    std::map<int32_t, int> per_target;
    {
        std::lock_guard g(d->book);
        for (const auto& [uid, e] : d->rows) {
            const order_row& r = e.row;
            if (uid <= 0 || r.target_id <= 0 || cleanup::status_is_dead(r.status)) continue;
            if (std::find(configured_ids.begin(), configured_ids.end(), r.target_id) != configured_ids.end()) continue;
            uids.push_back(uid);
            ++per_target[r.target_id];
        }
    }
    int settled = 0;
    for (int64_t uid : uids) settled += settle_not_at_broker(uid) ? 1 : 0;
    for (const auto& [target, count] : per_target)
        zorbex_log::printa(core::main_log(), 3, "settle_orphaned_targets", false,
                           "order database: target %d is no longer configured - %d order row(s) settled (they can "
                           "never be answered, and the bring-up reconcile was re-planning them at every start)",
                           target, count);
    return settled;
}

int order_registry::retire_target(int32_t target_id) {
    if (target_id < 1) return 0;
    const int32_t retired = -target_id;
    std::vector<order_row> settled;
    int moved = 0;
    {
        std::lock_guard g(d->book);
        // In ascending uid, as the book is loaded: a key the target's rows share names the newest of them.
        for (auto& [uid, e] : d->rows) {
            order_row& r = e.row;
            if (r.target_id != target_id) continue;
            d->index_remove(r);
            if (impl::entry** k = d->key_find(r.target_id, r.ticket, r.role); k && *k == &e) *k = nullptr;
            r.target_id = retired;
            const bool live = !cleanup::status_is_dead(r.status);
            if (live) {
                r.status = "Cancelled";
                r.updated_ms = wall_ms();
            }
            *d->key_entry(r.target_id, r.ticket, r.role).first = &e;
            d->index_add(r);
            if (live && uid > 0) settled.push_back(r);
            ++moved;
        }
    }
    if (moved == 0) return 0;
    // The rows orders.db holds move in one statement; the settled ones are queued after it (a row that is not
    // written yet goes in under the retired id). The move is waited for: the caller deletes the target next, and a
    // target created under the id would read the rows back after a crash.
    std::future<bool> written;
    if (d->open) {
        auto told = std::make_shared<std::promise<bool>>();
        written = told->get_future();
        d->writer->push(order_writer::retire_write{target_id, retired, std::move(told)});
    }
    for (const order_row& r : settled) {
        d->queue(r);
        core::trading::pending_remove(r.uid);
    }
    if (written.valid()) {
        d->writer->flush();
        if (written.wait_for(std::chrono::seconds(5)) != std::future_status::ready || !written.get())
            zorbex_log::printa(core::main_log(), 1, "retire_target", false,
                               "order database: moving the rows of deleted target %d to %d is not written yet - it "
                               "is written when orders.db takes writes again; until then a restart reads them back "
                               "under target %d",
                               target_id, retired, target_id);
    }
    zorbex_log::printa(core::main_log(), 3, "retire_target", false,
                       "order database: target %d was deleted - its %d order row(s) are kept as target %d, %d live "
                       "one(s) settled; a target given id %d later starts with none",
                       target_id, moved, retired, static_cast<int>(settled.size()), target_id);
    return moved;
}

std::vector<order_row> order_registry::settle_unlisted_at_start(int32_t target_id,
                                                                const std::vector<int64_t>& listed_uids) {
    std::vector<order_row> settled;
    {
        std::lock_guard g(d->book);
        for (auto& [uid, e] : d->rows) {
            order_row& r = e.row;
            if (uid <= 0 || r.target_id != target_id || cleanup::status_is_dead(r.status) || e.seen_this_run) continue;
            if (std::find(listed_uids.begin(), listed_uids.end(), uid) != listed_uids.end()) continue;
            d->agg_sub(r);
            r.status = r.osize > 0 && r.filled >= r.osize - 1e-9 ? "Filled" : "Inactive";
            r.updated_ms = wall_ms();
            d->agg_add(r);
            settled.push_back(r);
        }
    }
    for (const auto& r : settled) d->queue(r);
    return settled;
}

}  // namespace routing
