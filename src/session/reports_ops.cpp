/*
 * Lists the registered sources for the reports page, checks the operator's choice of them and
 * hands it to the performance dashboard. The expected order is publish_refusal first, which trims
 * the names in place and answers why the choice cannot go out, then publish with the same vector.
 * publish does not repeat that check: it stores the names, saves the configuration and passes on
 * the included sources.
 */
#include "src/session/reports_ops.h"

#include <map>

#include "src/config/_config_json.h"
#include "src/config/i18n.h"
#include "src/globals/global_state_link.h"
#include "src/globals/zorb_globals.h"
#include "src/mtinstance/zorb_metatrader.h"
#include "src/mtinstance_map/zorb_metatrader_map.h"
#include "src/session/config_store.h"
#include "src/session/on_core.h"

namespace core::reports {

namespace {

// Strips the space character alone, so tabs and line breaks stay. For "  My EA " first is 2 and
// the last non-blank is 6, which gives a length of 5 and "My EA"; a string of nothing but blanks
// becomes empty.
std::string trim_blanks(const std::string& s) {
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::vector<source_row> source_rows() {
    return core::actions::on_core([] {
        std::vector<source_row> rows;
        const std::shared_ptr<zorb_globals> globals = global_state_link::get();
        const auto registry = globals ? std::dynamic_pointer_cast<zorb_metatrader_map>(globals->registry()) : nullptr;
        if (!registry) return rows;
        std::vector<std::shared_ptr<zorb_metatrader>> all;
        registry->export_elements_const(all);
        for (const auto& s : all) {
            if (!s) continue;
            const std::string label = s->label().str();
            rows.push_back({s->mtinstance_hash_signed(), label.empty() ? s->source_label().str() : label,
                            s->kind_name().str()});
        }
        return rows;
    });
}

std::vector<std::pair<std::string, std::string>> publish_languages() { return {{"en", "English"}, {"de", "Deutsch"}}; }

const std::vector<image_format>& image_formats() {
    static const std::vector<image_format> formats = {{1200, 630, "web_card_1200x630.png"},
                                                      {1920, 1080, "youtube_1920x1080.png"},
                                                      {1080, 1350, "feed_1080x1350.png"},
                                                      {1080, 1920, "story_reel_1080x1920.png"}};
    return formats;
}

std::string publish_root() { return perf_dashboard::publish_root(); }

// An excluded source may stay nameless and is not counted. The first included source without a
// name ends the check, so the names after it are not trimmed on that path.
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
             perf_dashboard::image_content& images, bool* created) {
    // Names of excluded sources are stored too, so a name typed for a source left out this time is
    // kept.
    for (const publish_choice& c : choices) perf_dashboard::save_public_name(c.source, c.public_name);
    std::shared_ptr<config_handler> holder;
    if (zorb_local_config_json* local = local_config(holder)) save_after(*local, "the public names", "publish");
    std::map<int64_t, std::string> sources;
    for (const publish_choice& c : choices)
        if (c.included) sources[c.source] = c.public_name;
    gtstring<char> folder;
    // On failure `written` keeps what the caller passed in.
    if (!perf_dashboard::publish(sources, lang, folder, images, created)) return false;
    written = folder.str();
    return true;
}

}  // namespace core::reports
