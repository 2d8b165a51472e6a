#pragma once
// The configuration handler: the compiled-in defaults (global()) and the operator's config.json (local()),
// each a JSON document read and written by JSON-pointer path with a default at every read. There is no
// fallback from one document to the other.
#include <memory>

#include "liball/std/config_json.h"
#include "liball/std/gtstring.h"

class qv_log;
class zorbex_config_database;

// A configuration document, with the static functions that name the program's folders.
class zorb_config_json : public config_json {
public:
    using text = gtstring<char>;

    explicit zorb_config_json(std::shared_ptr<qv_log> log);
    ~zorb_config_json() override;

    static text get_install_folder();
    static text get_documentation_file(const text& name);
    static text get_working_folder(const text& sub);
    static text get_working_folder_app(const text& sub);
    static text get_working_folder_plugin(const text& sub);
    // plugin: the data root's "plugin" (created when missing); else the configuration folder; then sub.
    static text get_config_folder(bool plugin, const text& sub);
    static text get_global_config_folder(const text& sub);
    static text get_global_xml_folder(const text& sub);
    // The log folder, then "plugin" when plugin is set, then sub.
    static text get_log_folder(bool plugin, const text& sub);
};

// The document of config.json; it also holds the handle of the configuration database, which the session open
// opens and hands over (the configuration library does not know how the database is made).
class zorb_local_config_json : public zorb_config_json {
public:
    zorb_local_config_json(bool with_database, const text& sub_path, std::shared_ptr<qv_log> log);
    // Saves the document (indented) to the file it was loaded from, then lets the database go.
    ~zorb_local_config_json() override;

    // Reads config.json from the configuration folder (with_database) or the plugin working folder; true
    // when it was read and holds a JSON object. A file that is there but unusable is set aside first.
    bool LoadConfig(bool with_database, const text& sub_path);
    // The configuration database; empty until the session open hands it over.
    std::shared_ptr<zorbex_config_database> dbshd() const;
    void set_database(std::shared_ptr<zorbex_config_database> db);
    // A file beside config.json.
    text get_config_file(const text& name) const;

protected:
    text config_folder;
    std::shared_ptr<zorbex_config_database> config_db;

private:
    // Moves an unusable config.json out of the way so that no save ever overwrites it.
    void set_aside(const text& file);
};

class config_handler {
public:
    config_handler(bool with_database, std::shared_ptr<qv_log> log, const gtstring<char>& sub_path);
    virtual ~config_handler();
    config_handler(const config_handler&) = delete;
    config_handler& operator=(const config_handler&) = delete;

    zorb_config_json* global() const { return global_.get(); }
    zorb_local_config_json* local() const { return local_.get(); }
    std::shared_ptr<qv_log> logger() const { return log_; }

private:
    // Declared in this order so that destruction releases sub_path, the log, config.json (saved) and last
    // the defaults.
    std::unique_ptr<zorb_config_json> global_;
    std::unique_ptr<zorb_local_config_json> local_;
    bool with_database_;
    std::shared_ptr<qv_log> log_;
    gtstring<char> sub_path_;
};
