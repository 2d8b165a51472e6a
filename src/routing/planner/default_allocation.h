#pragma once
// The account or FA group an IB order gets when its connector names none: the IB facade's order building fills it
// (the active FA group with "NetLiq" on an FA login, else the first of a login's several accounts) and the order
// carries its account, FA group and FA method.
#include <string>

namespace routing {

struct default_allocation {
    std::string account;
    std::string fa_group;
    std::string fa_method;
    // The account was chosen as the first of the login's several accounts.
    bool first_of_several = false;
};

}  // namespace routing
