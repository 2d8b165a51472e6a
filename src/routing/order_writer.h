#pragma once
// The statement queue of orders.db and the thread that writes it: callers never wait for the disk. Everything
// queued is written in order, one transaction per batch, with every value bound.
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
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "src/routing/order_row.h"

namespace qv_sqlite {
class db;
}

namespace routing {

class order_writer {
public:
    struct fill_write {
        std::string exec_id;
        int64_t uid = 0;
        double shares = 0;
        double price = 0;
        int64_t ms = 0;
    };
    using item = std::variant<order_row, fill_write>;

    struct settings {
        int retry_ms = 1000;
        size_t backlog_limit = 200000;
    };

    // `reconnect` opens the connection again after an outage (and makes sure the schema is there); `idle` runs
    // about once a second on the writer thread while it has nothing to write.
    order_writer(qv_sqlite::db& db, settings s, std::function<bool()> reconnect, std::function<void()> idle);
    ~order_writer();
    order_writer(const order_writer&) = delete;
    order_writer& operator=(const order_writer&) = delete;

    void push(item it);
    void start();
    // Writes everything queued, makes one last attempt when the database refuses, then ends the thread.
    void stop();
    // Waits until the queue is empty and no batch is being written, at most 2000 times 1 ms.
    void flush();

private:
    struct outcome {
        std::vector<item> kept;  // refused by an outage, in order
        int code = 0;
        std::string error;
    };
    void loop();
    outcome write(std::deque<item>& batch);
    outcome write_one_by_one(std::deque<item>& batch);
    void put_back(std::vector<item>& kept);  // queue lock held
    void trim_backlog();                     // queue lock held

    qv_sqlite::db& db_;
    const settings settings_;
    std::function<bool()> reconnect_;
    std::function<void()> idle_;

    std::mutex m_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<item> queue_;
    size_t in_flight_ = 0;
    bool stop_ = false;
    bool outage_ = false;
    std::chrono::steady_clock::time_point retry_at_{};
    std::thread thread_;
};

}  // namespace routing
