/*
 * Creates the configuration handler, then opens the database and attaches it to the handler's
 * local configuration.
 */
#include "src/session/config_open.h"

#include "liball/std/file_qv.h"
#include "src/config/_config_json.h"
#include "src/dbinterface/zorbex_config_database.h"

namespace core {

std::shared_ptr<config_handler> open_configuration(std::shared_ptr<qv_log> main_log) {
    auto handler = std::make_shared<config_handler>(true, main_log, gtstring<char>());
    auto db = std::make_shared<zorbex_config_database>(main_log);
    db->initialize_db(
        qv_file::append_to_dir(zorb_config_json::get_working_folder_app(gtstring<char>()), "config.zorbdb"));
    // Initialization comes before the hand-over, so the configuration never holds a database still
    // to be initialized. Without a local configuration the database is dropped on return.
    if (handler->local()) handler->local()->set_database(std::move(db));
    return handler;
}

}  // namespace core
