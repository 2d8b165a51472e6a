#pragma once
// Publishing the performance results: the languages and image formats a publication offers, the check of the
// operator's choice of sources and public names, and the hand-over to the performance dashboard, which writes the
// publication under publish_root().
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "src/routing/reports/perf_dashboard.h"

namespace core::reports {

struct publish_choice {
    int64_t source = 0;
    std::string public_name;
    bool included = false;
};

// A registered source as the reports page lists it.
struct source_row {
    int64_t id = 0;
    std::string label;
    std::string kind;  // "TWS/Gateway", "Signal API", "Remote Copier", "MT4", "MT5" or "generic"
};

struct image_format {
    int width;
    int height;
    const char* file;
};

// Every registered source in the registry's order, read on the core thread: its label, else its kind's label.
std::vector<source_row> source_rows();
// ("en", "English"), ("de", "Deutsch").
std::vector<std::pair<std::string, std::string>> publish_languages();
const std::vector<image_format>& image_formats();
// The one folder publications are written to: "reports/publish" in the working folder.
std::string publish_root();
// Trims blanks around each public name in place; the translated reason the choice cannot be published, or "".
std::string publish_refusal(std::vector<publish_choice>& choices);
// Stores every public name (config.json is saved), then publishes the included sources; true when the publication
// was written, with `written` its folder, `images` what the images show and `created` (when given) whether this call
// made the folder (perf_dashboard::publish).
bool publish(const std::vector<publish_choice>& choices, const std::string& lang, std::string& written,
             perf_dashboard::image_content& images, bool* created = nullptr);

}  // namespace core::reports
