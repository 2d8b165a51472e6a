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

// What tells a request file from another one the shop writes later under the same name.
struct file_identity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t written_ns = 0;
    bool operator==(const file_identity&) const = default;
};

struct job {
    std::string file;       // the request file the job belongs to; empty for other jobs
    file_identity file_id;  // that file as it was read
    uint64_t key_id = 0;    // the key whose token the mail carries; 0 for cancellation and test mails
    // That key's creation stamp: with order_id it tells the key from a later one given the same id.
    int64_t key_made_ms = 0;
    uint64_t replaces = 0;         // an issue's key to delete once the mail went out
    int64_t replaces_made_ms = 0;  // that key's creation stamp: tells it from a later key given its id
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
    // The keys whose token mail is on its way (request files and issues): never deleted before their job is
    // settled, or a customer would be mailed a dead token. Once for each job: a key deleted meanwhile may have handed
    // its id to a key whose mail is on its way too.
    std::multiset<uint64_t> keys_in_flight;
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

// The token mail of an issue or a request file in the customer's language (to, subject, body and order_id filled).
job token_mail(const std::string& name, const std::string& group, const std::string& order_id,
               const std::string& email, const std::string& language, const std::string& token);

// Whether the job's key still exists as it was made. Key ids are reused: a key deleted while its mail was on its way
// may have handed its id to another customer's key, which the job's outcome must leave alone. False is logged.
bool own_key(const job& j);

// Tells the operator: a message under the title (translated here) holding the HTML.
void notify_operator(const char* title, std::string html);

// Deletes the key that the new key `by` replaces (0: none). Empty when that key is gone; when its delete failed, so
// that its token still works, the error is logged and the answer is the paragraph that tells the operator so.
std::string delete_replaced(uint64_t key_id, uint64_t by);

// Reports the outcome of an "issue" or "test" job to the operator (and books an issue's keys). A mailed token takes
// the state its replaced key has when the outcome is settled: switched on or off like it, or deleted when the operator
// deleted that key while the mail was on its way.
void report_outcome(const job& j);

// Settles every job the worker finished, in the order finished (the first step of the poll).
void settle_finished();

// Moves a request file into the subfolder ("done" or "failed") and writes its result file beside it.
void file_away(const std::string& file, const char* subfolder, bool ok, const std::string& action,
               const std::string& order_id, uint64_t key_id, const std::string& message);

}  // namespace core::subscriptions
