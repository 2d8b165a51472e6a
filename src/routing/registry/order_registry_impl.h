#pragma once
// Inside the order registry: the connection, the book with its indexes and running aggregates, the held reports
// and the writer. Only the registry's own files include this.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "liball/std/slot.h"
#include "src/core/flat_map.h"
#include "liball/std/sqlite_db.h"
#include "src/core/adaptive_mutex.h"
#include "src/routing/registry/hash_mix.h"
#include "src/routing/registry/held_reports.h"
#include "src/routing/registry/node_pool.h"
#include "src/routing/registry/order_registry.h"
#include "src/routing/registry/order_writer.h"
#include "src/routing/registry/placing_journal.h"
#include "src/routing/registry/uid_index.h"
#include "src/routing/registry/wal_checkpointer.h"

namespace routing {

// Milliseconds since the Unix epoch, system clock: the stamps of the rows and fills.
int64_t wall_ms();
// Milliseconds of the steady clock: how long a report has been held.
int64_t steady_ms();
// The row's filled quantity as whole shares or contracts with the sign of its side.
int32_t signed_whole(const order_row& row);
// A sent order (a uid of the broker's) not yet filled in full whose fills may still come: working, or reported
// filled before its last execution is booked.
bool may_fill(const order_row& row);
// Whether the role names a stop-loss or take-profit leg.
bool is_bracket_leg(std::string_view role);
// Whether the role is "entry"; asked for every row that enters or changes the book's sums, so compared in place
// (as a word of known length, not through a call of the library's compare).
inline bool is_entry_role(const std::string& role) {
    return role.size() == 5 && std::memcmp(role.data(), "entry", 5) == 0;
}

struct order_registry::impl {
    explicit impl(const options& o);

    // One row of the book with what its `filled` is made of: the fills booked to it and the highest filled
    // figure a status report gave. `filled` is the larger of the two, so a status and the fills it already counts
    // never add up twice, in whichever order they arrive.
    struct entry {
        order_row row;
        double fills = 0;
        double status_filled = 0;
        // When the status the row shows arrived, as an arrival number of the held reports: a status held takes its
        // own (status_report::held_arrival), one as reported the number the next report held would take. 0 while
        // the row shows the status it was booked with.
        uint64_t status_arrival = 0;
        // The order was sent in this run, or its target reported a status of it since the open. Fills do not count:
        // the broker replays the day's executions at every connect, also those of orders that ended meanwhile.
        bool seen_this_run = false;

        entry() = default;
        // The row's copy, the rest as declared: built in the node of a planned row. Made as an aggregate from the row,
        // the whole entry (some 460 bytes) was zeroed first and the row's copy then written over it.
        explicit entry(const order_row& r) : row(r) {}
    };
    // An order key as the book holds it: the role as a number (role_code), so that the key owns no text and the
    // keys lie in one array.
    struct key_code {
        int64_t ticket = 0;
        int32_t target = 0;
        int32_t role = 0;
        bool operator==(const key_code&) const = default;
    };
    using target_key = std::pair<int32_t, int64_t>;
    // The look-up indexes are hashed: the routing thread asks them several times per target of every event, and
    // a tree of a long run's rows costs a cache miss per level.
    struct key_code_hash {
        // Target and role (small numbers) folded into the ticket by an odd multiplier, then scrambled once: two
        // keys are one value before the scramble only where ticket + code * k_mul agree, which tickets a source
        // hands out never do. One scramble a look-up, not two, and made in place: the routing thread makes hundreds
        // an event.
        size_t operator()(const key_code& k) const noexcept {
            constexpr uint64_t k_mul = 0x9e3779b97f4a7c15ull;
            const uint64_t code = (static_cast<uint64_t>(static_cast<uint32_t>(k.target)) << 8) ^
                                  static_cast<uint64_t>(static_cast<uint32_t>(k.role));
            return hash_mix(0, static_cast<uint64_t>(k.ticket) + code * k_mul);
        }
    };
    // The hash of the uid indexes: a key asked ahead in both is hashed once.
    using target_key_hash = uid_index::key_hash;
    // An order key leads to its row's entry in the book (null: none). A row keeps its entry for as long as it is in
    // the book (a sent row takes over its planned row's), so a look-up by key needs no search by uid down the tree.
    using key_map = flat_map<key_code, entry*, key_code_hash>;

    // --- under the book lock ---
    // index_add/index_remove: the look-up keys and the aggregates; keys_add/keys_remove: the keys alone.
    void index_add(const order_row& r);
    void index_remove(const order_row& r);
    void keys_add(const order_row& r);
    void keys_remove(const order_row& r);
    // The keys of `from` become those of `to` (another uid, maybe other ids): keys_remove(from) then keys_add(to),
    // with the entries whose key stays changed in place instead of freed and made anew.
    void keys_move(const order_row& from, const order_row& to);
    void source_ticket_add(const order_row& r);
    void source_ticket_remove(const order_row& r);
    // Every change of a booked row's target, contract, position, account, side, fill, status or change time lies
    // between an agg_sub of the row as it was and an agg_add of the row as it is.
    void agg_add(const order_row& r);
    void agg_sub(const order_row& r);
    // agg_add but for the sums of the index entries; `whole` is signed_whole(r).
    void agg_add_rest(const order_row& r, int32_t whole);
    // The key's entry, made (with no row) when it is new: answers it and whether it is new. Keys are only
    // ever made here (and cleared all at once); the one who makes one points it at its row at once.
    std::pair<entry**, bool> key_entry(int32_t target, int64_t ticket, std::string_view role);
    // The key's entry; null when the key was never made.
    entry** key_find(int32_t target, int64_t ticket, std::string_view role);
    entry* const* key_find(int32_t target, int64_t ticket, std::string_view role) const;
    // The codes of the usual words; a stop-loss or take-profit leg is one of the two codes of legs.
    static constexpr int32_t k_entry = 1, k_exit = 2, k_stoploss = 3, k_takeprofit = 4;
    // The role's number in the keys: the usual words have their own, any other is numbered by key_entry when first
    // met; -1 (no key has it) for one not met yet. Made in place for the usual words (every look-up by key asks),
    // by the word's length first: each has its own, so one comparison at most decides it.
    int32_t role_code(std::string_view role) const {
        switch (role.size()) {
            case 0: return 0;
            case 4:
                if (role == "exit") return k_exit;
                break;
            case 5:
                if (role == "entry") return k_entry;
                break;
            case 8:
                if (role == "stoploss") return k_stoploss;
                break;
            case 10:
                if (role == "takeprofit") return k_takeprofit;
                break;
            default: break;
        }
        return other_role_code(role);
    }
    // role_code of a role that is none of the usual words.
    int32_t other_role_code(std::string_view role) const;
    static bool is_leg_code(int32_t code) { return code == k_stoploss || code == k_takeprofit; }
    // Sizes the hashed indexes for a run that starts with `loaded` rows.
    void make_room(size_t loaded);
    // Settles what the report would set: filled as the larger of fills and status figure.
    static void refresh_filled(entry& e);
    // Whether a report for an unbooked uid is held: a hand-back is installed and the uid lies in this
    // installation's reserved blocks.
    bool may_hold(int64_t uid) const;
    // Holds the report when the rule and may_hold allow it; reports the count limit pushes out join `expired`.
    bool hold(int64_t uid, held_report report, keep_rule rule, std::vector<held_report>& expired);
    // A report for another target's row: logged once per uid.
    void note_foreign(int64_t uid, int reporting_target, int owner_target, const char* what);
    // Takes the held reports that are too old or pushed out, to be handed back after the lock is released.
    std::vector<held_report> take_expired();
    // The newest row of the target that holds the broker order id; none when no row does.
    const order_row* row_of_order_id(int32_t target_id, int32_t order_id) const;
    // The row took the order id: the errors held for that id at its target join `out`, with the row's uid.
    void take_errors(const order_row& r, std::vector<held_report>& out);
    // reserve with the book lock held; `now` stamps the row.
    bool reserve_locked(const order_row& row, int64_t now);
    // Books a new row under its uid (a planned row of its key gives way); the reports held for the uid join
    // `waiting`. False when the uid is booked already.
    bool insert_locked(const order_row& copy, std::vector<held_report>& waiting);

    // --- without the book lock ---
    void queue(const order_row& r);
    // `replaces`: the older version of the execution, whose row in fills the fill takes over.
    void queue_fill(const std::string& exec_id, int64_t uid, double shares, double price,
                    const std::string& replaces = {});
    void hand_back(std::vector<held_report> reports);
    bool connect();
    bool create_schema();
    // False when a read stops before its last row: the book is then incomplete.
    bool load_all();
    // Empties the book and its indexes (a closed registry's, or one whose load failed).
    void clear_book();

    options opt;  // the held-report limits change under the book lock
    qv_sqlite::db db;
    std::string path;
    std::atomic<bool> open{false};
    // Set once "not open" was logged; cleared by open.
    std::atomic<bool> closed_noted{false};

    mutable core::adaptive_mutex book;
    // The rows' nodes come from their own pool (declared first: it outlives the rows).
    node_pool row_nodes;
    using row_map = std::map<int64_t, entry, std::less<int64_t>, pool_allocator<std::pair<const int64_t, entry>>>;
    row_map rows{row_map::allocator_type(&row_nodes)};
    key_map keys{key_code{0, 0, -1}};
    // The roles other than the usual words, numbered from k_other_roles on in the order they were met.
    std::vector<std::string> other_roles;
    static constexpr int32_t k_other_roles = 5;
    // How many stop-loss and take-profit keys each target has (keys are never removed but all at once): a
    // target without any has no live leg, which spares the planner a look-up per position and leg. In one flat
    // array, indexed by the target id itself (the ids are small): asked per target and leg several times an event,
    // a node-based map cost a division and a bucket's walk each time. No target has the id INT32_MIN.
    flat_map<int32_t, int64_t, std::hash<int32_t>> leg_keys{INT32_MIN};
    // Each entry of these two indexes also holds what its rows come to (uid_index::sum), kept as rows change (beside
    // the other aggregates), so that a position's net is one look-up rather than a walk over every order it ever had:
    // the planner asks it for each position and target.
    uid_index by_position;
    uid_index by_ticket;
    // Adds (sign 1) or takes away (sign -1) the row in the sums of its index entries; `whole` is signed_whole(r).
    void sums_change(const order_row& r, int sign, int32_t whole);
    // How many rows copy each (source, ticket): one entry per source order, not one per copy (an event to twenty
    // targets made twenty tree nodes of the same pair).
    // In one flat array (a source order's first copy made a node of the heap), without the pair (0, 0): a row of no
    // source or no ticket is not counted.
    struct source_ticket_hash {
        size_t operator()(const std::pair<int64_t, int64_t>& k) const noexcept;
    };
    flat_map<std::pair<int64_t, int64_t>, int32_t, source_ticket_hash> source_tickets{{0, 0}};
    std::map<std::tuple<int32_t, int64_t, int64_t>, int64_t> net;
    // The same nets by account: (target, source, contract, account); only those that are not 0.
    std::map<std::tuple<int32_t, int64_t, int64_t, std::string>, int64_t> account_net_of_source;
    // The same nets by source position: (target, source, contract, position; 0 for rows of no position); only
    // those that are not 0.
    std::map<std::tuple<int32_t, int64_t, int64_t, int64_t>, int64_t> position_net_of_source;
    // How many rows with a net an earlier version booked, without their allocation: (target, source, contract).
    std::map<std::tuple<int32_t, int64_t, int64_t>, int32_t> unknown_allocation;
    std::map<target_key, std::set<int64_t>> live_brackets;
    // The filled rows of one contract in one account at one target: their net and their change times (a close
    // asks both, so it never walks the whole book).
    struct account_net {
        int64_t net = 0;
        std::multiset<int64_t> changed_ms;
    };
    std::map<std::tuple<int32_t, int64_t, std::string>, account_net> account_nets;
    // The uids of the sent orders of one contract in one account at one target that may still fill (`may_fill`): a
    // fill of theirs can be in the broker's position report before the copier books it.
    std::map<std::tuple<int32_t, int64_t, std::string>, std::set<int64_t>> unsettled;
    int64_t provisional = 0;
    std::set<std::string> known_exec_ids;
    // The newest version booked of each execution whose id has one, by the id's base (split_exec_version): a
    // correction from TWS replaces it. Loaded from every fill on disk, but asked only for TWS execution ids.
    struct exec_newest {
        std::string exec_id;
        long number = 0;
        int64_t uid = 0;
        double shares = 0;
    };
    std::unordered_map<std::string, exec_newest> exec_versions;
    // Notes the fill as the newest version of its execution, when its id has a version.
    void note_exec_version(const std::string& exec_id, int64_t uid, double shares);
    held_reports held;
    held_reports held_errors;  // by held_reports::error_key
    slot<std::function<void(held_report)>> handback;
    std::set<int64_t> foreign_noted;

    // The reserved blocks of this installation: lo and the current ceiling (exclusive), set by the reservation.
    std::atomic<int64_t> reserved_lo{0};
    std::atomic<int64_t> reserved_ceiling{0};

    std::unique_ptr<order_writer> writer;
    // The placing journal, open while the registry is (unless it cannot be written). journal_mtx is taken before
    // the writer's lock: rows are appended and queued under it, and the journal is emptied under it once the writer
    // has written everything.
    placing_journal journal;
    std::mutex journal_mtx;
    bool journal_dirty = false;
    // The bytes of the last frame appended for record_placing, handed to the writer (under journal_mtx).
    std::string journal_frame;
    std::string journal_path() const { return path + "-placing"; }
    // At open: the rows an earlier run left in the journal go into orders.db (a row orders.db holds already stays as
    // it is); then the journal opens, empty. False when the rows could not be written (the file stays as it is); a
    // journal that cannot be opened afresh is only logged, and placements then wait for their own commit.
    bool take_journal();
    // On the writer thread after it drained its queue, and at close.
    void empty_journal();
    wal_checkpointer checkpointer;
};

}  // namespace routing
