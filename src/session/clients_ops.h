#pragma once
// The clients page: the Client Mode groups, their customers (an access key joined with the receiver that uses it),
// the texts the page shows, and its actions on one customer: move it to another group, replace its token, rename a
// group. No state of its own; keys, receivers, token issue and target saving go through core::actions, so any thread
// may call these.
#include <cstdint>
#include <string>
#include <vector>

#include "src/routing/signal_feed/publisher/signal_output.h"

namespace core::clients {

struct group {
    int32_t id = 0;
    std::string name;
};

struct customer_row {
    routing::signal_output::key_row key;
    bool has_receiver = false;
    routing::signal_output::receiver_row receiver;
};

// Every Client Mode target, in the order of the target list.
std::vector<group> groups();
// The name of the target with that id (of any kind); "-" when none.
std::string group_name(int32_t id);
// The mail settings can send (the reason is dropped).
bool mail_ready();
// Local "%Y-%m-%d %H:%M[:%S]"; "-" for a time of 0 or less or one that cannot be converted.
std::string when(int64_t ms, bool with_seconds);
// "on", "mail pending" or "OFF", translated.
std::string state_text(const routing::signal_output::key_row& key);
// Every key of a group (id above 0), with the last connected receiver of the key, else its first.
std::vector<customer_row> customer_rows();
bool find_key(uint64_t key_id, routing::signal_output::key_row& out);
// A new token in the new group replacing the key; empty with changed false when the group is the key's own.
std::string change_group(const routing::signal_output::key_row& key, int32_t new_group, bool mail, bool& changed,
                         std::string& error);
bool replace_by_mail(const routing::signal_output::key_row& key, bool mail_ready_now);
bool replace_by_mail(const routing::signal_output::key_row& key);
// A new token in the key's own group, mailed when the key has an address and mail can be sent.
std::string replace_token(const routing::signal_output::key_row& key, std::string& error);
// False for an unknown or non-Client-Mode target, an empty name or the current one.
bool rename_group(int32_t id, const std::string& name);
// The source's label, or "?" and the key when no source has it.
std::string source_name(int64_t key);
// The names joined by ", "; "-" for none.
std::string names_of(const std::vector<int64_t>& keys);

}  // namespace core::clients
