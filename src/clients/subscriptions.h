#pragma once
// The subscriptions component: customers' access tokens made and mailed. Mails never go out on the core thread:
// each becomes a job for one mail worker thread, which sends them one at a time; the poll on the core thread
// settles the finished jobs and tells the operator how they went.
#include <cstdint>
#include <string>

namespace core::subscriptions {

// What an access token is issued for.
struct customer {
    std::string name;
    std::string email;     // may be empty when the token is not mailed
    std::string language;  // a language code as the caller has it
    std::string order_id;  // the shop's order number; may be empty
    int32_t group = 0;     // the Client Mode group's target id
    bool mail = true;      // mail the token instead of returning it
    uint64_t replaces = 0; // a key the new one replaces; 0 for none
};

// On the core thread. Makes an access key in the group after the checks (translated refusals in error, nothing
// made). Mailed: the token goes to the mail worker and the answer is empty with an empty error; the replaced key
// stays until the mail went out. Not mailed: the replaced key is deleted and the token returned. A replaced key whose
// delete fails keeps working, and the operator is told so. The new key of a replaced key that is switched off is
// switched off too; a mailed one takes the replaced key's state again when its mail went out: switched like it, or
// deleted when the replaced key was deleted meanwhile. The token never reaches a log line or an operator message.
std::string issue(const customer& c, std::string& error);

// Queues a test mail to the address (the caller asked `core::mail::usable` first). The outcome reaches the operator
// as a message once the poll settled it.
void send_test(const std::string& address);

// The slow chain's step: settles the jobs the worker finished, then (at most every 2 s) deletes on its first scan
// the keys never confirmed as mailed and turns the request files of the subscription folder into tokens.
void poll();

// "/Mail/subscription_folder", trimmed; empty: no folder is scanned.
std::string folder();

// Stops the worker after it tried every queued job, then settles what finished (the core thread has stopped, so
// no poll would). A later hand-over starts a new worker.
void stop();

}  // namespace core::subscriptions
