#pragma once
// A connector's symbol filter: mode 0 carries every symbol, mode 1 only the symbols of its allow list, any other
// mode every symbol but those of its block list.
#include <string>
#include <vector>

namespace route_filter {

// The items of a filter list: the pieces between commas, blanks and tabs trimmed at both ends, empty pieces
// dropped; case and duplicates kept, order kept.
std::vector<std::string> split_list(const std::string& list);

// Whether a connector with this filter carries the symbol. An empty allow list carries nothing, an empty block
// list everything. A symbol matches an item of the same length that is byte for byte equal after turning the ASCII
// letters a to z into upper case on both sides; the symbol itself is neither trimmed nor folded otherwise.
bool carries(int list_mode, const std::string& allow, const std::string& block, const std::string& symbol);

}  // namespace route_filter
