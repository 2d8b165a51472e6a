/*
 * Passes the key, receiver and breaker operations to the signal publisher by way of on_core and
 * returns what the publisher answers. Each caller gets its result directly, so the body has
 * finished by then; this is why the lambdas can capture arguments and the error text by reference.
 */
#include "src/session/signal_feed_actions.h"

#include "src/session/on_core.h"

namespace core::actions {

namespace out = routing::signal_output;

std::vector<out::key_row> signal_keys() {
    return on_core([] { return out::keys(); });
}

std::vector<out::receiver_row> signal_receivers() {
    return on_core([] { return out::receivers(); });
}

std::vector<out::breaker_row> signal_breakers() {
    return on_core([] { return out::breakers(); });
}

int set_signal_openings_stopped(int64_t channel, bool stop) {
    return on_core([&] { return out::set_openings_stopped(channel, stop); });
}

std::string create_signal_key(const std::string& customer, int group, std::string& error) {
    // The publisher writes its refusal straight into the caller's error string.
    return on_core([&] { return out::create_key(customer, group, error); });
}

bool set_signal_key_enabled(uint64_t key_id, bool enabled) {
    return on_core([&] { return out::set_key_enabled(key_id, enabled); });
}

bool delete_signal_key(uint64_t key_id) {
    return on_core([&] { return out::delete_key(key_id); });
}

std::string issue_customer_token(int64_t, std::string& error) {
    // Client Mode customers and their mail are not part of this build.
    error = "not available in this build";
    return {};
}

}  // namespace core::actions
