#pragma once
// The per-source executor. The routing run hands it the commands planned for one source event with the event's
// connectors, symbol and contract id; submit books each command in the order registry as "Planned", files each
// command into the queue of its target, waking the send thread that owns the target as soon as the command is
// queued (once a pool runs), and records the orders.db rows of the event's new placements in one write (their uids
// taken beforehand; their commands wait at the event's gate until it is done); drain sizes the pool and wakes every
// target with waiting work. That thread (service, run_one and the order sending) runs the queue oldest first while
// the target can place orders, placing each new order under its recorded row. While a target cannot, its queue is
// held and the other targets go on; a Signal API source's openings (and the legs of an entry refused with them) are
// refused, not held, when their target cannot trade at submission, its other commands are held, changes of an order
// working under their key among them. An opening whose source, connector or target the operator switched off before
// it left, or whose target's account protection has triggered, is not sent (its row withdrawn), nor a leg naming no
// parent whose entry never left; closes, cancels and changes of working orders go on.
//
// Locks: the executor's mtx before a queue's mutex; no executor lock is held while a command runs or across a call
// into the send service. The owner's read-write lock keeps the executor alive while a send thread services one of
// its queues: send threads take it for reading, the destructor for writing.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <string>
#include <vector>

#include "liball/std/qv_mfc_str.h"
#include "src/core/reusing_fifo.h"
#include "src/dbinterface/zorbex_route.h"
#include "src/routing/planner/command.h"
#include "src/routing/loadtest/loadtest.h"
#include "src/routing/registry/recorded_place.h"

class zorb_contract;

namespace routing {

class queued_lines;
class routed_source;

class executor {
public:
    // The handle through which send threads reach an executor; it may outlive it.
    struct owner {
        executor* exec = nullptr;
        std::shared_mutex lock;
        bool alive = true;
    };
    // What a queued command keeps of its connector: the account or FA group it is placed for (placed_with may put
    // the account its copy is booked in instead). Not the whole connector: its symbol lists can be long, and each
    // queued command would copy them.
    struct allocation {
        int type = 0;  // 1: name is an FA group; any other value: an account
        qv_mfc_str name;
        qv_mfc_str method;
        double pct = 0.0;
    };
    // One queued command. A member added here is given anew in refill.
    struct item {
        command cmd;
        allocation alloc;
        qv_mfc_str symbol;
        // The command's own contract id when it has one, else the one handed to submit.
        int64_t conid = 0;
        // Until when (steady ms) a close waits for the earlier cancels of its queue; 0 before its first attempt.
        int64_t close_deadline_ms = 0;
        // The close's wait for those cancels ran out (said once); it may still wait for them when it would send nothing.
        bool close_gave_up = false;
        // The row recorded for the placement at submission; one left unused when the command is done is withdrawn.
        // With uid 0 (none recorded) it may still hold the terms submit reserved under the command's key.
        recorded_row recorded;
        // The load-test sample the command's wire-out stamps.
        loadtest_mark sample;

        // Makes the item the command's, allocated as its route's connector names, as a blank item so filled would
        // be (no row recorded, no sample), its row holding the command's terms as booked_terms makes them in a blank
        // one: every member is given anew. The command moves in (`c` gets the texts of the item's last command); the
        // other texts are copied into the storage they kept from it, or kept where they hold the new text already.
        void refill(command&& c, const zorbex_route& route, const qv_mfc_str& symbol, int64_t conid);
    };
    // The queue of one executor and target.
    struct tqueue {
        std::mutex mtx;
        // Held by pointer: an item is made once on the routing thread and handed on whole (moving one moved some
        // fifteen texts, once into the queue and once more out of it on the send thread).
        reusing_fifo<std::unique_ptr<item>> items;
        // Uids of cancels sent from this queue that a later close waits for; only the thread servicing it uses it.
        std::vector<int64_t> pending_cancels;
        bool held = false;
        // A thread runs the queue's commands now (the send thread, or the routing thread helping it).
        bool servicing = false;
    };

    // The source outlives its executor (it holds it); null: every operation does nothing.
    explicit executor(routed_source* source);
    // Waits for a send thread servicing one of its queues, leaves the send service and drops its queues unsent.
    ~executor();
    executor(const executor&) = delete;
    executor& operator=(const executor&) = delete;

    // Books, records and queues the commands, and wakes the send threads of their targets when a pool runs (the
    // caller sizes the pool first). The commands move into their queued items: the list keeps its length, each of
    // its commands left moved from.
    void submit(std::vector<command>&& commands, const std::vector<zorbex_route>& routes, const qv_mfc_str& symbol,
                int64_t conid);
    std::shared_ptr<tqueue> queue_of(int target_id);
    // Takes the queued commands that open or add exposure (command::opens) out of every target queue (a target that
    // could not trade holds them until it can), withdrawing their recorded rows, and with such an entry that was never
    // placed its legs, those queued to be attached to it and those of its ticket naming no parent; closes, partial
    // closes, cancels and other legs stay. Answers how many. The emergency stop's: nothing may open after it, also not
    // at a target that was away when it ran.
    int drop_queued_openings();
    // Takes every queued command of the target out of its queue, withdrawing their recorded rows; answers how many.
    // For a deleted target: what it held would otherwise go to the next target given its id.
    int drop_queued_of(int target_id);
    // Starts the send service, or sizes it anew when the wanted count or the number of targets changed.
    void size_pool();
    // Sizes the send service and wakes the send thread of every target whose queue holds commands; answers 0.
    int drain();
    // Runs the queue while the target can place orders; the number of commands run. One thread at a time runs a
    // queue: a caller that finds another on it gets 0 at once. `helping` (the routing thread) runs no command that
    // would wait (a close that would ask the positions anew): it stops there and sets `left`.
    int service(int target_id, const std::shared_ptr<tqueue>& queue, bool helping = false, bool* left = nullptr);
    // On the routing thread once the waiting events are routed: sends what the send threads have not reached yet,
    // the last targets first (a send thread takes its targets in the other direction), so that copies leave while
    // the send threads are still waking; the queues it left commands in are handed to their send threads again.
    // Between queues it asks `stop` (when given) and leaves the rest to the send threads once it answers true (an
    // event came in). The number of commands run.
    int help_send(const std::function<bool()>& stop = {});
    // Runs one command; false keeps the item at the front of its queue (a close waiting for cancels, or one that
    // would wait for the positions asked anew when `may_wait` is false).
    bool run_one(item& it, tqueue& queue, bool may_wait = true);
    int pending() const;

    // Order sending (on the thread servicing the target's queue: its send thread, or the routing thread helping).
    bool send_direct(item& it, const std::shared_ptr<zorb_contract>& contract);
    // The row of a new order placed for the item, with no uid yet; it names the account or the FA group the item is
    // allocated to.
    order_row placement_row(const item& it, const zorb_contract* contract, int64_t parent_uid) const;
    // What placement_row is made of. The command's terms as the order registry reserves them under its key (every
    // other column left as `r` holds it) ...
    static void booked_terms(const command& c, const qv_mfc_str& symbol, order_row& r);
    // ... and the columns a new placement adds to them (the prices on the contract's tick): the reserved row of a
    // blank one, so completed, is the placement_row. `traded` is the contract's id and tick as read of it (a caller
    // placing several orders in one contract reads them once), with `known` false for none.
    struct traded_contract {
        bool known = false;
        int32_t uidc = 0;
        double mintick = 0.0;
    };
    static traded_contract traded_of(const zorb_contract* contract);
    // The source's columns of a placement: its type and instance hash, asked of it once for the placements of an
    // event.
    struct placing_source {
        int32_t src_type = 0;
        int64_t source_id = 0;
    };
    placing_source placing_source_of() const;
    static void as_placement(const item& it, const traded_contract& traded, const placing_source& source,
                             int64_t parent_uid, order_row& r);
    // The allocation an IB order of the command in the contract `conid` goes out with, given the connector's as the
    // item holds it and, for a modify, the row of the live order: a modify keeps the account its order works in, and
    // an order of a position whose copy is booked in an account goes there, whatever account the connector names
    // now: a close, a partial close or a leg, and an add or a reversal while the copy holds a net (the position's
    // close is sized over all its fills and sent to one account). A close by source and contract (flatten) goes to
    // the one account the target's copies of the contract are in, and an IBKR source's new order against what its
    // copies hold in the contract (it takes them back) to the one account those copies are in. A row placed for an
    // FA group sends them to that group instead (in the connector's way while it names the group still): the copy
    // sits in accounts no row names. Anything else, a new position among them, and anything with no account or group
    // booked takes the connector's allocation; so does, under a connector's FA group, a copy an earlier version
    // booked, which kept no group (it may be the group's).
    // Made in place: `alloc` holds the connector's on the way in and the one the order goes out with on the way out
    // (kept as it is when that is the connector's: returned by value, it copied its texts twice per command).
    void placed_with(const command& c, allocation& alloc, const order_row* live, int64_t conid) const;
    bool run_cancel(item& it, tqueue& queue);
    bool run_close(item& it, const std::shared_ptr<zorb_contract>& contract, tqueue& queue, bool may_wait);
    // The copy of a source order's executions, sized again from its key as it stands now; false when nothing is
    // missing there any more (the command is done, nothing sent).
    bool size_execution(item& it);
    static bool cancels_settled(const tqueue& queue);
    // Whether an order works at the target under the command's key: a row booked there with a uid and not settled.
    // `row` gets the booked row; `found` (when given) tells whether any row is booked under the key.
    static bool working_under_key(const command& c, order_row& row, bool* found = nullptr);

    static void profile_enable(bool on);
    static int pool_threads_running();

private:
    // Gives `to` the text `from`, writing nothing when it holds it already: an item's texts are mostly those of the
    // command it held last (the same symbol, role, side, type and account), and each one rewritten cost a copy.
    static void copy_text(std::string& to, const std::string& from) {
        if (to != from) to = from;
    }
    // What the drops share: the queued commands `which` picks leave their queues (the others keep their order), each
    // with a line that ends in `why`, and their recorded rows are withdrawn. Answers how many.
    int drop_queued(const std::function<bool(int target_id, const command&)>& which, const char* why);
    // Why the command may not go out now, or null: a command that opens exposure and would place a new order stays
    // unsent once the operator switched off its source, its connector or its target, or while its target's account
    // protection has triggered, and so does a new leg naming no parent whose entry never left. Without a global
    // state only the source's switch and the protection are asked.
    const char* switched_off(const command& c) const;
    // Files the item at the end of its queue; `source_name` names the source in the trail's line.
    void enqueue(tqueue& queue, std::unique_ptr<item> it, const std::shared_ptr<const std::string>& source_name);
    // Files the items at the end of the queue, in their order, under one take of its lock (they are moved out), and
    // adds their trail lines to `lines` when given: the caller writes the group.
    static void enqueue_all(tqueue& queue, std::span<std::unique_ptr<item>> items, queued_lines* lines);
    // A command done: the row recorded for it and not placed under leaves orders.db again.
    static void withdraw_unused(item& it);
    // `n` items to fill, not yet blank (item::refill makes one the command's): those given back first. Items are
    // made on the routing thread and done with on a send thread; freed there, their memory never came back to the
    // routing thread's allocator, so each new one was carved from fresh heap (a page fault every few commands of the
    // copy path). Their memory is asked for all at once here: a send thread used it last, and read one after the
    // other as the commands are filled, each of an item's lines waited for its own trip to the other processor.
    void take_items(size_t n, std::vector<std::unique_ptr<item>>& out);
    // A done item (its row withdrawn) for take_item; its gate is let go at once, as if the item were freed.
    void give_back(std::unique_ptr<item> it);

    routed_source* source_;
    std::shared_ptr<owner> owner_;
    mutable std::mutex mtx_;
    std::map<int, std::shared_ptr<tqueue>> queues_;
    // The source's name as the trail lines of the last event named it (under mtx_).
    std::shared_ptr<const std::string> source_name_;
    std::mutex spare_mtx_;
    std::vector<std::unique_ptr<item>> spare_;
};

}  // namespace routing
