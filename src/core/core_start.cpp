/*
 * Runs the start and stop sequence around the core thread, using hooks that the session keeps in
 * one shared slot. Each operation takes its own copy of the hooks first, so a replacement
 * meanwhile leaves it unchanged. Contracts, target connections and the Signal API port come before
 * the thread starts; the receivers end after it is joined.
 */
#include "src/core/core_start.h"

#include <utility>

#include "liball/std/slot.h"
#include "src/core/core_thread.h"
#include "src/core/main_log.h"
#include "src/core/zorbex_log.h"

namespace core {
namespace {

slot<start_hooks>& hooks() {
    static slot<start_hooks> h;
    return h;
}

start_hooks current_hooks() { return hooks().get(); }

}  // namespace

void set_start_hooks(start_hooks h) { hooks().install(std::move(h)); }

int connect_targets() {
    const start_hooks h = current_hooks();
    if (!h.connect) return 0;
    std::string host;
    int port = 7496;
    int channels = 1;
    if (h.settings) h.settings(host, port, channels);
    // Forces the count into 1 to 3, whatever settings wrote: 0 becomes 1, 7 becomes 3.
    if (channels < 2) channels = 1;
    if (channels > 3) channels = 3;
    zorbex_log::printa(main_log(), 3, "connect_targets", true, "Connect API: %s:%d channels=%d", host, port, channels);
    return h.connect(host, port, channels);
}

void start() {
    if (running()) return;
    const start_hooks h = current_hooks();
    if (h.connect) {
        if (h.load_contracts) h.load_contracts();
        if (!h.connected || h.connected() <= 0) {
            if (h.reopen_copy_port) h.reopen_copy_port();
            connect_targets();
        }
    }
    if (h.signal_api) h.signal_api();
    detail::start_thread();
}

void stop() {
    if (!detail::stop_thread()) return;
    // The signal feed's receiver, then the Client Mode mail worker, which sends what is queued.
    const start_hooks h = current_hooks();
    if (h.stop_receiver) h.stop_receiver();
    if (h.stop_subscriptions) h.stop_subscriptions();
}

}  // namespace core
