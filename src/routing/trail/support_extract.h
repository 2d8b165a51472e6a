#pragma once
// What a support extract of one source ticket gathers: the trail's event lines, the needles that pick the ticket's
// lines (its number, and the uids and broker order ids of its copies), the matching lines of the trail and of the
// targets' connection logs with account numbers optionally removed, and the description of the environment. The
// extract's files and zip are written by trail_view::write_extract once the order trace page can be rendered.
#include <cstdint>
#include <string>
#include <vector>

#include "src/routing/trail/trace_grouping.h"

namespace trail_view {

// Appends every event line of the file; false when it does not open.
bool read_lines(const std::string& path, std::vector<routing::trail::line>& lines);
// The ticket, then "uid=N" and "id=N" of every branch line, each once, in that order.
std::vector<std::string> needles_of(long long ticket, const routing::trail::trace& t);
// A needle counts only where no digit follows it (uid=77 is not uid=771); the bare ticket also only where no digit
// precedes it (ticket 12 is not in 312), a "key=N" only where it is not the end of a longer key (id=3001 is not in
// uid=3001, conid=3001 or pos-id=3001).
bool line_matches(const std::string& line, const std::vector<std::string>& needles);
// Appends the matching lines of one file; with redact every "acct=" value and every account number (broker ids by
// their shape, and the given accounts) becomes "<redacted>".
void collect_matching(const std::string& path, const std::vector<std::string>& needles, bool redact,
                      const std::vector<std::string>& accounts, std::vector<std::string>& out);
// The connection logs of the targets: zorb_copier_core.log in every folder of log/target/ and in every folder
// "target_*" directly in the log folder. Symbolic links are not followed.
std::vector<std::string> connection_logs();
// environment.txt; with redact its account numbers (the source's log name carries its account) are removed as the
// lines' are.
std::string environment_text(long long ticket, const routing::trail::trace& t, int64_t lines_read,
                             int64_t lines_written, bool redact, const std::vector<std::string>& accounts);

}  // namespace trail_view
