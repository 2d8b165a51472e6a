// The program's folders as the configuration names them, on top of the data-folder layout.
#include "liball/std/file_qv.h"
#include "src/config/_config_json.h"
#include "src/config/qvpaths.h"
#include "src/config/zorb_env.h"

using text = zorb_config_json::text;

text zorb_config_json::get_install_folder() { return qvpaths::program_root(); }

text zorb_config_json::get_documentation_file(const text& name) {
    // The name is joined to the Documentation folder first, so the program root gets one relative
    // path.
    return qvpaths::program_root(qv_file::append_to_dir("Documentation", name));
}

text zorb_config_json::get_working_folder(const text& sub) { return qvpaths::data_root(sub); }

// Resolves below the "data" folder of the data root, whereas get_working_folder starts at the data
// root itself.
text zorb_config_json::get_working_folder_app(const text& sub) {
    return qv_file::append_to_dir(qvpaths::data_root("data"), sub);
}

text zorb_config_json::get_working_folder_plugin(const text& sub) {
    return qv_file::append_to_dir(qvpaths::data_root("plugin"), sub);
}

// The plugin flag chooses the base folder and sub is appended to either one. With plugin set, this
// getter can change the disk.
text zorb_config_json::get_config_folder(bool plugin, const text& sub) {
    // The plugin side's folder is created, with the data root, when missing.
    const text folder = plugin ? text(zorb_env::get_working_folder("plugin")) : qvpaths::config_root();
    return qv_file::append_to_dir(folder, sub);
}

// Starts from the same root as get_config_folder(false, sub).
text zorb_config_json::get_global_config_folder(const text& sub) { return qvpaths::config_root(sub); }

// Belongs to the program root, not to the data root.
text zorb_config_json::get_global_xml_folder(const text& sub) {
    return qvpaths::program_root(qv_file::append_to_dir("xml", sub));
}

text zorb_config_json::get_log_folder(bool plugin, const text& sub) {
    // Both sides take their base from log_root; the plugin side names its own subfolder there.
    return qv_file::append_to_dir(plugin ? qvpaths::log_root("plugin") : qvpaths::log_root(), sub);
}
