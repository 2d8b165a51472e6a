#pragma once
// The time in force and the outside-hours flag an order goes out with, from its order default, its contract and
// the source's command. A protective order without a time in force of its own is good till cancelled; "GTD" from a
// source counts as none (no date travels with it).
#include <string>

namespace routing {

struct order_attrs {
    std::string tif;
    bool outside_rth = false;
};

order_attrs choose_order_attrs(bool protective, bool defaults_found, const std::string& default_tif,
                               bool default_outside_rth, const std::string& contract_tif,
                               const std::string& command_tif, int command_outside_rth);

}  // namespace routing
