#pragma once
// The latest account views of all targets, as the IB target facade last computed them. The facade replaces the list
// as a whole; the trading page and the console copy it out as a whole. Safe from any thread; the lock is held only
// while the list is copied.
#include <vector>

#include "src/core/target_view.h"

namespace core::trading {

void account_set_view(const std::vector<core::views::target_view>& views);
// Empty before the first computation.
std::vector<core::views::target_view> account_view();

}  // namespace core::trading
