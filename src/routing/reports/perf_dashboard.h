#pragma once
// The performance dashboard: one self-contained HTML page that scores, ranks and draws every source side by side
// (reports/performance_dashboard.html in the working folder), and the same page published for outside readers under
// public names, in a chosen language, into a dated folder under publish_root(), together with the texts and curves
// the web frontend draws shareable images from.
//
// Every call reads the ledger, the order registry, the filter status and the registry of sources afresh on the
// caller's thread and keeps nothing. The AI reading on the page may block the caller for up to 45 seconds (and
// whatever the operator's consent takes). The page is written through the one atomic file writer: two calls at the
// same time leave one whole page.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "liball/std/gtstring.h"
#include "src/config/i18n.h"
#include "src/routing/perf/perf_ledger.h"
#include "src/routing/perf/perf_trades.h"

class config_handler;

namespace perf_dashboard {

// One curve of one source: its id (colour and hover key), the name shown and the cumulative points.
struct series {
    int64_t source_id = 0;
    std::string name;
    std::vector<routing::perf::curve_point> points;
};

// How the page is written; the default is the operator's page.
struct publish_opts {
    bool publish = false;
    std::map<int64_t, std::string> public_names;  // the sources to publish and the name each is shown under
    i18n::lang lang = i18n::en;
    gtstring<char> folder;  // where the published page goes; not created by the writer
};

// What the writer hands back in publish mode.
struct publish_out {
    std::vector<series> curves;  // the R curves of the published sources, in source-list order
    std::string ai_reading;      // empty when there is none
    bool ai_on = false;
    int32_t risk_trades = 0;  // closed trades with an R over the published sources; set once the page is written
};

// One source the operator may publish.
struct source_entry {
    int64_t source_id = 0;
    std::string name;
    std::string public_name;
};

struct image_series {
    std::string name;  // the public name, raw: the frontend draws it as text
    uint32_t rgb = 0;  // 0xRRGGBB, the dark theme's colour of the source
    std::vector<double> x;  // seconds since 1970
    std::vector<double> y;  // cumulative R
};

// Everything the images of a publication show; the field names are the keys the web frontend serialises.
struct image_content {
    std::string brand;
    std::string headline;
    std::string subtitle;
    std::string reading_title;
    std::string y_label;
    std::string empty_chart;
    std::string footer;
    std::string reading_short;  // at most 380 bytes
    std::string reading_long;   // at most 720 bytes
    std::vector<image_series> series;
};

// The ledger's sources in its order, then every configured source without ledger rows (0 rows).
std::vector<routing::perf_source_row> collect_sources();

// Writes the page; `path` is set to the file's path once it is known (kept when writing fails). False when the page
// could not be written (logged).
bool write_impl(int days, const publish_opts& opts, gtstring<char>& path, publish_out* out);
// The operator's page over the last `days` days (0: everything on record).
bool write(int days, gtstring<char>& path_out);
// write, then open_in_browser.
bool show(int days);
// Opens a written page in the desktop's browser, the path handed over as one argument (never through a shell);
// false for an empty path or when the opener cannot be started.
bool open_in_browser(const gtstring<char>& path);

// The one folder every publication is written under: reports/publish in the working folder.
std::string publish_root();
std::vector<source_entry> sources_for_publishing();
void save_public_name(int64_t source_id, const std::string& name);
// Writes the publication of the sources in `public_names` into a dated folder under publish_root(); on success
// `path_out` holds that folder and `content` the image content. A second publication within the same second shares
// the folder of the first: `created` (when given) tells whether this call made the folder.
bool publish(const std::map<int64_t, std::string>& public_names, const std::string& lang_code,
             gtstring<char>& path_out, image_content& content, bool* created = nullptr);

}  // namespace perf_dashboard
