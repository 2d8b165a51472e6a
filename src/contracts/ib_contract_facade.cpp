#include "src/contracts/ib_contract_facade.h"

#include <mutex>

namespace {
std::mutex slot_mtx;
std::shared_ptr<ib_contract_facade> slot;
}  // namespace

void ib_contract_facade::install(std::shared_ptr<ib_contract_facade> facade) {
    std::lock_guard<std::mutex> hold(slot_mtx);
    slot = std::move(facade);
}

std::shared_ptr<ib_contract_facade> ib_contract_facade::installed() {
    std::lock_guard<std::mutex> hold(slot_mtx);
    return slot;
}
