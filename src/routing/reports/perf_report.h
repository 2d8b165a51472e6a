#pragma once
// The per-source performance report: one self-contained page that scores every signal of one source at its own
// prices, copied or not (tiles, the verdicts, the summary and side tables, the R chart, the breakdowns, what is
// still open, the Strategy Tester layout and an AI reading), and its closed trades as CSV beside it, both under
// reports/ in the working folder as perf_<short identity>.html and perf_<short identity>_trades.csv.
//
// Everything is read afresh on the caller's thread; the AI reading may block it for up to 45 seconds. Both files
// are written through the atomic file writer: a failed write keeps the previous file.
#include <string>
#include <vector>

#include "liball/std/gtstring.h"
#include "src/routing/perf/perf_buckets.h"
#include "src/routing/perf/perf_stats.h"

namespace perf_report {

// True when the page was written (also when the CSV was not: a previous CSV file is then removed, never left as if
// current); both paths are set once the source and its rows are loaded and stay empty after the two early failures
// (no such source, ledger unreadable).
bool write_for(long long source_id, gtstring<char>& page_path, gtstring<char>& csv_path);
// write_for, then the page in the desktop's browser.
void show_for(long long source_id);

// "50.0 %".
std::string pct(double fraction);
const char* weekday_name(const char* key);  // "1" -> "Mon" ... "7" -> "Sun", else the key
const char* month_name(const char* key);    // "01" -> "Jan" ... "12" -> "Dec", else the key

using label_fn = const char* (*)(const char* key);
// The "By side" card: all, long and short trades side by side.
void side_table(std::string& out, const routing::perf::summary& s);
// One breakdown: heading, the bar chart when asked, the table, the explanation box; only a note when empty.
void bucket_table(std::string& out, const char* title, const std::vector<routing::perf::bucket>& buckets,
                  label_fn label, bool chart);

namespace detail {
// The files' base name from the source's short identity: "perf_" and the identity with "/", "\" and NUL made "_".
std::string file_base(const std::string& short_identity);
// A CSV field: quoted, with its quotes doubled, when it holds a comma, a quote or a line break; else as it is.
std::string csv_field(const std::string& text);
}  // namespace detail

}  // namespace perf_report
