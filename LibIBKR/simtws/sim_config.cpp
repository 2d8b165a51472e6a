/*
 * Builds the advisor login preset, in which one client account belongs to both groups.
 */
#include "LibIBKR/simtws/sim_config.h"

namespace simtws {

SimConfig SimConfig::fa_login() {
    SimConfig c;
    c.accounts = {"F1234567", "U1111111", "U2222222"};
    c.groups = {{"Alpha", {"U1111111", "U2222222"}}, {"Beta", {"U2222222"}}};
    return c;
}

}  // namespace simtws
