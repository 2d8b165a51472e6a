#include "src/core/evlog.h"
#include "src/core/evlog_batch.h"
#include "src/routing/run/executor.h"

#include <fmt/format.h>

#include <algorithm>

#include "LibIBKR/ib_copier_core/target_manager.h"
#include "src/core/target_log.h"
#include "src/core/thread_kept_vector.h"
#include "src/core/unmapped_symbols.h"
#include "src/core/zorbex_log.h"
#include "src/globals/zorb_globals.h"
#include "src/ibutcontract/contract_session.h"
#include "src/ibutcontract/zorb_contract_map.h"
#include "src/routing/links/openings_stop.h"
#include "src/routing/links/order_gate.h"
#include "src/routing/links/routed_source.h"
#include "src/routing/links/run_globals.h"
#include "src/routing/links/target_access.h"
#include "src/routing/loadtest/loadtest.h"
#include "src/routing/records/ignored.h"
#include "src/routing/registry/order_registry.h"
#include "src/routing/run/executor_queued.h"
#include "src/routing/run/send_service.h"
#include "src/routing/run/wire.h"

namespace routing {

namespace {

// Placement profiling is switched with the simulated targets; this build measures nothing under it.
std::atomic<bool> g_profile{false};

// The contract an IB command trades, when the store knows it; none for a MetaTrader command (it carries its symbol)
// and for a contract that left the store.
std::shared_ptr<zorb_contract> contract_of(const executor::item& it) {
    if (!it.cmd.symbol.empty() || it.conid <= 0 || it.conid > INT32_MAX) return nullptr;
    const auto map = contract_session::contract_map();
    return map ? map->uid_to_contract(static_cast<int32_t>(it.conid)) : nullptr;
}

// It opens or adds exposure: what the emergency stop takes out of the queues and the operator's switches hold back.
bool opening(const command& c) { return c.opens && c.kind != command_kind::cancel; }

}  // namespace

executor::executor(routed_source* source) : source_(source), owner_(std::make_shared<owner>()) { owner_->exec = this; }

executor::~executor() {
    {
        std::unique_lock<std::shared_mutex> g(owner_->lock);
        owner_->alive = false;
    }
    send_service::get().remove_owner(owner_);
    std::lock_guard<std::mutex> g(mtx_);
    for (auto& [target, q] : queues_) {
        std::lock_guard<std::mutex> qg(q->mtx);
        for (auto& it : q->items) withdraw_unused(*it);
    }
    queues_.clear();
}

void executor::withdraw_unused(item& it) {
    if (it.recorded.row.uid <= 0) return;
    it.recorded.written();  // the withdrawal must follow the row's record, not overtake it
    registry().withdraw_placing(it.recorded.row.uid);
    it.recorded.row.uid = 0;
}

namespace {

// `r` as order_row{} makes it, its texts emptied in place so that they keep their storage (assigning a blank row
// copied nine texts a command), but for the texts booked_terms sets, which it is given next: those are left as they
// are, for booked_terms to keep where they hold its text already. A member added to order_row changes its size and
// stops the build here until it is made blank below as well.
void blank_but_booked_texts(order_row& r) {
    static_assert(sizeof(order_row) == 440, "a member was added to order_row: make it blank here too");
    static const order_row blank;
    r.uid = blank.uid;
    r.target_id = blank.target_id;
    r.src_type = blank.src_type;
    r.source_id = blank.source_id;
    r.ticket = blank.ticket;
    r.prev_ticket = blank.prev_ticket;
    r.posid = blank.posid;
    r.parent_uid = blank.parent_uid;
    r.perm_id = blank.perm_id;
    r.order_id = blank.order_id;
    r.conid = blank.conid;
    r.source_size = blank.source_size;
    r.osize = blank.osize;
    r.lmt = blank.lmt;
    r.aux = blank.aux;
    r.account.clear();
    r.fa_group.clear();
    r.allocation_known = blank.allocation_known;
    r.filled = blank.filled;
    r.avg_price = blank.avg_price;
    r.status.clear();
    r.created_ms = blank.created_ms;
    r.updated_ms = blank.updated_ms;
}

}  // namespace

void executor::item::refill(command&& c, const zorbex_route& route, const qv_mfc_str& sym, int64_t id) {
    cmd = std::move(c);
    alloc.type = route.alloc_type;
    copy_text(alloc.name.str(), route.alloc_name.str());
    copy_text(alloc.method.str(), route.alloc_method.str());
    alloc.pct = route.alloc_pct;
    copy_text(symbol.str(), sym.str());
    conid = id;
    close_deadline_ms = 0;
    close_gave_up = false;
    blank_but_booked_texts(recorded.row);
    booked_terms(cmd, symbol, recorded.row);
    recorded.gate.reset();
    sample = {};
}

void executor::take_items(size_t n, std::vector<std::unique_ptr<item>>& out) {
    {
        std::lock_guard<std::mutex> g(spare_mtx_);
        while (out.size() < n && !spare_.empty()) {
            out.push_back(std::move(spare_.back()));
            spare_.pop_back();
        }
    }
    for (const auto& it : out) {
        const char* p = reinterpret_cast<const char*>(it.get());
        for (size_t at = 0; at < sizeof(item); at += 64) __builtin_prefetch(p + at, 1);
    }
    while (out.size() < n) out.push_back(std::make_unique<item>());
}

void executor::give_back(std::unique_ptr<item> it) {
    // More than a burst's worth is not kept: the rest is freed.
    constexpr size_t k_kept = 1024;
    it->recorded.gate.reset();
    std::lock_guard<std::mutex> g(spare_mtx_);
    if (spare_.size() < k_kept) spare_.push_back(std::move(it));
}

void executor::enqueue(tqueue& queue, std::unique_ptr<item> it, const std::shared_ptr<const std::string>& source_name) {
    const command& c = it->cmd;
    const int target = c.key.target;
    const uint64_t ticket = c.key.id.ticket, posid = c.posid;
    const ticket_id id = c.key.id;
    size_t depth = 0;
    {
        std::lock_guard<std::mutex> g(queue.mtx);
        queue.items.push_back(std::move(it));
        depth = queue.items.size();
    }
    // A line per command: made in its place in the trail's batch from these values, no closure and no heap block.
    struct queued {
        uint64_t ticket;
        order_role role;
        uint32_t depth;
    };
    evlog::emit_later(evlog::CMD_Q, source_name, evlog::ids{target, ticket, posid}, "submit",
                      queued{ticket, id.role, static_cast<uint32_t>(depth)}, [](const queued& q, std::string& out) {
                          queued_lines::format(q.ticket, q.role, q.depth, out);
                      });
}

void executor::enqueue_all(tqueue& queue, std::span<std::unique_ptr<item>> items, queued_lines* lines) {
    std::lock_guard<std::mutex> g(queue.mtx);
    for (std::unique_ptr<item>& it : items) {
        // Read before it is queued: once it is, a send thread may take it.
        const command& c = it->cmd;
        queued_lines::line l{c.key.target, c.key.id.ticket, c.posid, c.key.id.role, 0};
        queue.items.push_back(std::move(it));
        l.depth = static_cast<uint32_t>(queue.items.size());
        if (lines) lines->add(l);
    }
}

void executor::submit(std::vector<command>&& commands, const std::vector<zorbex_route>& routes,
                      const qv_mfc_str& symbol, int64_t conid) {
    if (!source_) return;
    // The routing thread's lists keep their storage from one event to the next: allocated anew, they often land on
    // memory never touched before and cost page faults on the copy path.
    struct waiting {
        tqueue* queue = nullptr;
        std::unique_ptr<item> it;
        // When it was queued, for its load-test sample (recorded with the others of the event before they leave).
        int64_t queued_us = 0;
    };
    thread_kept_vector<waiting> kept_later;
    thread_kept_vector<int, struct targets_later_list> kept_targets_later;
    thread_kept_vector<int, struct now_list> kept_now;
    // Each target of the event once, with its route (the last one naming it) and its queue; target_ids holds their
    // ids in the same order (what the gate is asked of). Looked up by target for every command, from where the last
    // command's target stood: an event's commands come target after target, so the look-up mostly finds it there
    // or one further.
    struct event_target {
        int id = 0;
        const zorbex_route* route = nullptr;
        // A queue, once made, lives as long as the executor: the pointer holds for the event. None while the
        // target has none yet: it gets it when a command is filed there.
        tqueue* queue = nullptr;
        // Among the targets whose commands wait for the event's record.
        bool waits = false;
    };
    thread_kept_vector<event_target> kept_targets;
    thread_kept_vector<int, struct event_target_ids> kept_target_ids;
    std::vector<event_target>& targets = *kept_targets;
    std::vector<int>& target_ids = *kept_target_ids;
    for (const auto& r : routes) {
        const auto known = std::find(target_ids.begin(), target_ids.end(), r.target_id);
        if (known != target_ids.end()) {
            targets[static_cast<size_t>(known - target_ids.begin())].route = &r;
            continue;
        }
        target_ids.push_back(r.target_id);
        targets.push_back(event_target{r.target_id, &r});
    }
    size_t last_target = 0;
    const auto target_of = [&targets, &target_ids, &last_target](int target) -> event_target* {
        const size_t n = target_ids.size();
        for (size_t k = 0, i = last_target; k < n; ++k, i = i + 1 < n ? i + 1 : 0)
            if (target_ids[i] == target) {
                last_target = i;
                return &targets[i];
            }
        return nullptr;
    };
    // Named once for the event's trail lines, which share the text: a copy per line was an allocation on this
    // thread freed on the log thread. The text is kept from one event to the next while the source's name stays
    // (made anew per event, it was such an allocation too); asked of the source outside the lock, which takes the
    // source's own.
    const qv_mfc_str name = source_->log_name();
    std::shared_ptr<const std::string> source_name;
    // The queues of the event's targets, looked up under one take of the lock for them all (a take and a look-up
    // per command cost more than the rest of its filing).
    {
        std::lock_guard<std::mutex> g(mtx_);
        for (size_t i = 0; i < target_ids.size(); ++i) {
            const auto q = queues_.find(target_ids[i]);
            if (q != queues_.end()) targets[i].queue = q->second.get();
        }
        if (!source_name_ || *source_name_ != name.str())
            source_name_ = std::make_shared<const std::string>(name.str());
        source_name = source_name_;
    }
    const auto queue_for = [this](event_target& t) -> tqueue& {
        if (!t.queue) t.queue = queue_of(t.id).get();
        return *t.queue;
    };
    const auto log = source_->logger();
    const bool signal = source_->source_kind() == routed_source::signal_api;
    zorbex::target_manager* tm = target_manager();
    const placing_source placing = placing_source_of();
    // Whether each target can trade now, asked once for all the targets of the event when a command first needs
    // an answer: the answer comes from the targets' connections (their locks and states, which their own threads
    // keep writing), and asked of one target after the other, each question took those locks anew. The answers
    // hold for the event; a target that stops trading meanwhile holds its queue when the send comes to it.
    thread_kept_vector<uint8_t, struct gate_answers> kept_gate_answers;
    std::vector<uint8_t>& gate_answers = *kept_gate_answers;
    const auto can_place = [&gate_answers, &target_ids, &targets](const event_target& t) {
        if (gate_answers.empty()) {
            gate_answers.resize(target_ids.size());
            order_gate_view().can_place_orders(target_ids, gate_answers);
        }
        return gate_answers[static_cast<size_t>(&t - targets.data())] != 0;
    };
    // The contract of each contract id the event trades, with its id and tick, asked of the store and of the
    // contract once per event: each question takes a lock and a look-up, and an event's commands mostly trade one
    // contract. The answers hold for the event: a contract that leaves the store meanwhile is one the command's send
    // finds gone.
    struct event_contract {
        int64_t conid;
        std::shared_ptr<zorb_contract> contract;
        traded_contract traded;
    };
    thread_kept_vector<event_contract> kept_contracts;
    std::vector<event_contract>& contracts = *kept_contracts;
    static const event_contract no_contract{0, nullptr, {}};
    // Valid until the next call.
    const auto contract_for = [&contracts](const item& it) -> const event_contract& {
        if (!it.cmd.symbol.empty()) return no_contract;  // a MetaTrader command carries its symbol
        for (const event_contract& k : contracts)
            if (k.conid == it.conid) return k;
        auto contract = contract_of(it);
        const traded_contract traded = traded_of(contract.get());
        return contracts.emplace_back(event_contract{it.conid, std::move(contract), traded});
    };
    loadtest_batch_begin();
    int refused = 0, dropped = 0, queued = 0;
    // A target's commands from its first new placement on wait until the rows of the event's placements are
    // recorded (one commit for them all); the commands before that go to the send thread at once.
    std::vector<waiting>& later = *kept_later;
    later.reserve(commands.size());
    std::vector<int>& targets_later = *kept_targets_later;  // each target once, in the order of their first placement
    std::vector<int>& now = *kept_now;
    std::vector<order_key> refused_openings;
    const auto changes_working = [this](const command& c) {
        order_row live;
        return opening(c) && working_under_key(c, live);
    };
    const auto leg_of_refused = [&refused_openings](const command& c) {
        return protective(c.key.id.role) &&
               std::find(refused_openings.begin(), refused_openings.end(),
                         order_key{c.key.target, {c.key.id.ticket, order_role::entry}}) != refused_openings.end();
    };
    thread_kept_vector<std::unique_ptr<item>, struct item_list> kept_items;
    std::vector<std::unique_ptr<item>>& items = *kept_items;
    take_items(commands.size(), items);
    size_t next_item = 0;
    for (command& given : commands) {
        if (given.key.target <= 0 || given.key.id.ticket == 0) {
            ++refused;
            zorbex_log::printa(log, 1, "submit", false,
                               "[EXEC] refused a command without a connection (%s) - there is no fallback target",
                               given.why);
            continue;
        }
        event_target* const target = target_of(given.key.target);
        if (!target) {
            ++dropped;
            zorbex_log::printa(log, 1, "submit", false, "[EXEC] command for target %s has no route (%s) - dropped",
                               target_tag(given.key.target), given.why);
            continue;
        }
        // Signals are not held for a target that cannot trade now: an opening is refused (the source does not get
        // the position there later), and the legs of an entry refused with it. A close, a cancel or a change waits
        // in the queue as any source's does: the client was told it went, and the copy must not stay open. A
        // change of an order working under the command's key (a resting copy moved) opens nothing new there: it
        // waits too, else the copy kept working at the terms the client had changed.
        if (signal && (opening(given) || leg_of_refused(given)) && !can_place(*target) && !changes_working(given)) {
            if (opening(given)) refused_openings.push_back(given.key);
            ++dropped;
            if (evlog::enabled())
                evlog::emit(evlog::DROP,
                            evlog::ctx{{}, given.key.target, given.key.id.ticket, given.posid, 0, 0, source_name},
                            "submit",
                            fmt::format("refused why=target_not_connected {} ({}) - signals are not held for a target",
                                        role_word(given.key.id.role), given.why));
            continue;
        }
        waiting& slot = later.emplace_back();
        slot.it = std::move(items[next_item++]);
        // Filled here, not blanked where it was given back: the connector's texts go into the storage the item
        // kept, so that they allocate nothing and free nothing another thread allocated. The command's texts move
        // in (copied, they were a third of its filing); the item's old ones are let go on this thread, which made
        // them. From here on the command is the item's.
        item& it = *slot.it;
        const int64_t given_conid = given.conid;
        it.refill(std::move(given), *target->route, symbol, given_conid != 0 ? given_conid : conid);
        const command& c = it.cmd;

        // Built in the item (its booked terms): the row the registry reserves is completed there into the
        // placement's row.
        order_row& row = it.recorded.row;
        const bool working = registry().reserve(row);
        const bool places_new = c.kind != command_kind::cancel && c.qty > 0 && !working;
        slot.queued_us = loadtest_now_us();
        ++queued;

        // A target that cannot trade now holds its queue: its row is recorded by the send, when it goes.
        if (tm && places_new && can_place(*target)) {
            const event_contract& traded = contract_for(it);
            const zorb_contract* const contract = traded.contract.get();
            if (contract || !it.cmd.symbol.empty()) {
                int64_t parent_uid = 0;
                if (c.has_parent) {
                    const auto ticket = static_cast<int64_t>(c.parent.ticket);
                    // A recorded row is its command's (its target, ticket and role are the command's key's).
                    for (const waiting& w : later)
                        if (w.it->recorded.row.uid > 0 && w.it->cmd.key.target == c.key.target &&
                            w.it->cmd.key.id.ticket == c.parent.ticket && w.it->cmd.key.id.role == order_role::entry)
                            parent_uid = w.it->recorded.row.uid;
                    if (parent_uid == 0) parent_uid = registry().parent_uid_of(c.key.target, ticket);
                }
                if (contract) placed_with(c, it.alloc, nullptr, traded.traded.uidc);
                as_placement(it, traded.traded, placing, parent_uid, row);
                row.uid = tm->take_uid();
                if (row.uid <= 0) row = order_row{};
            }
        }
        if (it.recorded.row.uid > 0 || target->waits) {
            if (!target->waits) targets_later.push_back(c.key.target);
            target->waits = true;
            slot.queue = &queue_for(*target);
            continue;
        }
        const loadtest_queued sample{c.key.target, slot.queued_us};
        loadtest_submit({&sample, 1}, {&it.sample, 1});
        enqueue(queue_for(*target), std::move(slot.it), source_name);
        later.pop_back();
        now.push_back(c.key.target);
    }
    // Each send thread is woken once for all it got (a wake per command costs the routing thread more than it gains).
    // The trail lines of the event so far are handed on before a send thread can write those of its orders.
    if (!now.empty()) {
        evlog::flush_held();
        send_service::get().wake(now);
    }
    if (!later.empty()) {
        // No order leaves (nor is a row withdrawn) before its row is written: the gate opens as soon as the rows
        // are crash-proof, before the registry wakes its writer to fold them into orders.db. The send threads are
        // woken after that, so that they find it open. Woken before it, to hide their wake behind the record, they
        // mostly did not hide it: the scheduler often runs a woken thread at once on the waker's processor, and the
        // send thread ran up to the closed gate while the routing thread waited, then had to be woken a second time.
        // A thread that still meets the closed gate (its timed pass, or a wake for commands sent at once) waits there.
        const auto gate = std::make_shared<placing_gate>();
        // Opened once the rows are recorded, and on every way out, so that no send thread waits for ever.
        struct opener {
            placing_gate& gate;
            bool done = false;
            void open(bool on_disk) {
                if (done) return;
                done = true;
                gate.open(on_disk);
            }
            ~opener() {
                open(false);
                gate.trail_handed();
            }
        } open_gate{*gate};
        // The recorded rows, read in their items by the record: an item lives at least until the gate opens, and
        // nothing changes its row before that (a send thread that takes it waits at the gate first, and so does
        // the withdrawal of a command dropped from its queue).
        thread_kept_vector<const order_row*, struct recorded_rows> kept_rows;
        std::vector<const order_row*>& rows = *kept_rows;
        // Their load-test samples, in one take of the store's lock rather than one a command.
        thread_kept_vector<loadtest_queued> kept_queued;
        thread_kept_vector<loadtest_mark> kept_marks;
        std::vector<loadtest_queued>& samples = *kept_queued;
        std::vector<loadtest_mark>& marks = *kept_marks;
        for (const waiting& w : later) samples.push_back({w.it->cmd.key.target, w.queued_us});
        marks.resize(samples.size());
        loadtest_submit(samples, marks);
        for (size_t i = 0; i < later.size(); ++i) later[i].it->sample = marks[i];
        // A target's commands follow one another: each run of them is queued under one take of its queue's lock.
        const auto lines = evlog::enabled() ? std::make_shared<queued_lines>(later.size()) : nullptr;
        thread_kept_vector<std::unique_ptr<item>, struct queue_run> kept_run;
        std::vector<std::unique_ptr<item>>& run = *kept_run;
        tqueue* run_queue = nullptr;
        for (waiting& w : later) {
            if (w.it->recorded.row.uid > 0) {
                rows.push_back(&w.it->recorded.row);
                w.it->recorded.gate = gate;
            }
            if (w.queue != run_queue && !run.empty()) {
                enqueue_all(*run_queue, run, lines.get());
                run.clear();
            }
            run_queue = w.queue;
            run.push_back(std::move(w.it));
        }
        if (!run.empty()) enqueue_all(*run_queue, run, lines.get());
        if (lines) evlog::emit_group(evlog::CMD_Q, evlog::ctx{{}, 0, 0, 0, 0, 0, source_name}, "submit", lines);
        // The event's trail lines go to the gate, and the first send to write its own lines writes them first, so
        // the trail keeps its order. Handed to the log thread here, its wake held up the opening (some 50 us on
        // the first copy) or, after the opening, this thread (some 15 us an event); handed to the gate after the
        // opening, a send often had to wait for them.
        gate->trail_handed(evlog::relay_held());
        const int64_t started = loadtest_now_us(), started_cpu = loadtest_thread_cpu_us();
        registry().record_placing(std::span<const order_row* const>(rows),
                                  [&open_gate](bool on_disk) { open_gate.open(on_disk); });
        loadtest_stage(stage::record, loadtest_now_us() - started);
        loadtest_stage(stage::record_cpu, loadtest_thread_cpu_us() - started_cpu);
        send_service::get().wake(targets_later);
    }
    for (size_t i = next_item; i < items.size(); ++i) give_back(std::move(items[i]));
    loadtest_submit_note(static_cast<int>(commands.size()), refused, dropped, queued);
}

int executor::drop_queued(const std::function<bool(int target_id, const command&)>& which, const char* why) {
    struct dropped {
        int target;
        std::unique_ptr<item> it;
        bool leg;  // goes with its parent
    };
    std::vector<dropped> gone;
    {
        std::lock_guard<std::mutex> g(mtx_);
        for (auto& [target, q] : queues_) {
            std::lock_guard<std::mutex> qg(q->mtx);
            std::vector<std::unique_ptr<item>> kept;
            // The entries dropped here that were never placed: a leg queued for one would go out alone and open a
            // position, the one to be attached to it and the one that protects its position without a parent (an
            // IB target's legs over the source's book) alike. A leg is queued after its entry.
            std::vector<ticket_id> unplaced;
            const auto protects_unplaced = [&unplaced](const command& c) {
                if (c.kind == command_kind::cancel) return false;
                if (c.has_parent) return std::find(unplaced.begin(), unplaced.end(), c.parent) != unplaced.end();
                return protective(c.key.id.role) &&
                       std::find(unplaced.begin(), unplaced.end(), ticket_id{c.key.id.ticket, order_role::entry}) !=
                           unplaced.end();
            };
            for (auto& it : q->items) {
                const command& c = it->cmd;
                if (which(target, c)) {
                    if (opening(c) &&
                        registry().parent_uid_of(target, static_cast<int64_t>(c.key.id.ticket)) <= 0)
                        unplaced.push_back(c.key.id);
                    gone.push_back({target, std::move(it), false});
                } else if (protects_unplaced(c)) {
                    gone.push_back({target, std::move(it), true});
                } else {
                    kept.push_back(std::move(it));
                }
            }
            q->items.clear();
            for (auto& it : kept) q->items.push_back(std::move(it));
        }
    }
    // Withdrawn outside the locks: a withdrawal waits for its event's record.
    const auto log = source_ ? source_->logger() : nullptr;
    for (auto& d : gone) {
        zorbex_log::printa(log, 1, "drop_queued", false, "[EXEC] %s target=%s held in the queue - DROPPED %s%s",
                           d.it->cmd.key.id.str(), target_tag(d.target), why, d.leg ? " with its parent order" : "");
        withdraw_unused(*d.it);
    }
    return static_cast<int>(gone.size());
}

int executor::drop_queued_openings() {
    return drop_queued([](int, const command& c) { return opening(c); }, "by the emergency stop");
}

int executor::drop_queued_of(int target_id) {
    return drop_queued([target_id](int target, const command&) { return target == target_id; },
                       "since its target was deleted");
}

std::shared_ptr<executor::tqueue> executor::queue_of(int target_id) {
    std::shared_ptr<tqueue> q;
    {
        std::lock_guard<std::mutex> g(mtx_);
        auto& slot = queues_[target_id];
        if (slot) return slot;
        slot = std::make_shared<tqueue>();
        q = slot;
    }
    send_service::get().add_lane(target_id, owner_, q);
    return q;
}

void executor::size_pool() {
    if (!source_) return;
    const int wanted = routing_send_threads(*source_);
    zorbex::target_manager* tm = target_manager();
    const int targets = tm ? static_cast<int>(tm->target_count()) : 0;
    send_service::get().ensure(wanted, targets);
}

int executor::drain() {
    if (!source_) return 0;
    size_pool();
    std::vector<int> waiting;
    {
        std::lock_guard<std::mutex> g(mtx_);
        for (const auto& [target, q] : queues_) {
            std::lock_guard<std::mutex> qg(q->mtx);
            if (!q->items.empty()) waiting.push_back(target);
        }
    }
    send_service::get().wake(waiting);
    return 0;
}

int executor::service(int target_id, const std::shared_ptr<tqueue>& queue, bool helping, bool* left) {
    std::unique_lock<std::mutex> lk(queue->mtx);
    if (queue->servicing) return 0;
    if (queue->items.empty()) {
        queue->held = false;
        return 0;
    }
    const auto log = source_ ? source_->logger() : nullptr;
    if (!target_can_place_orders(target_id)) {
        if (!queue->held) {
            queue->held = true;
            zorbex_log::printa(log, 3, "service", false,
                               "[EXEC] target %s cannot trade - %d command(s) held in ITS queue; the other targets "
                               "are unaffected",
                               target_tag(target_id), static_cast<int>(queue->items.size()));
        }
        return 0;
    }
    if (queue->held) {
        queue->held = false;
        zorbex_log::printa(log, 3, "service", false, "[EXEC] target %s can trade again - sending %d held command(s)",
                           target_tag(target_id), static_cast<int>(queue->items.size()));
    }
    queue->servicing = true;
    // Let go on every way out, an exception too, so the queue is never left to nobody.
    struct claim {
        tqueue& queue;
        std::unique_lock<std::mutex>& lk;
        ~claim() {
            if (!lk.owns_lock()) lk.lock();
            queue.servicing = false;
        }
    } const held_here{*queue, lk};
    lk.unlock();
    int ran = 0;
    for (;;) {
        lk.lock();
        if (queue->items.empty()) break;
        std::unique_ptr<item> it = std::move(queue->items.front());
        queue->items.pop_front();
        lk.unlock();
        // The routing thread does not wait: a wait would hold up the next event.
        if (run_one(*it, *queue, !helping)) {
            withdraw_unused(*it);
            give_back(std::move(it));
            ++ran;
            continue;
        }
        lk.lock();
        queue->items.push_front(std::move(it));
        if (left) *left = true;
        break;
    }
    return ran;
}

int executor::help_send(const std::function<bool()>& stop) {
    if (!source_) return 0;
    thread_kept_vector<std::pair<int, std::shared_ptr<tqueue>>, struct help_list> kept_queues;
    thread_kept_vector<int, struct help_left_list> kept_left;
    auto& queues = *kept_queues;
    auto& left = *kept_left;
    {
        std::lock_guard<std::mutex> g(mtx_);
        for (auto q = queues_.rbegin(); q != queues_.rend(); ++q) queues.emplace_back(q->first, q->second);
    }
    int ran = 0;
    for (const auto& [target, queue] : queues) {
        if (stop && stop()) break;
        bool remains = false;
        ran += service(target, queue, true, &remains);
        if (remains) left.push_back(target);
    }
    if (!left.empty()) send_service::get().wake(left);
    return ran;
}

bool executor::run_one(item& it, tqueue& queue, bool may_wait) {
    if (!source_ || it.cmd.key.target <= 0) return true;
    // A cancel needs only the uid of the booked order: it is sent even when the contract left the store, so that
    // the order does not keep working at the broker.
    if (it.cmd.kind == command_kind::cancel) return run_cancel(it, queue);
    if (const char* off = switched_off(it.cmd)) {
        // Done unsent: its recorded row is withdrawn, and a leg to be attached to it finds no parent placed.
        it.recorded.after_event_trail();
        zorbex_log::printa(source_->logger(), 1, "run_one", false, "[EXEC] %s target=%s: %s - DROPPED, not sent (%s)",
                           it.cmd.key.id.str(), target_tag(it.cmd.key.target), off, it.cmd.why);
        return true;
    }
    if (it.cmd.execution_total > 0 && !size_execution(it)) return true;
    if (!it.cmd.symbol.empty()) {
        if (it.cmd.close_lookup) return run_close(it, nullptr, queue, may_wait);
        return send_direct(it, nullptr);
    }
    if (const auto contract = contract_of(it)) {
        if (it.cmd.close_lookup) return run_close(it, contract, queue, may_wait);
        return send_direct(it, contract);
    }
    const auto log = source_->logger();
    zorbex_log::printa(log, 1, "run_one", false, "[EXEC] %s: symbol %s is not mapped any more - command dropped",
                       it.cmd.key.id.str(), it.symbol);
    if (it.conid > 0)
        zorbex_log::printa(log, 1, "run_one", false,
                           "[EXEC] ... and conId %lld is not in the contract store either - this source trades an "
                           "instrument this copier does not know yet",
                           static_cast<long long>(it.conid));
    const std::string name = source_->display_name();
    if (ignore_note(source_->mtinstance_hash_signed(), name.c_str(), static_cast<long long>(it.cmd.key.id.ticket),
                    it.symbol.c_str(), it.conid > 0 ? contract_unknown : symbol_unmapped, it.cmd.key.target, nullptr))
        unmapped_symbol_note(it.symbol.str());
    return true;
}

const char* executor::switched_off(const command& c) const {
    // A leg that names no parent (an IB target's legs over the source's book) opens a position of its own when its
    // entry never left: it stays behind with that entry.
    const bool lone_leg = !c.has_parent && c.kind != command_kind::cancel && protective(c.key.id.role);
    if (!opening(c) && !lone_leg) return nullptr;
    const char* off = nullptr;
    if (!source_->active()) {
        off = "its source is switched off";
    } else if (const zorb_globals* g = run_globals()) {
        if (!g->is_routed(source_->mtinstance_hash_signed(), c.key.target)) {
            off = "its connector is switched off";
        } else {
            const auto target = g->target(c.key.target);
            if (!target || !target->enabled) off = "its target is switched off";
        }
    }
    // The stop flattened the target's account: a copy of the next entry would open it again.
    if (!off && target_openings_stopped(c.key.target)) off = "its target's account protection has triggered";
    if (!off) return nullptr;
    // A change of an order working under the command's key opens nothing new.
    order_row live;
    if (working_under_key(c, live)) return nullptr;
    return !lone_leg || registry().parent_uid_of(c.key.target, static_cast<int64_t>(c.key.id.ticket)) <= 0 ? off
                                                                                                             : nullptr;
}

int executor::pending() const {
    std::lock_guard<std::mutex> g(mtx_);
    int n = 0;
    for (const auto& [target, q] : queues_) {
        std::lock_guard<std::mutex> qg(q->mtx);
        n += static_cast<int>(q->items.size());
    }
    return n;
}

void executor::profile_enable(bool on) { g_profile.store(on); }

int executor::pool_threads_running() { return send_service::threads_running(); }

}  // namespace routing
