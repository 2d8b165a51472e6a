/*
 * Stores the requested path but refuses to open it: initialize_db returns false on every call,
 * while path() still answers the path given last.
 */
#include "src/config/zorbex_config_database.h"

#include "liball/std/log_qv.h"

zorbex_config_database::zorbex_config_database(std::shared_ptr<qv_log> log) : log_(std::move(log)) {}

zorbex_config_database::~zorbex_config_database() = default;

bool zorbex_config_database::initialize_db(const gtstring<char>& path)
{
    path_ = path;
    if (log_)
        log_->loga_v(1, __FILE__, "initialize_db", __LINE__, "[CONFIG] configuration database not available: <%s>",
                     path_.c_str());
    return false;
}
