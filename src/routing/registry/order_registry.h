#pragma once
// The copier's own book of every order it sends to a target, from "Planned" to settled, with its fills. The book
// lives in memory (indexes and running aggregates for the queries) and is mirrored into orders.db by a writer
// thread, so that after a restart the copier knows its orders and fills at the broker. The same database keeps the
// installation id and the uid blocks that keep uids unique.
//
// Contract for callers:
// - Every operation may be called from any thread; results are copies, no reference into the book leaves it.
// - A booking changes memory and queues one write; nobody waits for the disk, except for the row of an order about
//   to be placed (record_placing), which is crash-proof (in the placing journal or orders.db) before the order
//   leaves. What cannot be written is kept and
//   retried while the database refuses writes, and reported in the main log when it is given up.
// - A status or fill report names the target that reported it: a row of another target is never changed.
// - A report that arrives before its send was booked is held (see `report_outcome::kept`) and handed back through
//   the function set with `set_report_handback` once the uid is booked or the report expires. A broker error about
//   an order id no row holds yet is held the same way until a row takes that id at that target.
#include <any>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "src/routing/registry/order_row.h"

namespace routing {

// What a target reported about the state of one order.
struct status_report {
    int target_id = 0;
    int64_t uid = 0;
    std::string status;
    double filled = 0;
    double remaining = 0;
    double lmt = 0;
    double aux = 0;
    int64_t perm_id = 0;
    int32_t order_id = 0;
    // 0 for a status as its target reports it. A status the registry held (see held_report) comes back with the
    // number of its arrival among the held reports (from 1 on, set when it was held): a handed-back status that
    // arrived before the status the row shows changes nothing (`superseded`).
    uint64_t held_arrival = 0;
};

// One execution that a target reported.
struct fill_report {
    int target_id = 0;
    std::string exec_id;
    int64_t uid = 0;
    double shares = 0;
    double price = 0;
    std::string account;
    // A TWS execution id (see split_exec_version): a newer version of an execution booked before replaces it (its
    // shares instead of the older version's), an older or the same version is a duplicate. Other targets' ids are
    // taken as they are.
    bool versioned_id = false;
};

// A broker error about one of a target's order ids (a refusal, say). TWS can refuse an order at once, before any
// status of it has told the book which row holds its order id: such an error is held until a row takes the id.
struct error_report {
    int target_id = 0;
    int32_t order_id = 0;
    int code = 0;
    std::string message;
    // The row that holds the order id: set when a held error is handed back because a row took its id.
    int64_t uid = 0;
};

// What the registry did with a report.
enum class report_outcome {
    booked,     // the row took the report
    unchanged,  // the row already said this (status) or nothing needed to change
    kept,       // the uid is not booked yet but lies in this installation's reserved blocks: held for later
    unknown,    // the book does not hold the uid
    foreign,    // the uid's row belongs to another target: nothing changed
    duplicate,  // the execution id, or a newer version of it, was booked before (also in an earlier run)
    refused,    // a fill without an execution id
    superseded, // a handed-back status older than the status the row shows: nothing changed
};

// Whether a report for an unbooked uid may be held. A report handed back because it expired is run again with
// `never`, so that it is reported as not attributable instead of being held a second time. One handed back because
// its uid was booked is run again with `replayed`. Either way a status that came after it may have been booked
// while it waited to run again (reported live, or held after it and run before it), and it must not take the row
// back to an older state (a Submitted held while the order was being sent, run after the Filled or Cancelled that
// followed it, would show a finished order as working): a handed-back status runs again with its held_arrival.
enum class keep_rule { may_keep, never, replayed };

// A report handed back to the intake: the report itself, the context the intake passed with it, and why it comes
// back (its uid was booked, or it waited too long).
struct held_report {
    std::variant<status_report, fill_report, error_report> report;
    std::any context;
    bool expired = false;
};

class order_registry {
public:
    // One unsettled copy of a source order.
    struct live_order {
        int64_t uid = 0;
        int32_t target_id = 0;
        int64_t ticket = 0;
        std::string role;
        std::string symbol;
        int64_t created_ms = 0;
        // The limit and stop price it was booked with: both 0 for a market order (an open, an add or a partial
        // close), which never rests in a source's list of working orders.
        double lmt = 0;
        double aux = 0;
    };
    // The net filled quantity this copier holds for one source at one target in one contract.
    struct net_position {
        int32_t target_id = 0;
        int64_t conid = 0;
        std::string symbol;
        // The symbol a MetaTrader target trades them in, as a copy there booked it; empty when none did.
        std::string traded_symbol;
        int64_t posid = 0;
        int32_t net = 0;
        // When the newest of its filled rows was last booked (Unix ms; updated, else created): a report of the
        // source taken before it cannot have seen that fill.
        int64_t newest_fill_ms = 0;
    };
    struct book_tally {
        int32_t rows = 0;
        int32_t recent = 0;
        int32_t live = 0;
        int32_t filled = 0;
        int32_t planned = 0;
        std::vector<std::pair<int64_t, int32_t>> by_source;
        std::vector<std::pair<int32_t, int32_t>> by_target;
    };
    // Tuning; the defaults are what the process-wide registry uses.
    struct options {
        int busy_timeout_ms = 20000;
        // Pause between attempts while the database refuses every write.
        int retry_ms = 1000;
        // Writes kept while the database refuses them; the oldest beyond this are given up (with a line).
        size_t backlog_limit = 200000;
        // Reports held for a uid that is not booked yet: how many, and for how long.
        size_t held_limit = 2000;
        int64_t held_max_age_ms = 30000;
        // How often the log's pages are copied back into orders.db, and how long the log may grow.
        int checkpoint_ms = 1000;
        int64_t wal_restart_frames = 16384;
        // Rows of placements go to the placing journal (off: each waits for its own orders.db commit). What a
        // journal left by an earlier run holds is taken into orders.db at open either way.
        bool placing_journal = true;
        // How long bookings gather before the writer commits them (see order_writer::settings).
        int gather_ms = 5;
    };

    order_registry();
    explicit order_registry(const options& o);
    ~order_registry();
    order_registry(const order_registry&) = delete;
    order_registry& operator=(const order_registry&) = delete;

    // Opens orders.db (created 0600), makes the schema, loads the book and starts the writer. True also when open.
    bool open(const std::string& path);
    // Writes what is queued (one last attempt when the database refuses), stops the writer, closes the database
    // and empties the book.
    void close();
    bool is_open() const;
    // Waits until everything queued so far is written or given up, at most about two seconds.
    void flush();

    // --- bookings ---
    // Books the row's key as planned when nothing is booked under it (the terms of a planned row are refreshed).
    // Answers whether an order still working at the target is booked under the key: a command for that key then
    // changes that order instead of placing a new one.
    bool reserve(const order_row& row);
    // The rows of orders about to be placed, each under its uid (taken beforehand), made crash-proof at once, so
    // that a crash after an order left cannot lose its row (the restarted copier would not know its own order):
    // appended to the placing journal beside orders.db in one write and queued for orders.db, or, without a
    // journal, written to orders.db at once in one transaction. The book in memory takes a row with record_sent
    // once the target took the order. False when the rows could not be made crash-proof at once (or one has no
    // uid): they are then queued like any booking.
    bool record_placing(std::span<const order_row> rows);
    bool record_placing(const order_row& row);
    // The same, the rows read where the caller keeps them: none is copied (the journal's frame of them, copied whole,
    // is what orders.db's writer reads them from). The caller keeps them alive and unchanged until `recorded` is
    // told. `recorded`, when given, hears the answer as soon as it is known, after the rows were read for the last
    // time: the sends that wait for the rows go before the writer's thread is woken.
    bool record_placing(std::span<const order_row* const> rows, const std::function<void(bool on_disk)>& recorded);
    // The same, the vector emptied (its room kept).
    bool record_placing(std::vector<order_row>&& rows, const std::function<void(bool on_disk)>& recorded = {});
    // A placement written by record_placing was not made under that row (the target refused it, or the sender did
    // not place it after all): the row leaves orders.db again.
    void withdraw_placing(int64_t uid);
    // `on_disk`: record_placing wrote the row already, only the book in memory takes it.
    bool record_sent(const order_row& row, bool on_disk = false);
    bool add(const order_row& row, bool on_disk = false);
    // The source's copy booked under the order key belongs to another source position from now on (a pending order
    // that filled into a position the source held already): what it filled counts to that position, in the book
    // and in orders.db. False when the key holds no copy of that source, or the copy stands there already.
    bool move_to_position(int32_t target_id, int64_t source_id, int64_t ticket, const std::string& role, int64_t posid);
    report_outcome on_open_order(const status_report& report, std::any context = {},
                                 keep_rule rule = keep_rule::may_keep);
    // A fill booked as a newer version of an execution booked before (fill_report::versioned_id) replaces it:
    // `corrects`, when given, takes the older version's execution id, so that the caller replaces what it recorded
    // of it too; it is emptied for any other outcome.
    report_outcome on_fill(const fill_report& report, std::any context = {}, keep_rule rule = keep_rule::may_keep,
                           std::string* corrects = nullptr);
    // An error about an order id of the target: `booked` with the row that holds the id in `row`; `kept` when no row
    // holds it yet and it is held until one takes it (handed back with that row's uid) or it expires; `unknown`
    // when nothing can be held (no hand-back is installed, or the id is not above 0).
    report_outcome on_order_error(const error_report& report, order_row& row);
    // Closes a live row whose order the broker does not hold ("Cancelled"); it leaves the pending orders table too.
    bool settle_not_at_broker(int64_t uid);
    int settle_orphaned_targets(const std::vector<int>& configured_ids);
    // The target was deleted: its rows leave it, so that a target given the same id later starts with nothing
    // booked there. Every row of the target (planned ones too) moves to the retired id -target_id, in the book and
    // in orders.db, its live ones settled as "Cancelled" on the way (they leave the pending orders table). The rows
    // stay for the record (fills, performance), but no key, net, leg or account of any target counts them any more.
    // When the registry is open it returns once orders.db holds the move (the target's configuration may go then),
    // or after some seven seconds at most while orders.db refuses writes (with a line; the move is written when it
    // takes them again). Answers how many rows moved; nothing for an id below 1.
    int retire_target(int32_t target_id);
    // The target has listed its working orders for the first time since open: every live row of it from before
    // the open, neither sent nor reported on by a status since, whose uid it did not list is settled - as "Filled"
    // when its fills cover it, else "Inactive". Its order never reached the broker (the copier stopped between the
    // row's commit and the send, or while the order waited in a send buffer) or ended while the copier was down.
    // Fills booked since the open do not keep a row: the broker replays the day's executions before it lists the
    // working orders, those of orders that ended meanwhile too. Answers the settled rows.
    std::vector<order_row> settle_unlisted_at_start(int32_t target_id, const std::vector<int64_t>& listed_uids);

    // The intake's function for held reports; it is called without any registry lock held, from the thread that
    // booked the uid or noticed the expiry. Without one, nothing is held.
    void set_report_handback(std::function<void(held_report)> handback);
    // Hands back every held report that is older than the limit (also done on every report and by the writer).
    void expire_held_reports();
    // How many reports are held at most, and for how long.
    void set_held_limits(size_t max_count, int64_t max_age_ms);
    // The end (exclusive) of the uid block reserved last, 0 before the first reservation.
    int64_t uid_block_end() const;

    // --- queries ---
    bool find(int32_t target_id, int64_t ticket, const std::string& role, order_row& out) const;
    // find, state_of and terms_of also take the role as a word the program holds (a literal, role_word): the
    // look-up then makes no text of it.
    bool find(int32_t target_id, int64_t ticket, const char* role, order_row& out) const;
    // What find would copy of where the order booked under the key went, without the rest of the row (a row's
    // texts cost as much to copy as the look-up): its FA group, its account, and whether its allocation is known
    // (order_row::allocation_known). False, and `out` unchanged, without a row.
    struct placed_where {
        std::string fa_group;
        std::string account;
        bool allocation_known = true;
    };
    bool where_of(int32_t target_id, int64_t ticket, const char* role, placed_where& out) const;
    bool find_uid(int64_t uid, order_row& out) const;
    bool find_by_order_id(int32_t target_id, int32_t order_id, order_row& out) const;
    bool is_settled(int64_t uid) const;
    // Whether a row is booked under the order key and, if so, whether it is settled (as is_settled) - what find
    // and is_settled answer together, without copying the row. conid and traded_symbol (when given) take the row's
    // contract id and traded symbol.
    enum class key_state { none, live, settled };
    key_state state_of(int32_t target_id, int64_t ticket, const std::string& role, int64_t* conid = nullptr,
                       std::string* traded_symbol = nullptr) const;
    key_state state_of(int32_t target_id, int64_t ticket, const char* role, int64_t* conid = nullptr,
                       std::string* traded_symbol = nullptr) const;
    // What the planner compares a new plan with: the state, contract id and traded symbol (as state_of) and the
    // terms of the row booked under the order key, in one look-up; state none, zero terms and empty texts without a
    // row.
    struct key_terms {
        key_state state = key_state::none;
        double lmt = 0;
        double aux = 0;
        double osize = 0;
        std::string algo;
        int64_t conid = 0;
        std::string traded_symbol;
    };
    // The terms of the order under the key into `out` (every member set), which keeps the storage of its algo's text.
    void terms_of(int32_t target_id, int64_t ticket, const std::string& role, key_terms& out) const;
    // For each ticket, whether its stop-loss (bit 1) and take-profit (bit 2) at the target are live (state_of of
    // each leg), read under one lock; out takes one entry per ticket.
    void live_legs(int32_t target_id, std::span<const uint64_t> tickets, std::vector<uint8_t>& out) const;
    // What the planner reads of a source position's copy at the target, for each ticket under one take of the lock:
    // the state, size, fills and contract id of the entry under (ticket, "entry") and the net of the position with
    // that id (net_filled with has_entry).
    struct entry_state {
        key_state state = key_state::none;
        double osize = 0;
        double filled = 0;
        int64_t conid = 0;
        int32_t net = 0;
        bool has_entry = false;
    };
    void entry_states(int32_t target_id, std::span<const uint64_t> tickets, std::vector<entry_state>& out) const;
    // Asks for the memory of what the book holds of one source order at each of the targets (its keys under
    // `ticket` and `posid`, their rows and the sums of the position and ticket), to be read soon after: the routing
    // of an event asks the book about it target by target, mostly after a quiet spell with none of it in the cache,
    // and asked for at once their trips to memory overlap instead of following one another. Answers nothing and
    // changes nothing.
    void ask_ahead(std::span<const int32_t> targets, int64_t ticket, int64_t posid) const;
    int32_t net_filled(int32_t target_id, int64_t posid) const;
    // has_entry: whether an entry row is among the position's rows.
    int32_t net_filled(int32_t target_id, int64_t posid, bool& has_entry) const;
    int32_t net_filled_by_ticket(int32_t target_id, int64_t ticket) const;
    bool has_entry_ticket(int32_t target_id, int64_t ticket) const;
    // has_entry: as has_entry_ticket.
    int32_t net_filled_by_ticket(int32_t target_id, int64_t ticket, bool& has_entry) const;
    int32_t net_filled_by_source(int32_t target_id, int64_t source_id, int64_t conid) const;
    // Whether the source's copies at the target hold a filled net in a contract other than except_conid (and
    // other than 0): one walk over the few contracts the source holds there.
    bool holds_net_elsewhere(int32_t target_id, int64_t source_id, int64_t except_conid) const;
    // Whether at some target the source's copies hold a filled net in the contract that an order of the side `buy`
    // would take back (a long net for a sell, a short one for a buy).
    bool source_net_against(int64_t source_id, int64_t conid, bool buy) const;
    // What the source's working exits at the target in the contract have still to fill, signed like a net (a
    // working sell counts below 0); the exit of except_ticket is left out. Settled orders count nothing.
    int64_t working_exits_of_source(int32_t target_id, int64_t source_id, int64_t conid, int64_t except_ticket) const;
    // What the position's orders booked as "entry" under the position (its partial closes and adds, each under its
    // deal's ticket) of one side (sells: SELL or SSHORT, else BUY) still working at the target have left to fill, as
    // a count; the entry of except_ticket is left out. What may still fill counts (may_fill: one reported filled
    // before its last execution is booked too); planned rows and other settled orders count nothing.
    int64_t working_entries_of_position(int32_t target_id, int64_t posid, bool sells, int64_t except_ticket) const;
    // The net filled quantity of every source's copies at the target in the contract and account (orders with no
    // source, the copier's own closes, count only in the time), and when the newest filled row there last changed
    // (Unix ms, 0 without one). Contract 0 names no contract: 0.
    int32_t net_filled_in_account(int32_t target_id, int64_t conid, const std::string& account,
                                  int64_t& last_change_ms) const;
    // When the newest filled row in the contract and account last changed (Unix ms, 0 without one), at whichever
    // live target booked it, the copier's own closes included: what the position that every target of the account
    // reports has to show. Contract 0 names no contract: 0.
    int64_t newest_fill_in_account(int64_t conid, const std::string& account) const;
    // Whether another target holds filled copies of the contract in the same account (several logins or client
    // ids of one account as targets): the account's position then nets copies this target does not book. A deleted
    // target's rows are no other target's.
    bool account_shared(int32_t target_id, int64_t conid, const std::string& account) const;
    // How much the closing orders ("exit") of one side (sells: SELL or SSHORT, else BUY) that may still fill in the
    // contract and account have left to fill: the copier's own (the operator's, a stop's) and a source's copied
    // closes alike, at whichever target sent them (targets that trade one account, several logins or client ids of
    // it, each see the other's close), and those the target `target_id` placed for no one account (an FA group's:
    // how the group spreads them is not known here, so they count in full for each of its accounts). The uids in
    // `except` do not count.
    double close_working(int32_t target_id, int64_t conid, const std::string& account, bool sells,
                         const std::set<int64_t>& except = {}) const;
    // The one account in which the source's copies of the contract at the target hold a net; empty when none or
    // several do (copies placed for an FA group hold theirs in no one account).
    std::string sole_account_of_source(int32_t target_id, int64_t source_id, int64_t conid) const;
    // Clears out, then lists the filled nets the source's copies hold at the target in the contract by source
    // position, only those that are not 0, ascending by position id; rows booked under no position are listed under
    // position 0. Together they make net_filled_by_source.
    void nets_by_position_of_source(int32_t target_id, int64_t source_id, int64_t conid,
                                    std::vector<std::pair<int64_t, int32_t>>& out) const;
    // One source position's filled net at a target in one contract.
    struct held_net {
        int64_t conid = 0;
        int64_t posid = 0;
        int32_t net = 0;
        // The symbol a MetaTrader target trades the position in, as its copy booked it; empty when none did.
        std::string traded_symbol;
    };
    // Clears out, then lists the source positions whose copies of the source symbol hold a filled net at the target
    // in a contract other than except_conid (the ones placed before the mapping named another), ascending by contract
    // and position. Rows booked under no position, and positions the copies of another symbol hold, are not listed.
    void nets_of_symbol_elsewhere(int32_t target_id, int64_t source_id, const std::string& symbol, int64_t except_conid,
                                  std::vector<held_net>& out) const;
    // Whether every copy of the source in the contract at the target that holds a net was booked with its allocation
    // (none by an earlier version, which did not keep whether it went to an account or an FA group).
    bool allocation_known_of_source(int32_t target_id, int64_t source_id, int64_t conid) const;
    // Whether an order of the target in the contract and account, other than the one under (ticket, role), was sent
    // or changed within the last `within_ms` and may still fill: the account's position may then show fills the
    // copier has not booked yet. An order resting longer unchanged (a protective stop) does not count.
    bool fills_in_flight(int32_t target_id, int64_t conid, const std::string& account, int64_t except_ticket,
                         const std::string& except_role, int64_t within_ms) const;
    void net_positions_of_source(int64_t source_id, std::vector<net_position>& out) const;
    void filled_rows_of_source(int64_t source_id, std::vector<order_row>& out) const;
    void entries_of_position(int32_t target_id, int64_t posid, std::vector<order_row>& out) const;
    bool knows_source_order(int64_t source_id, int64_t ticket) const;
    void live_orders_of_source(int64_t source_id, std::vector<live_order>& out) const;
    void live_bracket_tickets_of_source(int32_t target_id, int64_t source_id, int64_t conid,
                                        std::vector<int64_t>& out) const;
    void live_bracket_tickets(int32_t target_id, int64_t conid, std::vector<int64_t>& out) const;
    int64_t parent_uid_of(int32_t target_id, int64_t ticket) const;
    book_tally tally(int64_t since_ms) const;
    std::vector<copy_ref> copy_refs(int64_t since_ms) const;
    std::vector<int64_t> copy_times(int64_t since_ms) const;
    std::vector<order_row> recent(size_t n) const;
    size_t size() const;

    // --- installation id and uid blocks (on the registry's connection, in the caller's thread) ---
    // The installation id kept in orders.db for this fingerprint, or a new one; 0 when none can be had.
    int64_t installation_id(const std::string& fingerprint, bool& created);
    static int64_t current_installation_id();
    // Reserves n uids in [lo, hi) (no range when lo is 0) and answers the new ceiling, 0 when none was reserved.
    int64_t uid_block_reserve(int64_t n, int64_t lo, int64_t hi);
    int64_t uid_ceiling();

    struct impl;

private:
    std::unique_ptr<impl> d;
};

// The process-wide registry, created on first use. Made in place: the routing thread asks for it some 350 times an
// event, and a call for each cost more than the look-up that follows it on most.
inline order_registry& registry() {
    static order_registry r;
    return r;
}

}  // namespace routing
