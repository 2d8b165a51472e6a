/*
 * Looks message codes up through the installed function and falls back to a range rule for the
 * class, or to no text.
 */
#include "src/routing/links/tws_codes.h"

#include "liball/std/slot.h"

namespace routing::tws_codes {

namespace {

slot<std::function<std::optional<entry>(int)>> g_lookup;

std::optional<entry> find(int code) {
    const auto fn = g_lookup.get();
    return fn ? fn(code) : std::nullopt;
}

}  // namespace

void install(std::function<std::optional<entry>(int code)> lookup) { g_lookup.install(std::move(lookup)); }

int classify(int code) {
    if (auto e = find(code)) return e->cls;
    // So a missing 2104 gives 1 and a missing 2200 gives 2.
    return code >= 2100 && code <= 2199 ? 1 : 2;
}

std::optional<std::string> text_of(int code) {
    if (auto e = find(code)) return e->text;
    return std::nullopt;
}

}  // namespace routing::tws_codes
