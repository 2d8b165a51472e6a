#pragma once
// Notices of source symbols without a mapping to an IBKR contract, noted by any thread and reported by the main
// thread's maintenance tick.
#include <string>

namespace routing {

void unmapped_symbol_note(const std::string& symbol);
bool unmapped_symbol_next(std::string& symbol);

}  // namespace routing
