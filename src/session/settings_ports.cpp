/*
 * Switches a server port by its number and words its state, both judged by routing::port_status.
 */
#include "src/session/settings_ports.h"

#include "src/config/i18n.h"
#include "src/routing/port_status.h"
#include "src/session/port_actions.h"

namespace core::settings_ops {

actions::port_answer set_port_enabled(int which, bool on) {
    namespace ports = routing::port_status;
    switch (which) {
        case ports::copy_port: {
            const bool stored = actions::set_copy_port_enabled(on);
            // The switch itself only tells whether it was stored, so the state is read back
            // afterwards; swapping the two would report the old state.
            const ports::state now = ports::get(ports::copy_port).st;
            return {stored, now == ports::open ? 1 : now == ports::failed ? -1 : 0};
        }
        case ports::api_port: return actions::set_api_port_enabled(on);
        case ports::remote_port: return actions::set_remote_port_enabled(on);
        // Nothing was to be stored, so stored stays true and only the state says failure.
        default: return {true, -1};
    }
}

std::string state_words(int which) {
    switch (routing::port_status::get(which).st) {
        case routing::port_status::failed: return i18n::tr("FAILED - see the log");
        case routing::port_status::open: return i18n::tr("open");
        default: return i18n::tr("off");
    }
}

}  // namespace core::settings_ops
