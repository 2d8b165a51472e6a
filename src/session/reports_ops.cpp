#include "src/session/reports_ops.h"

#include "liball/std/file_qv.h"
#include "liball/std/slot.h"
#include "src/config/_config_json.h"
#include "src/config/i18n.h"

namespace core::reports {

namespace {

slot<dashboard>& installed() {
    static slot<dashboard> s;
    return s;
}

std::string trim_blanks(const std::string& s) {
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

}  // namespace

void set_dashboard(dashboard d) { installed().install(std::move(d)); }

std::vector<std::pair<std::string, std::string>> publish_languages() { return {{"en", "English"}, {"de", "Deutsch"}}; }

const std::vector<image_format>& image_formats() {
    static const std::vector<image_format> formats = {{1200, 630, "web_card_1200x630.png"},
                                                      {1920, 1080, "youtube_1920x1080.png"},
                                                      {1080, 1350, "feed_1080x1350.png"},
                                                      {1080, 1920, "story_reel_1080x1920.png"}};
    return formats;
}

std::string publish_root() {
    // A folder "reports" with a folder "publish" in it: one path on every platform, the dashboard's too.
    const gtstring<char> reports = qv_file::append_to_dir(zorb_config_json::get_working_folder_app(gtstring<char>()),
                                                          "reports");
    return qv_file::append_to_dir(reports, "publish").str();
}

std::string publish_refusal(std::vector<publish_choice>& choices) {
    int counted = 0;
    for (publish_choice& c : choices) {
        c.public_name = trim_blanks(c.public_name);
        if (!c.included) continue;
        if (c.public_name.empty()) return i18n::tr("Every included source needs a public name.");
        ++counted;
    }
    return counted == 0 ? std::string(i18n::tr("Include at least one source.")) : std::string();
}

bool publish(const std::vector<publish_choice>& choices, const std::string& lang, std::string& written,
             perf_dashboard::image_content& images) {
    const dashboard d = installed().get();
    for (const publish_choice& c : choices)
        if (d.save_public_name) d.save_public_name(c.source, c.public_name);
    std::map<int64_t, std::string> sources;
    for (const publish_choice& c : choices)
        if (c.included) sources[c.source] = c.public_name;
    return d.publish ? d.publish(sources, lang, written, images) : false;
}

}  // namespace core::reports
