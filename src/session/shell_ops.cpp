/*
 * Computes a fresh snapshot at each call. The live counts come from three passes in a fixed order,
 * sources, then targets, then connectors, because a connector is live only if its two ends are in
 * the id sets the earlier passes filled. The status line starts from those counts and adds the
 * day's totals, measured from a single midnight. The remaining functions look up links, help pages
 * and folders and give empty text where the configuration, the environment or a file is missing.
 */
#include "src/session/shell_ops.h"

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>

#include "liball/std/file_qv.h"
#include "src/config/_config_json.h"
#include "src/config/i18n.h"
#include "src/config/zorb_env.h"
#include "src/globals/zorb_globals.h"
#include "src/ib/ib_api.h"
#include "src/mtinstance_map/zorb_metatrader_map.h"
#include "src/routing/registry/order_registry.h"
#include "src/session/app.h"
#include "src/session/settings_diagnosis.h"
#include "src/session/wall_clock.h"

namespace core::shell {

namespace {

constexpr int target_synced = 3;

// Reads the global defaults, not the local configuration. A missing handler, a missing defaults
// object and a missing path all end in empty text.
std::string default_link(const char* path) {
    const std::shared_ptr<config_handler> config = vlx_app::get_config_handler();
    zorb_config_json* defaults = config ? config->global() : nullptr;
    return defaults ? defaults->get_str(path, "").str() : std::string();
}

// The error_code overload makes a missing or unreadable path answer false instead of throwing.
bool is_file(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// getcwd ends the path with a zero byte, so the buffer is cut there; otherwise the text would keep
// all 4096 bytes. A path that does not fit makes getcwd fail and gives empty text.
std::string working_folder() {
    std::string buffer(4096, '\0');
    if (!getcwd(buffer.data(), buffer.size())) return {};
    buffer.resize(buffer.find('\0'));
    return buffer;
}

}  // namespace

live_counts live_counts_now() {
    live_counts c;
    zorb_globals* g = vlx_app::globals();
    if (!g) return c;
    // Holds the signed hashes, the form a connector's source_uid is compared with below.
    std::set<int64_t> live_sources;
    if (const auto sources = std::dynamic_pointer_cast<zorb_metatrader_map>(g->registry())) {
        std::vector<zorb_metatrader_map::source_ptr> all;
        sources->export_elements_const(all);
        for (const auto& s : all) {
            if (!s) continue;
            ++c.sources_total;
            if (s->active() && s->running()) {
                ++c.sources_live;
                live_sources.insert(s->mtinstance_hash_signed());
            }
        }
    }
    // May be null; the targets are then still counted in the total, but none is up and no
    // connector is live.
    const std::shared_ptr<ib_api> facade = vlx_app::facade();
    std::set<int> client_groups, up_targets;
    for (const auto& t : g->targets()) {
        if (!t) continue;
        // A group is left out of the target counts, but its id is kept so that the last loop can
        // leave out the connectors into it.
        if (t->kind == zorbex_target::client_group) {
            client_groups.insert(t->target_id);
            continue;
        }
        ++c.targets_total;
        if (t->enabled.load() && facade && facade->TARGET_STATE(t->target_id) == target_synced) {
            ++c.targets_up;
            up_targets.insert(t->target_id);
        }
    }
    for (const zorbex_route& r : g->routes()) {
        if (client_groups.count(r.target_id)) continue;
        ++c.routes_total;
        // With source 7 live, source 8 stopped and target 3 up, enabled connectors 7 to 3 and 8 to
        // 3 give routes_total 2 and routes_live 1.
        if (r.enabled && live_sources.count(r.source_uid) && up_targets.count(r.target_id)) ++c.routes_live;
    }
    return c;
}

// Only the first time of a row matters, and the limit itself counts: with since_ms 1000, rows
// first seen at 999, 1000 and 1500 add 2.
std::pair<int64_t, int64_t> count_not_copied(int64_t since_ms, const std::vector<routing::ignored_row>& ignored,
                                             const std::vector<routing::rejected_row>& refused) {
    std::pair<int64_t, int64_t> n{0, 0};
    for (const auto& r : ignored)
        if (r.first_ms >= since_ms) ++n.first;
    for (const auto& r : refused)
        if (r.first_ms >= since_ms) ++n.second;
    return n;
}

status_line status_line_now() {
    status_line s;
    // Assigning through the base reference fills the inherited counts and leaves the three daily
    // fields at their zero defaults.
    static_cast<live_counts&>(s) = live_counts_now();
    // Taken once, so that the copied and the not copied figures cover the same day even if
    // midnight passes during the call.
    const int64_t midnight = local_midnight_ms(wall_now_ms());
    s.copied_today = routing::registry().tally(midnight).recent;
    std::vector<routing::ignored_row> ignored;
    routing::ignored_all(ignored);
    const auto [not_sent, refused] = count_not_copied(midnight, ignored, routing::rejected_all());
    s.not_copied_today = not_sent + refused;
    s.errors = settings_ops::target_errors();
    return s;
}

std::string getting_started_url() { return default_link("/links/getting_started"); }
std::string video_tutorials_url() { return default_link("/links/video_tutorials"); }

std::string help_root() { return qv_file::append_to_dir(zorb_config_json::get_install_folder(), "help").str(); }

std::string help_index(const std::string& code) {
    const std::string root = help_root();
    // The requested language comes first and English is the fallback. A code that join_checked
    // refuses as a folder under the help root is skipped, so it also ends at the English page.
    for (const std::string& lang : {code, std::string("en")}) {
        gtstring<char> folder;
        if (!qv_file::join_checked(root, lang, folder)) continue;
        const std::string candidate = qv_file::append_to_dir(folder, "index.html").str();
        if (is_file(candidate)) return candidate;
    }
    return {};
}

std::vector<env_row> environment() {
    const zorb_env* env = __pbridge_env;
    const auto folder = [env](const qv_mfc_str& (zorb_env::*member)() const) {
        return env ? (env->*member)().str() : std::string();
    };
    // With tab stops every 8 columns the tab counts put every English label's value at column 24:
    // a label of up to 15 characters takes two tabs, one of 16 or more takes one.
    return {
        {i18n::mark("Working folder:"), working_folder(), 2, "working"},
        {i18n::mark("Configuration folder:"), folder(&zorb_env::config_folder), 1, "config"},
        {i18n::mark("Environment folder:"), folder(&zorb_env::env_folder), 1, "environment"},
        {i18n::mark("Log folder:"), folder(&zorb_env::log_folder), 2, "log"},
        {i18n::mark("Trail folder:"), folder(&zorb_env::trail_folder), 2, "trail"},
        {i18n::mark("Database folder:"), folder(&zorb_env::database_folder), 1, "database"},
        {i18n::mark("Setup folder:"), folder(&zorb_env::xml_folder), 2, "setup"},
        {i18n::mark("Install folder:"), folder(&zorb_env::install_folder), 2, "install"},
        {i18n::mark("API folder:"), folder(&zorb_env::api_folder), 2, "api"},
    };
}

std::string environment_text() {
    std::string out;
    for (const env_row& row : environment()) {
        // The break goes before each row but the first, so the text does not end in an empty line.
        if (!out.empty()) out += "\r\n";
        out += i18n::tr(row.label.c_str());
        out.append(static_cast<size_t>(row.tabs), '\t');
        out += row.value;
    }
    return out;
}

}  // namespace core::shell
