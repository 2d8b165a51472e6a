#include "src/config/config_migration.h"

#include <boost/regex.hpp>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "src/config/_config_json.h"
#include "src/config/app_messages.h"
#include "src/config/legacy_settings.h"
#include "src/config/qvpaths.h"
#include "src/core/main_log.h"
#include "src/core/zorbex_log.h"

namespace config_migration {

namespace {

namespace fs = std::filesystem;
using text = gtstring<char>;

// The settings file of the program before the zorbex_* folders (an ini file), left behind in the data root.
constexpr const char* earlier_program_settings = "zorbex.ini";

// An old file larger than this is no settings file; it is not read rather than held in memory whole.
constexpr std::uintmax_t max_old_file = 16u << 20;

template <typename... Args>
void log(int level, const char* function, vlx_printf::format<std::type_identity_t<Args>...> format,
         const Args&... args) {
    zorbex_log::printa(core::main_log(), level, function, true, format, args...);
}

fs::path to_path(const text& path) { return fs::path(path.str()); }

bool path_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// The whole file as it is on disk; empty when it cannot be opened or read.
std::string read_file(const fs::path& path) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (!ec && size > max_old_file) {
        log(2, "read_file", "[CONFIG] %s is larger than %d MiB and is not read", path.string(),
            int(max_old_file >> 20));
        return {};
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return in.bad() ? std::string() : content;
}

// Writes a value the old file had and config.json does not have yet; true when it was written.
template <typename T>
bool put(zorb_local_config_json& cfg, const char* path, const std::optional<T>& value) {
    if (!value || cfg.has_tag(path)) return false;
    if constexpr (std::is_same_v<T, bool>) return cfg.set_bool(path, *value, true);
    else return cfg.set_int(path, *value, true);
}

void migrate_settings_xml(zorb_local_config_json& cfg, const fs::path& data_root, const fs::path& config_folder) {
    fs::path file;
    for (const fs::path& candidate : {config_folder / "settings.xml", data_root / "data" / "settings.xml"}) {
        if (path_exists(candidate)) {
            file = candidate;
            break;
        }
    }
    if (file.empty()) return;

    const legacy_settings::values v = legacy_settings::parse(read_file(file));
    int count = 0;
    count += put(cfg, "/mt/default_transmission", v.default_transmission);
    count += put(cfg, "/mt/replace_timer_delay_ms", v.replace_timer_delay_ms);
    count += put(cfg, "/install/wait_closed_ms", v.wait_closed_ms);
    count += put(cfg, "/install/postwait_ms", v.postwait_ms);
    count += put(cfg, "/general/execDump", v.exec_dump);
    count += put(cfg, "/docsread/twssetup", v.tws_setup_read);
    count += put(cfg, "/misc/stacked_entry_ttl", v.stacked_entry_ttl);
    count += put(cfg, "/misc/boarding_timeout", v.boarding_timeout);
    if (v.contract_info_url && !cfg.has_tag("/IB/contract_info_url") &&
        cfg.set_str("/IB/contract_info_url", text(*v.contract_info_url), true))
        ++count;
    log(3, "migrate_settings_xml", "[CONFIG] %d value(s) taken over from %s into config.json", count, file.string());
}

std::optional<int> to_int(const std::string& digits) {
    int value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 10);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

struct decision {
    int id;
    std::optional<int> ret;  // absent: the message's default answer
};

// The suppressed messages of one messages.xml, in the order of the file. A search that the matcher gives up
// on yields nothing from this file rather than a part of it.
std::vector<decision> suppressed_messages(const std::string& content) {
    static const boost::regex msg_tag(R"(<msg\s[^>]*>)", boost::regex::ECMAScript);
    static const boost::regex id_attr(R"re(\bid="(\d+)")re", boost::regex::ECMAScript);
    static const boost::regex s_attr(R"re(\bs="(\d+)")re", boost::regex::ECMAScript);
    static const boost::regex ret_attr(R"re(\bret="(\d+)")re", boost::regex::ECMAScript);

    std::vector<decision> found;
    try {
        for (boost::sregex_iterator it(content.begin(), content.end(), msg_tag), end; it != end; ++it) {
            const std::string tag = it->str();
            boost::smatch id, s, ret;
            if (!boost::regex_search(tag, id, id_attr) || !boost::regex_search(tag, s, s_attr) || s[1].str() != "0")
                continue;
            // An id or answer beyond the 32-bit range cannot be a message of ours or one of its answers.
            const std::optional<int> number = to_int(id[1].str());
            if (!number) continue;
            decision d{*number, std::nullopt};
            if (boost::regex_search(tag, ret, ret_attr)) {
                d.ret = to_int(ret[1].str());
                if (!d.ret) continue;
            }
            found.push_back(d);
        }
    } catch (const std::exception&) {
        return {};
    }
    return found;
}

void migrate_message_flags(zorb_local_config_json& cfg, const fs::path& data_root, const text& xml_folder) {
    std::vector<fs::path> candidates;
    if (!xml_folder.empty()) candidates.push_back(to_path(xml_folder) / "messages.xml");
    candidates.push_back(data_root / "messages.xml");

    for (const fs::path& file : candidates) {
        if (!path_exists(file)) continue;
        int count = 0;
        for (const decision& d : suppressed_messages(read_file(file))) {
            const i18n::app_message* row = i18n::find_app_message(d.id);
            if (!row || !row->may_suppress) continue;
            const std::string base = "/Messages/" + std::to_string(d.id);
            if (cfg.has_tag(base + "/show")) continue;  // the first file, and the first tag in it, wins
            if (cfg.set_bool(base + "/show", false, true) &&
                cfg.set_int(base + "/ret", d.ret.value_or(row->default_answer), true))
                ++count;
        }
        if (count > 0)
            log(3, "migrate_message_flags", "[CONFIG] %d 'do not show again' decision(s) taken over from %s", count,
                file.string());
    }
}

// Removes a file, a link (never what it points to) or a folder with everything in it; 1 when something went.
int remove_one(const fs::path& path) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(path, ec);
    if (ec || !fs::exists(st)) return 0;
    const bool folder = fs::is_directory(st);
    bool removed = false;
    if (folder) {
        const std::uintmax_t n = fs::remove_all(path, ec);
        removed = !ec && n != static_cast<std::uintmax_t>(-1) && n > 0;
    } else {
        removed = fs::remove(path, ec);
    }
    if (ec) {
        log(2, "remove_one", "[CONFIG] could not remove %s: %s", path.string(), ec.message());
        return 0;
    }
    if (!removed) return 0;
    log(3, "remove_one", "[CONFIG] removed %s%s", path.string(), folder ? " (folder)" : "");
    return 1;
}

// The regular files of a folder (a link counts by what it points to) whose names pass the test, sorted.
template <typename Test>
std::vector<fs::path> regular_files(const fs::path& folder, Test test) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        if (it->is_regular_file(kind) && test(it->path().filename().string())) found.push_back(it->path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// The first regular file under an older folder (a link counts by what it points to; linked folders are not entered)
// that has no file of its size under the same name in the folder it was moved into: the older folder then holds its
// only whole copy. Empty when every file has one or there is no such folder; a folder that cannot be walked gives
// the folder itself.
fs::path first_not_moved(const fs::path& old_folder, const fs::path& moved_to) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(old_folder, ec))) return {};
    fs::recursive_directory_iterator it(old_folder, fs::directory_options::none, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        if (!it->is_regular_file(kind)) continue;
        const fs::path copy = moved_to / it->path().lexically_relative(old_folder);
        std::error_code size_ec, copy_ec;
        const std::uintmax_t size = it->file_size(size_ec);
        if (size_ec || !fs::is_regular_file(copy, copy_ec) || fs::file_size(copy, copy_ec) != size || copy_ec)
            return it->path();
    }
    return ec ? old_folder : fs::path();
}

// Removes an older folder of the layout move only when everything in it has its copy.
int remove_moved(const fs::path& old_folder, const fs::path& moved_to, const fs::path& not_moved) {
    if (not_moved.empty()) return remove_one(old_folder);
    log(2, "remove_legacy", "[CONFIG] %s is kept: %s has no whole copy in %s", old_folder.string(), not_moved.string(),
        moved_to.string());
    return 0;
}

int remove_legacy(const fs::path& data_root, const fs::path& config_folder) {
    const fs::path data = data_root / "data";
    if (!path_exists(data / "config.zorbdb") || !path_exists(config_folder / "config.json")) {
        log(2, "remove_legacy",
            "[CONFIG] the current layout is not complete (data/config.zorbdb, config/config.json) - old files are "
            "NOT removed");
        return 0;
    }

    // Checked before anything goes: data/config.json, removed below, is the copy of the older folder's one.
    const fs::path plugin = data_root / "plugin";
    const fs::path app_not_moved = first_not_moved(data_root / "zorbex_app", data);
    const fs::path plugin_not_moved = first_not_moved(data_root / "zorbex_plugin", plugin);

    int removed = 0;
    for (const char* name : {"settings.xml", "setup.xml", "config_global.json"})
        removed += remove_one(config_folder / name);
    for (const char* name : {"config.json", "settings.xml", "setup.xml"}) removed += remove_one(data / name);
    for (const fs::path& file : regular_files(
             data, [](const std::string& name) { return name.size() >= 15 && name.rfind("config.json.bak", 0) == 0; }))
        removed += remove_one(file);
    removed += remove_one(data / "default");
    for (const char* name : {"config.json", "config.zorbdb", "contract.db", "contract.db.preflat.bak", "ibdata.db",
                             "_version_update.db", "messages.xml", earlier_program_settings, "orders.db"})
        removed += remove_one(data_root / name);
    for (const fs::path& file :
         regular_files(data_root, [](const std::string& name) { return fs::path(name).extension() == ".zorbdb"; }))
        removed += remove_one(file);
    removed += remove_moved(data_root / "zorbex_app", data, app_not_moved);
    if (path_exists(plugin)) removed += remove_moved(data_root / "zorbex_plugin", plugin, plugin_not_moved);
    for (const char* name : {"xml", "tls", "bugreport", "sounds"}) removed += remove_one(data_root / name);
    return removed;
}

}  // namespace

int run(config_handler& handler, const text& xml_folder) {
    zorb_local_config_json* cfg = handler.local();
    if (!cfg || cfg->get_int("/meta/settings_migrated", 0) != 0) return 0;

    const fs::path data_root = to_path(qvpaths::data_root());
    const fs::path config_folder = to_path(qvpaths::config_root());

    migrate_settings_xml(*cfg, data_root, config_folder);
    migrate_message_flags(*cfg, data_root, xml_folder);
    const int removed = remove_legacy(data_root, config_folder);

    // Set whether or not the old files could be removed: their removal is tried in one session only. A failed
    // save is saved again when the handler goes; failing that too, the next session simply runs this again.
    cfg->set_int("/meta/settings_migrated", 1, true);
    cfg->save_file(text(), text(), true);

    log(3, "run", "[CONFIG] all settings are in %s - %d old file(s)/folder(s) removed",
        (config_folder / "config.json").string(), removed);
    return removed;
}

}  // namespace config_migration
