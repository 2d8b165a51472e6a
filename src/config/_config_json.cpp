// The configuration handler and the document of config.json.
#include "src/config/_config_json.h"

#include <filesystem>

#include "liball/std/file_qv.h"
#include "liball/std/file_set_aside.h"
#include "liball/std/log_qv.h"
#include "src/config/config_defaults.h"
#include "src/config/qvpaths.h"

namespace {

// A file that is there and holds something (an unreadable file counts): losing it would lose the operator's
// settings. A missing or empty config.json has nothing worth keeping.
bool worth_keeping(const gtstring<char>& file) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(file.str(), ec);
    if (ec || !fs::exists(st)) return false;
    if (fs::is_regular_file(st)) {
        const auto size = fs::file_size(file.str(), ec);
        return ec || size > 0;
    }
    return true;
}

}  // namespace

zorb_config_json::zorb_config_json(std::shared_ptr<qv_log> log) : config_json(std::move(log)) {}

zorb_config_json::~zorb_config_json() = default;

zorb_local_config_json::zorb_local_config_json(bool with_database, const text& sub_path, std::shared_ptr<qv_log> log)
    : zorb_config_json(std::move(log)) {
    LoadConfig(with_database, sub_path);
}

zorb_local_config_json::~zorb_local_config_json() {
    save_file(text(), text(), true);  // a failed save keeps the old file; nothing more to do at this point
    config_db.reset();
}

bool zorb_local_config_json::LoadConfig(bool with_database, const text& sub_path) {
    std::lock_guard<std::recursive_mutex> hold(mtx_);
    const text working = qv_file::append_to_dir(qvpaths::data_root(with_database ? "data" : "plugin"), sub_path);
    config_folder = with_database ? qvpaths::config_root(sub_path) : working;

    const text file = qv_file::append_to_dir(config_folder, "config.json");
    const bool parsed = parse(file, true, text());
    if (parsed && IsObject()) return true;
    if (parsed) SetNull();  // valid JSON but no object: nothing in it can be read as a setting
    if (logger_)
        logger_->loga_v(1, __FILE__, "LoadConfig", __LINE__, "Failed to load local configuration fn=<%s>",
                        file.c_str());
    if (worth_keeping(file)) set_aside(file);
    return false;
}

void zorb_local_config_json::set_aside(const text& file) {
    text error;
    const text moved = set_file_aside(file, &error);
    if (!moved.empty()) {
        if (logger_)
            logger_->loga_v(1, __FILE__, "LoadConfig", __LINE__,
                            "[CONFIG] config.json could not be used and was set aside as <%s>; the next save writes a "
                            "new one",
                            moved.c_str());
        return;
    }
    source_ = text();  // no save of this document may replace the file it could not read
    if (logger_)
        logger_->loga_v(1, __FILE__, "LoadConfig", __LINE__,
                        "[CONFIG] config.json could not be used and could not be set aside (%s); it is left as it is "
                        "and settings are not saved in this session",
                        error.c_str());
}

std::shared_ptr<zorbex_config_database> zorb_local_config_json::dbshd() const {
    std::lock_guard<std::recursive_mutex> hold(mtx_);
    return config_db;
}

void zorb_local_config_json::set_database(std::shared_ptr<zorbex_config_database> db) {
    std::lock_guard<std::recursive_mutex> hold(mtx_);
    config_db = std::move(db);
}

zorb_config_json::text zorb_local_config_json::get_config_file(const text& name) const {
    std::lock_guard<std::recursive_mutex> hold(mtx_);
    return qv_file::append_to_dir(config_folder, name);
}

config_handler::config_handler(bool with_database, std::shared_ptr<qv_log> log, const gtstring<char>& sub_path)
    : global_(std::make_unique<zorb_config_json>(log)),
      local_(std::make_unique<zorb_local_config_json>(with_database, sub_path, log)),
      with_database_(with_database),
      log_(std::move(log)),
      sub_path_(sub_path) {
    if (!global_->parse(config_defaults(), false, gtstring<char>()) && log_)
        log_->loga_v(1, __FILE__, "config_handler", __LINE__,
                     "the compiled-in defaults (config_defaults) do not parse");
}

config_handler::~config_handler() = default;
