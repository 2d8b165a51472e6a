#pragma once
// Internal to the net library: the peer address in the one text form that the audit log, the login limiter and
// is_loopback compare.
#include <array>
#include <cstdint>
#include <string>

namespace net {

std::string peer_text(const std::array<unsigned char, 4>& v4);
// Eight groups of four lower-case hex digits, never shortened.
std::string peer_text(const std::array<unsigned char, 16>& v6);

}  // namespace net
