#pragma once
// The subscriptions component's shared record and its mail jobs (internal to src/clients).
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace core::subscriptions {

struct job {
    std::string file;       // the request file the job belongs to; empty for other jobs
    uint64_t key_id = 0;    // the key whose token the mail carries; 0 for cancellation and test mails
    uint64_t replaces = 0;  // an issue's key to delete once the mail went out
    std::string to;
    std::string subject;
    std::string body;
    std::string order_id;
    std::string purpose;  // "subscribe", "cancel", "issue" or "test"
    bool sent = false;    // set by the worker
    std::string error;    // set by the worker when the mail did not go out
};

struct state {
    std::set<std::string> in_flight;  // request files whose token mail is on its way
    int64_t next_scan_ms = 0;         // steady clock
    bool first_pass = true;

    std::mutex lock;  // guards queue, done, worker and running; never held while a mail is sent
    std::condition_variable wake;
    std::deque<job> queue;
    std::deque<job> done;
    std::thread worker;
    bool running = false;
};

// The one record of the process, made on first use and kept.
state& S();

// Queues a job for the worker, starting it when it does not run.
void hand_over(job j);

// The finished jobs, oldest first, taken off `done`.
std::deque<job> take_done();

// Reports the outcome of an "issue" or "test" job to the operator (and books an issue's keys).
void report_outcome(const job& j);

}  // namespace core::subscriptions
