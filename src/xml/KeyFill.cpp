#include <cstdlib>
#include <cstring>
#include <mutex>

#include "src/xml/KeyFill.h"

namespace {

constexpr int kFillSize = 32;
// Built-in default; an installation may set its own in the environment variable VLX_KEY_FILL
// (exactly 32 printable ASCII characters), which must then be the same wherever its data is read.
constexpr char kDefaultFill[kFillSize + 1] = "qV7#kZ2!mR9@pL4$wT6%hY8^nB3&cF5*";

char __qvMarshalc[kFillSize];
std::once_flag fillOnce;

bool UsableFill(const char* text) {
    if (!text || std::strlen(text) != kFillSize) return false;
    for (int i = 0; i < kFillSize; ++i)
        if (text[i] < 32 || text[i] > 126) return false;
    return true;
}

}  // namespace

const char* __getMarshalc() {
    std::call_once(fillOnce, [] {
        const char* setting = std::getenv("VLX_KEY_FILL");
        std::memcpy(__qvMarshalc, UsableFill(setting) ? setting : kDefaultFill, kFillSize);
    });
    return __qvMarshalc;
}

int __getMarshalcSize() { return kFillSize; }
