#pragma once
// zorb_env: the environment folders. Built once when the session opens, it names the folders in which the
// older parts of the copier keep and look for their files, all derived from the data-folder layout, and
// makes file paths inside them. The first object built is reachable process-wide through __pbridge_env.
//
// Folder and file names are joined with AddFolderToPath: a folder joined with an empty name ends in "/".
#include <memory>

#include "liball/std/qv_mfc_str.h"
#include "src/xml/xmlhandler.h"

class qv_log;

class zorb_env : public qv_xml_handler {
public:
    using text = qv_mfc_str;

    // plugin: the folders of the plugin side ("plugin" instead of "data", logs below the log folder's
    // "plugin"); folder_name: a sub-folder below the configuration, log and database folders.
    zorb_env(std::shared_ptr<qv_log> log, bool plugin, const text& folder_name);
    ~zorb_env() override;
    zorb_env(const zorb_env&) = delete;
    zorb_env& operator=(const zorb_env&) = delete;

    // This object reads and writes no XML; both answer true.
    bool from_xml() { return true; }
    bool to_xml() { return true; }

    // File paths in the folders.
    text name_env(const text& name) const;
    text name_install(const text& name) const;
    text name_update(const text& name) const;
    text name_install_xml(const text& name) const;
    text GlobalConfigFile(const text& name) const;
    text name_top(const text& name) const;
    text name_document(const text& name) const;
    text name_sound(const text& name) const;
    text name_config(const text& name) const;
    text name_xml(const text& name) const;
    text name_api(const text& name) const;
    text name_trail(const text& name) const;
    text name_database(const text& name) const;
    // The log folder itself for an empty name.
    text name_log(const text& name) const;
    // With version above 0, inside the instance's folder below the plugin folder; an empty text when the
    // instance's names would not make a single plain folder name.
    text name_plugin(const text& name, const text& first, const text& second, int version) const;

    // The folders, for the environment view.
    const text& config_folder() const { return config_folder_; }
    const text& env_folder() const { return env_folder_; }
    const text& log_folder() const { return log_folder_; }
    const text& trail_folder() const { return trail_folder_; }
    const text& database_folder() const { return database_folder_; }
    const text& xml_folder() const { return xml_folder_; }
    const text& install_folder() const { return install_folder_; }
    const text& api_folder() const { return api_folder_; }
    bool plugin() const { return plugin_; }

    static text get_install_folder();
    // The data root joined with sub; creates the data root and, for a non-empty sub, that folder.
    static text get_working_folder(const gtstring<char>& sub);
    static gtstring<char> get_log_folder(bool plugin, const gtstring<char>& sub);
    static gtstring<char> get_config_folder(bool plugin, const gtstring<char>& sub);
    // The log folder (its "plugin" for the plugin side), then "/tmp_<process id>".
    static text tmp_log_folder(bool plugin);
    // Where the maker's earlier copier kept its files.
    static text get_prior_version_install_folder();
    static bool create_folders() { return true; }
    // Copies contract.db in the API folder of __pbridge_env to contract.db.backup beside it.
    static bool backup_config_contract_db();

private:
    std::shared_ptr<qv_log> log_;
    text env_folder_;
    text bugreport_folder_;
    text top_folder_;
    text documentation_folder_;
    text config_folder_;
    text folder_name_;
    text plugin_folder_;
    text api_folder_;
    text log_root_;
    text log_folder_;
    text trail_folder_;
    text database_folder_;
    text global_config_folder_;
    text xml_folder_;
    text sounds_folder_;
    text install_folder_;
    bool plugin_ = false;
};

// The environment folders of the process; null before the session open builds them.
extern zorb_env* __pbridge_env;
