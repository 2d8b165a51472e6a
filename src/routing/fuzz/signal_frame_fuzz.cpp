// Fuzz target for the signal feed's reader: frames come from other installations over the internet, so any bytes
// give one of the five answers, never a crash, an exception or undefined behaviour. A message that does not parse
// leaves the frame at its defaults; the event reader alone agrees with the frame reader on events; and a frame read
// with "ok" is a fixed point: written again and read again it gives the same answer, the same kind and the same
// bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "src/routing/signal_feed/vlx_signal.h"

namespace {

using namespace vlx_signal;

std::string written(const frame& f) {
    switch (f.kind) {
        case 0: return encode(f.env);
        case 1: return encode(f.hello);
        case 2: return encode(f.welcome);
        case 3: return encode(f.refused);
        case 4: return encode(f.gap, f.env.epoch);
        case 5: return encode(f.presence);
        case 6: return encode(f.report, f.env.epoch);
        case 7: return encode_mapping_request();
        case 8: return encode(f.mapping_sets);
    }
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 16)) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    frame f;
    refusal answer = refusal::ok;
    try {
        answer = decode_frame(bytes, f);
    } catch (...) {
        __builtin_trap();
    }
    const int code = static_cast<int>(answer);
    if (code < 0 || code > 4) __builtin_trap();
    if (f.kind < 0 || f.kind > 8) __builtin_trap();
    if (answer == refusal::not_parsable && (f.kind != 0 || f.env.seq != 0 || !f.hello.resume.empty())) __builtin_trap();
    if (answer == refusal::unknown_value && (f.env.seq != 0 || f.env.channel_id != 0 || f.env.epoch != 0))
        __builtin_trap();

    envelope e;
    const refusal event_answer = decode(bytes, e);
    const bool event_body = f.kind == 0 && answer != refusal::not_parsable && answer != refusal::no_event;
    if (event_body ? event_answer != answer : (event_answer == refusal::ok)) __builtin_trap();

    if (answer != refusal::ok) return 0;
    const std::string again = written(f);
    frame g;
    if (decode_frame(again, g) != refusal::ok || g.kind != f.kind) __builtin_trap();
    if (written(g) != again) __builtin_trap();
    return 0;
}
