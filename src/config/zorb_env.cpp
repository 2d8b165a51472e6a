// The environment folders object and its folder functions.
#include "src/config/zorb_env.h"

#include <unistd.h>

#include <string>

#include "diDazodaVuvezu/src/protocol_parser.h"
#include "liball/std/file_helpers.h"
#include "liball/std/file_qv.h"
#include "liball/std/user_space_qv.h"
#include "src/config/_config_json.h"
#include "src/config/qvpaths.h"

// Non-owning: the first constructor to find it null sets it, and only the destructor of that same
// object clears it again.
zorb_env* __pbridge_env = nullptr;

namespace {

using text = zorb_env::text;

// Time between tries and number of retries when a folder of the environment is created.
constexpr unsigned create_delay_ms = 30;
// With 30 ms between tries, ten retries hold the caller for about 300 ms per folder that cannot be
// made, and the constructor asks for up to four.
constexpr int create_retries = 10;

void make_folder(const text& folder) { CreateFolder(folder.c_str(), create_delay_ms, create_retries); }

}  // namespace

// The order matters, because later folders are built from earlier ones: top_folder_ and log_root_
// must have their final values before the configuration, API, log and database folders are
// derived. For folder_name "x" the main side gets data/x/api and data/x below the data root and x
// below the log root; the plugin side gets plugin/x/api, plugin/x and plugin/x below the log root.
zorb_env::zorb_env(std::shared_ptr<qv_log> log, bool plugin, const text& folder_name) {
    if (!__pbridge_env) __pbridge_env = this;
    log_ = std::move(log);
    folder_name_ = folder_name;
    plugin_ = plugin;

    install_folder_ = get_install_folder();
    global_config_folder_ = qvpaths::config_root();
    xml_folder_ = qv_file::append_to_dir(install_folder_, "xml");
    sounds_folder_ = qv_file::append_to_dir(install_folder_, "sounds");
    documentation_folder_ = AddFolderToPath(install_folder_, "Documentation");
    // This call also asks for the data root to be created, so it comes before the make_folder
    // calls for the folders below it.
    env_folder_ = get_working_folder(text());
    bugreport_folder_ = AddFolderToPath(env_folder_, "bugreport");
    log_root_ = qvpaths::log_root();

    top_folder_ = AddFolderToPath(env_folder_, plugin_ ? "plugin" : "data");
    // Extended before make_folder and log_folder_ use it, so that plugin logs stay apart from the
    // main ones.
    if (plugin_) log_root_ = AddFolderToPath(log_root_, "plugin");
    plugin_folder_ = AddFolderToPath(env_folder_, "plugin");
    // A folder that cannot be made is not reported here: opening a file in it later says so.
    make_folder(top_folder_);
    make_folder(log_root_);

    // The plugin side keeps its configuration inside its own top folder; the main side uses the
    // separate configuration root.
    config_folder_ = AddFolderToPath(plugin_ ? top_folder_ : global_config_folder_, folder_name_);
    make_folder(config_folder_);

    api_folder_ = AddFolderToPath(AddFolderToPath(top_folder_, folder_name_), "api");
    // On the plugin side the API path is only a name; the folder is not created here.
    if (!plugin_) make_folder(api_folder_);

    log_folder_ = AddFolderToPath(log_root_, folder_name_);
    database_folder_ = AddFolderToPath(top_folder_, folder_name_);
}

zorb_env::~zorb_env() {
    // The comparison matters when a second object exists: destroying that one must leave the
    // pointer to the first intact.
    if (__pbridge_env == this) __pbridge_env = nullptr;
}

// The name functions join a folder chosen at construction with name; they do not themselves check
// that the file exists or create anything.
text zorb_env::name_env(const text& name) const { return AddFolderToPath(env_folder_, name); }
text zorb_env::name_install(const text& name) const { return AddFolderToPath(install_folder_, name); }
text zorb_env::name_update(const text& name) const {
    return AddFolderToPath(AddFolderToPath(install_folder_, "update"), name);
}
text zorb_env::name_install_xml(const text& name) const {
    return AddFolderToPath(AddFolderToPath(install_folder_, "xml"), name);
}
text zorb_env::GlobalConfigFile(const text& name) const { return AddFolderToPath(global_config_folder_, name); }
text zorb_env::name_top(const text& name) const { return AddFolderToPath(top_folder_, name); }
text zorb_env::name_document(const text& name) const { return AddFolderToPath(documentation_folder_, name); }
text zorb_env::name_sound(const text& name) const { return AddFolderToPath(sounds_folder_, name); }
text zorb_env::name_config(const text& name) const { return AddFolderToPath(config_folder_, name); }
text zorb_env::name_xml(const text& name) const { return AddFolderToPath(xml_folder_, name); }
text zorb_env::name_api(const text& name) const { return AddFolderToPath(api_folder_, name); }
text zorb_env::name_trail(const text& name) const { return AddFolderToPath(trail_folder_, name); }
text zorb_env::name_database(const text& name) const { return AddFolderToPath(database_folder_, name); }

text zorb_env::name_log(const text& name) const {
    // An empty name is handled apart because joining it would add a "/" at the end.
    return name.empty() ? log_folder_ : AddFolderToPath(log_folder_, name);
}

text zorb_env::name_plugin(const text& name, const text& first, const text& second, int version) const {
    // With version 0 or below this stays the plain plugin folder, and first and second are
    // ignored.
    text folder = plugin_folder_;
    if (version > 0) {
        // The instance's names come from the expert advisor: they must make one plain folder name.
        const text instance = qv_bridge_protocol::parser::make_plugin_folder_name(first, second, version);
        // On success join_checked has put the instance's folder into folder; on refusal the caller
        // gets an empty text and must test for it before opening a file.
        if (!qv_file::join_checked(plugin_folder_, instance, folder)) return text();
    }
    return AddFolderToPath(folder, name);
}

text zorb_env::get_install_folder() { return qvpaths::program_root(); }

// The root is created before the sub-folder that lies in it. The results of both creations are
// ignored, so a returned path does not prove that the folder exists.
text zorb_env::get_working_folder(const gtstring<char>& sub) {
    qv_file::create_directory(qvpaths::data_root());
    const text folder = qvpaths::data_root(sub);
    if (!sub.empty()) qv_file::create_directory(folder);
    return folder;
}

gtstring<char> zorb_env::get_log_folder(bool plugin, const gtstring<char>& sub) {
    return zorb_config_json::get_log_folder(plugin, sub);
}

gtstring<char> zorb_env::get_config_folder(bool plugin, const gtstring<char>& sub) {
    return zorb_config_json::get_config_folder(plugin, sub);
}

text zorb_env::tmp_log_folder(bool plugin) {
    // The process id keeps copiers running at the same time apart: process 4711 gets a name ending
    // in "/tmp_4711".
    const unsigned long pid = static_cast<unsigned long>(::getpid());
    return text(get_log_folder(plugin, text()).str() + "/tmp_" + std::to_string(pid));
}

text zorb_env::get_prior_version_install_folder() {
    return text(qv_user_space::get_program_files_folder().str() + "/quorvane/ZorbexClassic");
}

bool zorb_env::backup_config_contract_db() {
    // The path comes from the live environment object, so without one there is nothing to copy.
    if (!__pbridge_env) return false;
    const text db = __pbridge_env->name_api("contract.db");
    try {
        // A missing contract.db ends here with false before any copy is tried, and an exception
        // gives the same answer, so the caller cannot tell the causes apart.
        return qv_file::is_file(db) && qv_file::copy(db, db.str() + ".backup", true);
    } catch (...) {
        return false;
    }
}
