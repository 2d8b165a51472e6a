/*
 * Reads the house settings through a replaceable source, asked anew on each call.
 */
#include "src/routing/links/house_settings.h"

#include "liball/std/slot.h"

namespace routing {

namespace {
slot<std::function<house_settings()>> g_source;
}

house_settings read_house_settings() {
    // Works on a copy, so replacing the source cannot destroy it mid-call.
    const auto source = g_source.get();
    return source ? source() : house_settings{};
}

void set_house_settings_source(std::function<house_settings()> source) { g_source.install(std::move(source)); }

}  // namespace routing
