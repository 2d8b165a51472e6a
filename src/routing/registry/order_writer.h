#pragma once
// The statement queue of orders.db and the thread that writes it: callers never wait for the disk, except for a row
// that must be on disk before the caller goes on (write_now). Everything queued is written in order, one
// transaction per batch of at most `batch_limit` changes, with every value bound.
//
// What cannot be written is never dropped in silence:
// - the database refuses every write (read only, disk full, locked, gone): the changes are kept in order and
//   retried at a steady pace, with one line per outage; beyond the backlog limit the oldest are given up with a
//   line that counts them;
// - one statement fails while the others can be written: that change alone is dropped, with a line naming its uid
//   or execution id;
// - at stop, whatever the database still refuses after one last attempt is counted in a loss line.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "src/core/reusing_fifo.h"
#include "src/routing/registry/batch_write.h"
#include "src/routing/registry/order_row.h"

namespace qv_sqlite {
class db;
class sql_statement;
}  // namespace qv_sqlite

namespace routing {

// The statement that writes an order row with every column bound: with `update_existing` a row of that uid already
// there takes the row's state (what identifies the copy stays as first written), else it is kept as it is.
bound_statement row_statement(const order_row& r, bool update_existing);
// The statement that removes the row of a uid.
bound_statement erase_statement(int64_t uid);
// The statement that moves every row of a target to another target id.
bound_statement retire_statement(int32_t target_id, int32_t retired_id);

class order_writer {
public:
    struct fill_write {
        std::string exec_id;
        int64_t uid = 0;
        double shares = 0;
        double price = 0;
        int64_t ms = 0;
        // A correction: the row of this older version of the execution becomes the fill's.
        std::string replaces;
    };
    // The row of a placement the target refused: it goes again.
    struct erase_write {
        int64_t uid = 0;
    };
    // The rows of a deleted target: they go to its retired id. `written`, when given, is told once the move is
    // committed (true), or dropped or lost (false); while orders.db refuses writes it is kept and not told.
    struct retire_write {
        int32_t target_id = 0;
        int32_t retired_id = 0;
        std::shared_ptr<std::promise<bool>> written;
    };
    // Rows queued together by push(std::vector<order_row>&): one element of the queue for all of them, taken apart
    // by the writer thread. Counted as that many changes.
    struct placements {
        std::vector<order_row> rows;
    };
    // The same as the frame the placing journal wrote for them (placing_journal::frame_rows reads them back on the
    // writer thread): `rows` is how many it holds.
    struct framed_placements {
        std::string frame;
        size_t rows = 0;
    };
    using item = std::variant<order_row, fill_write, erase_write, retire_write, placements, framed_placements>;

    struct settings {
        int retry_ms = 1000;
        size_t backlog_limit = 200000;
        // Bounds how long write_now waits behind a batch being written.
        size_t batch_limit = 64;
        // How long changes gather after the first of them before the writer writes them (flush and stop end the
        // wait): the commit then runs after an event's orders have left, not on a core their sends need, and at
        // a high event rate one commit covers several events. Nothing that must be on disk before its order
        // leaves waits for it: such rows are in the placing journal, or written by write_now.
        int gather_ms = 5;
        // For this long after a batch the writer looks for changes every gather_ms on its own, so the bookings of a
        // busy copier cost their threads no wake of the writer (some 10 us each on a virtual machine); after that
        // it sleeps until woken, and an idle copier stays idle.
        int warm_ms = 1000;
    };

    // `reconnect` opens the connection again after an outage (and makes sure the schema is there); `idle` runs
    // about once a second on the writer thread while it has nothing to write.
    order_writer(qv_sqlite::db& db, settings s, std::function<bool()> reconnect, std::function<void()> idle);
    ~order_writer();
    order_writer(const order_writer&) = delete;
    order_writer& operator=(const order_writer&) = delete;

    void push(item it);
    // Queues the rows in order, with one wake of the writer for them all. The rows are moved from; their storage
    // stays the caller's.
    void push(std::span<order_row> rows);
    // The same, taking the vector's storage at once instead of moving row by row (a row of texts costs as much to
    // move as to copy): `rows` is left empty, with storage for as many rows (taken from the storage of rows written
    // before, when there is some).
    void push(std::vector<order_row>& rows);
    // Returns once the rows are committed, so that they survive a crash of the process from then on. Written on the
    // caller's thread in one transaction, before anything queued (after the batch the writer is writing, if any),
    // together with the rows other callers wait for meanwhile. While the database refuses writes, or when this
    // write fails, the rows are queued like any other change and false is answered.
    bool write_now(std::span<const order_row> rows);
    // Queues the `rows` rows of a placing journal's frame (its bytes, as placing_journal::append copied them), with
    // one wake of the writer: the caller hands over the bytes, not a copy of each row. `frame` is left empty, with
    // storage for as many bytes (taken from frames written before, when there are some).
    void push_frame(std::string& frame, size_t rows);
    // Runs on the writer thread after a batch that left the queue empty (set before start).
    void set_drained(std::function<void()> drained);
    // Whether every change given so far is written: nothing queued, being written or kept through an outage, and
    // none given up for the backlog limit.
    bool settled();
    void start();
    // Writes everything queued, makes one last attempt when the database refuses, then ends the thread.
    void stop();
    // Waits until the queue is empty and no batch is being written, at most 2000 times 1 ms; what gathers is written
    // at once.
    void flush();

private:
    // Rows whose caller waits in write_now until they are committed.
    struct urgent {
        std::span<const order_row> rows;
        bool done = false;
        bool written = false;
    };
    struct outcome {
        std::vector<item> kept;  // refused by an outage, in order
        int code = 0;
        std::string error;
    };
    void loop();
    // Only the writer thread opens the connection again after an outage.
    outcome write(std::vector<item>& batch, bool may_reconnect);
    // After a write, queue lock held: ends or begins an outage and keeps what was refused.
    void settle(outcome& r, bool last_attempt);
    void put_back(std::vector<item>& kept);  // queue lock held
    // Takes the front of the queue into batch_ (placements row by row) and counts it out; queue lock held.
    void take_front();
    void trim_backlog();                     // queue lock held
    // Queues `item`, which took the storage of `taken`, as `changes` changes with one wake of the writer; `taken` is
    // given storage for `room` again (its capacity before it was taken; from `spares`, the storage of items written
    // before, when there is some).
    template <class Buffer, class Item>
    void push_reusing(Buffer& taken, size_t room, std::vector<Buffer>& spares, size_t changes, Item&& item);
    bool gave_up_ = false;                   // trim_backlog dropped changes since the start; queue lock held

    qv_sqlite::db& db_;
    const settings settings_;
    std::function<bool()> reconnect_;
    std::function<void()> idle_;
    std::function<void()> drained_;

    std::mutex m_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::condition_variable durable_;  // a group of urgent rows was written (or refused)
    std::vector<urgent*> urgent_;
    bool leading_ = false;  // a caller of write_now is writing a group
    // Both keep their storage: a queued change allocates nothing once the queue has held as many (a deque of these
    // large items allocated a block per change, on the booking thread).
    reusing_fifo<item> queue_;
    size_t queued_ = 0;  // the changes in queue_ (placements count their rows)
    // Emptied placements' storage, handed to the next push(std::vector<order_row>&): a few at most.
    std::vector<std::vector<order_row>> spare_rows_;
    // The same for push_frame.
    std::vector<std::string> spare_frames_;
    // The rows of a frame being taken apart by take_front (it keeps its storage).
    std::vector<order_row> framed_rows_;
    std::vector<item> batch_;  // the writer thread's batch being written
    size_t in_flight_ = 0;
    // The writer waits for changes to gather, or looks for them on its own while warm: a push needs no wake (each
    // would cost a switch to the writer).
    bool gathering_ = false;
    bool polling_ = false;
    int flushers_ = 0;  // callers in flush, which ends the gathering
    bool stop_ = false;
    write_outage outage_;
    std::thread thread_;
    statement_cache statements_;
};

}  // namespace routing
