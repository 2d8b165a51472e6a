#pragma once
// Publishing the performance results: the languages and image formats a publication offers, the check of the
// operator's choice of sources and public names, and the hand-over to the performance dashboard, which writes the
// publication under publish_root(). The dashboard installs itself (set_dashboard); until it does, public names are
// not stored and nothing is published (publish answers false).
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace perf_dashboard {
// The images of a publication: file name and PNG bytes.
struct image_content {
    std::vector<std::pair<std::string, std::string>> files;
};
}  // namespace perf_dashboard

namespace core::reports {

struct publish_choice {
    int64_t source = 0;
    std::string public_name;
    bool included = false;
};

struct image_format {
    int width;
    int height;
    const char* file;
};

// What the performance dashboard does for the reports page.
struct dashboard {
    std::function<bool(int64_t source, const std::string& public_name)> save_public_name;
    std::function<bool(const std::map<int64_t, std::string>& sources, const std::string& lang, std::string& written,
                       perf_dashboard::image_content& images)>
        publish;
};
void set_dashboard(dashboard d);

// ("en", "English"), ("de", "Deutsch").
std::vector<std::pair<std::string, std::string>> publish_languages();
const std::vector<image_format>& image_formats();
// The one folder publications are written to: "reports/publish" in the working folder.
std::string publish_root();
// Trims blanks around each public name in place; the translated reason the choice cannot be published, or "".
std::string publish_refusal(std::vector<publish_choice>& choices);
// Stores every public name, then publishes the included sources; true when the publication was written.
bool publish(const std::vector<publish_choice>& choices, const std::string& lang, std::string& written,
             perf_dashboard::image_content& images);

}  // namespace core::reports
