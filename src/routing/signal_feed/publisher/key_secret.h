#pragma once
// The secrets of access keys: how a secret is drawn, how it is kept (only its SHA-256) and how a presented one is
// compared. No state; any thread may call these.
#include <cstddef>
#include <string>

namespace routing::signal_output {

// Lower-case hexadecimal, two digits per byte, high nibble first.
std::string hex(const unsigned char* bytes, std::size_t n);
// The SHA-256 of the text's bytes as 64 lower-case hex digits; empty when it cannot be computed.
std::string sha256_hex(const std::string& text);
// 32 bytes from the cryptographic random source as 64 lower-case hex digits; false when none is available.
bool draw_secret(std::string& out);
// Equal lengths and equal bytes, in a time that does not depend on where the texts differ; two empty texts are
// never equal (an empty stored hash lets nobody in).
bool same_digest(const std::string& a, const std::string& b);

}  // namespace routing::signal_output
