// Fuzz target: any bytes give a read line or a refusal with a text, never a crash, an exception or undefined
// behaviour (UBSan traps on a double turned into an integer out of range). What is read must keep the reader's
// promises: a refused line has an error text, a read one none, and an order or deal carries its uid or deal id.
#include <cstddef>
#include <cstdint>
#include <string>

#include "src/routing/mt_targets/mt_target_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 16)) return 0;
    const std::string line(reinterpret_cast<const char*>(data), size);
    routing::mtt::inbound in;
    try {
        in = routing::mtt::parse(line);
    } catch (...) {
        __builtin_trap();
    }
    if ((in.kind == routing::mtt::in_invalid) == in.error.empty()) __builtin_trap();
    if (in.kind == routing::mtt::in_order && in.uid <= 0) __builtin_trap();
    if (in.kind == routing::mtt::in_deal && (in.deal.empty() || !(in.lots > 0))) __builtin_trap();
    if (in.retcode == -2147483647 - 1) __builtin_trap();
    // Texts the reader took from the line go back out escaped; the escaped text must read back the same.
    const std::string echoed = "{\"symbol\":\"" + routing::mtt::esc(in.symbol) + "\",\"msg\":\"note\"}";
    if (routing::mtt::parse(echoed).symbol != in.symbol) __builtin_trap();
    return 0;
}
