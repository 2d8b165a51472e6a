#pragma once
// The frontends' way into the signal feed's publishing side: the access keys, the connected receivers, and the
// customer tokens of Client Mode. Operations (on_core.h): each body runs on the core thread, where the publisher
// is polled, so keys and receivers change only between two polls.
#include <cstdint>
#include <string>
#include <vector>

#include "src/routing/signal_feed/publisher/signal_output.h"

namespace core::actions {

std::vector<routing::signal_output::key_row> signal_keys();
std::vector<routing::signal_output::receiver_row> signal_receivers();
// The breaker of every published source, ordered by channel.
std::vector<routing::signal_output::breaker_row> signal_breakers();
// The operator's stop (answers the resting entries withdrawn) and resume of a published source's openings.
int set_signal_openings_stopped(int64_t channel, bool stop);
// The access key text issued for a customer of a Client Mode group; empty with the refusal in error.
std::string create_signal_key(const std::string& customer, int group, std::string& error);
bool set_signal_key_enabled(uint64_t key_id, bool enabled);
// Also refuses the key's connected receivers.
bool delete_signal_key(uint64_t key_id);
// The access key issued and mailed for a Client Mode customer; empty with the refusal in error.
std::string issue_customer_token(int64_t customer, std::string& error);

}  // namespace core::actions
