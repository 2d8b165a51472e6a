/*
 * Picks the time in force by precedence: protective rule, order default, command, then contract.
 */
#include "src/routing/planner/order_attrs.h"

namespace routing {

order_attrs choose_order_attrs(bool protective, bool defaults_found, const std::string& default_tif,
                               bool default_outside_rth, const std::string& contract_tif,
                               const std::string& command_tif, int command_outside_rth) {
    const std::string t = command_tif == "GTD" ? std::string() : command_tif;
    // A negative command flag counts as off.
    const bool outside = defaults_found ? default_outside_rth : command_outside_rth > 0;
    // Must precede the default: a protective GTD order whose default is DAY still gets GTC.
    if (protective && t.empty()) return {"GTC", outside};
    if (defaults_found && !default_tif.empty()) return {default_tif, default_outside_rth};
    return {t.empty() ? contract_tif : t, outside};
}

}  // namespace routing
