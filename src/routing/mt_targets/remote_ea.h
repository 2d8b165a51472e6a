#pragma once
// Which outside addresses an EA of one ident token may come from: the configuration lists them per token under
// "/MTConnection/RemoteEA/<token>", IPv4 or IPv6 addresses separated by ",". The bridge's remote port checks a
// connection's opening against every token's list and its registration against its token's; the MetaTrader target
// sessions check a terminal's hello from a peer that is not this machine.
#include <string>

class zorb_local_config_json;

namespace routing {

// The configuration key of the token's list; "~" and "/" in the token are escaped, so the token is one member and
// never a path.
std::string remote_ea_key(const std::string& token);

// Whether the peer's address is in the token's list. An IPv4 address also matches its IPv4-mapped IPv6 form; an
// entry that is no address is skipped with a level-2 line. No configuration lists nothing.
bool remote_ea_listed(zorb_local_config_json* config, const std::string& token, const std::string& peer);

// Whether the peer's address is in the list of any token: the remote port lets no other peer open an EA
// connection. No configuration lists nothing.
bool remote_ea_listed_anywhere(zorb_local_config_json* config, const std::string& peer);

}  // namespace routing
