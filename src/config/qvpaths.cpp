// Resolution of the data root, the configuration, log and program folders, and the data-root override.
#include "src/config/qvpaths.h"

#include <mutex>

#include "liball/std/file_helpers.h"
#include "liball/std/file_qv.h"
#include "liball/std/user_space_qv.h"
#include "src/config/platform.h"

namespace qvpaths {

// The --datadir override; written by the session open before other threads exist.
gtstring<char> g_data_root;

namespace {

using text = gtstring<char>;

const char product_folder[] = "Vantolux";

// The kept roots are filled on first use; the lock makes a first use from two threads harmless.
struct kept_roots {
    std::mutex lock;
    text default_data_root;
    bool override_read = false;
    text override_root;
    text program_root;
};

kept_roots& kept() {
    static kept_roots k;
    return k;
}

text env(const char* name) { return text(platform::env_var(name)); }

// $<xdg_var>, else $HOME/<home_sub> (a relative path when HOME is unset), then the product folder.
text xdg_folder(const char* xdg_var, const char* home_sub) {
    text base = env(xdg_var);
    if (base.empty()) base = qv_file::append_to_dir(env("HOME"), home_sub);
    return qv_file::append_to_dir(base, product_folder);
}

text default_data_root() {
    kept_roots& k = kept();
    std::lock_guard<std::mutex> hold(k.lock);
    if (k.default_data_root.empty()) {
        text from_env = env("VANTOLUX_DATADIR");
        k.default_data_root = !from_env.empty() ? from_env : xdg_folder("XDG_DATA_HOME", ".local/share");
    }
    return k.default_data_root;
}

text override_root() {
    if (!g_data_root.empty()) return g_data_root;
    kept_roots& k = kept();
    std::lock_guard<std::mutex> hold(k.lock);
    if (!k.override_read) {
        k.override_root = env("VANTOLUX_DATADIR");
        k.override_read = true;
    }
    return k.override_root;
}

// <override>/<folder> when an override root exists, else the XDG folder.
text overridable_root(const char* folder, const char* xdg_var, const char* home_sub) {
    const text over = override_root();
    if (!over.empty()) return qv_file::append_to_dir(over, folder);
    return xdg_folder(xdg_var, home_sub);
}

}  // namespace

text data_root(const text& sub) {
    return qv_file::append_to_dir(g_data_root.empty() ? default_data_root() : g_data_root, sub);
}

text config_root(const text& sub) {
    return qv_file::append_to_dir(overridable_root("config", "XDG_CONFIG_HOME", ".config"), sub);
}

text log_root(const text& sub) {
    return qv_file::append_to_dir(overridable_root("log", "XDG_STATE_HOME", ".local/state"), sub);
}

text program_root(const text& sub) {
    kept_roots& k = kept();
    text root;
    {
        std::lock_guard<std::mutex> hold(k.lock);
        if (k.program_root.empty())
            k.program_root = qv_user_space::get_exec_path();  // empty when unresolvable: tried again next time
        root = k.program_root;
    }
    return qv_file::append_to_dir(root, sub);
}

text data_root_legacy(const text& sub) { return qv_file::append_to_dir(text(), sub); }

bool set_data_root(const text& path) {
    if (path.empty()) {
        g_data_root = text();
        return true;
    }
    if (!CreateFolder(path.c_str(), 0, 0)) return false;
    g_data_root = path;  // kept as given, not made absolute
    return true;
}

bool migrate_from_legacy_roots(text* message) {
    if (message) *message = text();
    return true;
}

bool ensure_data_root() {
    const text folders[] = {data_root(), data_root("data"), data_root("plugin"), config_root(), log_root()};
    for (const text& folder : folders) {
        if (!CreateFolder(folder.c_str(), 0, 0)) return false;
    }
    return true;
}

namespace detail {

void reset_caches() {
    kept_roots& k = kept();
    std::lock_guard<std::mutex> hold(k.lock);
    k.default_data_root = text();
    k.override_read = false;
    k.override_root = text();
    k.program_root = text();
}

}  // namespace detail

}  // namespace qvpaths
