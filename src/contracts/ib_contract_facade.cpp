/*
 * Keeps one facade for the whole program in a file-local slot that install() fills and installed()
 * reads.
 */
#include "src/contracts/ib_contract_facade.h"

#include "liball/std/slot.h"

namespace {
slot<std::shared_ptr<ib_contract_facade>> g_facade;
}  // namespace

void ib_contract_facade::install(std::shared_ptr<ib_contract_facade> facade) { g_facade.install(std::move(facade)); }

std::shared_ptr<ib_contract_facade> ib_contract_facade::installed() { return g_facade.get(); }
