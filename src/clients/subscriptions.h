#pragma once
// The subscriptions component: customers' access tokens made and mailed. Mails never go out on the core thread:
// each becomes a job for one mail worker thread, which sends them one at a time; the poll on the core thread
// settles the finished jobs and tells the operator how they went.
#include <string>

namespace core::subscriptions {

// Queues a test mail to the address (the caller asked `core::mail::usable` first). The outcome reaches the operator
// as a message once the poll settled it.
void send_test(const std::string& address);

// The slow chain's step: settles the jobs the worker finished.
void poll();

// Stops the worker after it tried every queued job, then settles what finished (the core thread has stopped, so
// no poll would). A later hand-over starts a new worker.
void stop();

}  // namespace core::subscriptions
