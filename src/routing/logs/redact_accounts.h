#pragma once
// Trading account numbers taken out of a text before it leaves the copier for someone who must not read them (a
// viewer's log page, a support extract): broker account ids (U1234567, DU1234567, DUA1234567, F12345, DF12345) by
// their shape, and the given account numbers wherever they stand as a whole run of digits.
#include <string>
#include <vector>

namespace routing {

inline constexpr const char* kRedacted = "<redacted>";
// The same mark in an HTML page, where "<redacted>" would be read as an unknown tag and show nothing.
inline constexpr const char* kRedactedHtml = "&lt;redacted&gt;";

// One left-to-right pass; accounts shorter than 5 characters are never removed (too many numbers would match). Each
// account taken out becomes `mark`.
std::string redact_accounts(const std::string& text, const std::vector<std::string>& accounts,
                            const char* mark = kRedacted);

}  // namespace routing
