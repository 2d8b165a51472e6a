#include <utility>

#include "src/clients/mail_send.h"
#include "src/clients/subscription_jobs.h"
#include "src/clients/subscriptions.h"
#include "src/config/i18n.h"

namespace core::subscriptions {

namespace {

void worker_loop() {
    state& s = S();
    for (;;) {
        job j;
        {
            std::unique_lock<std::mutex> g(s.lock);
            s.wake.wait(g, [&] { return !s.running || !s.queue.empty(); });
            if (s.queue.empty()) return;
            j = std::move(s.queue.front());
            s.queue.pop_front();
        }
        // Loaded for each mail, so a change of the settings applies to the next one.
        const core::mail::settings settings = core::mail::load();
        j.sent = core::mail::send(settings, j.to, j.subject, j.body, j.error);
        std::lock_guard<std::mutex> g(s.lock);
        s.done.push_back(std::move(j));
    }
}

}  // namespace

state& S() {
    static state* s = new state;  // kept for the life of the process: the worker may outlive static destruction
    return *s;
}

void hand_over(job j) {
    state& s = S();
    {
        std::lock_guard<std::mutex> g(s.lock);
        if (!s.running) {
            s.running = true;
            s.worker = std::thread(worker_loop);
        }
        s.queue.push_back(std::move(j));
    }
    s.wake.notify_one();
}

std::deque<job> take_done() {
    state& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    std::deque<job> out;
    out.swap(s.done);
    return out;
}

void send_test(const std::string& address) {
    job j;
    j.to = address;
    j.purpose = "test";
    j.subject = i18n::tr("Vantolux - test mail");
    j.body = i18n::tr("This is a test mail of Vantolux. The mail settings work.");
    hand_over(std::move(j));
}

void stop() {
    state& s = S();
    std::thread worker;
    {
        std::lock_guard<std::mutex> g(s.lock);
        if (!s.running) return;
        s.running = false;
        worker = std::move(s.worker);
    }
    s.wake.notify_all();
    if (worker.joinable()) worker.join();
    // Settled here: with the core thread stopped no poll would, and a token that went out would be taken for one
    // that never did at the next start.
    poll();
}

}  // namespace core::subscriptions
