#pragma once
// Account lists as logins report them and as the pages show them. A TWS login reports its managed accounts as one
// text that different versions separate differently; the pages show them one way.
#include <string>
#include <vector>

namespace routing::acct {

// The accounts named in a text: split at commas, semicolons and white space, empty pieces dropped, each in
// capitals, in their order.
std::vector<std::string> split(const std::string& text);
// The accounts in list order joined with ", "; empty for an empty list.
std::string format_list(const std::vector<std::string>& accounts);

}  // namespace routing::acct
