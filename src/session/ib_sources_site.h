#pragma once
// The IBKR sources' neighbours as this session has them: the registry's IBKR sources, the IB facade's targets, the
// order registry, the contract map, the core thread's wake and clocks. Installed by the session open before the targets connect,
// removed by the teardown after the sources stopped.
namespace core {

void install_ib_sources_site();
void remove_ib_sources_site();

}  // namespace core
