#pragma once
// The configuration step of the session open: the configuration handler over config.json, and the configuration
// database config.zorbdb in the application's working folder handed to it at once, so that every later step (the
// settings migration first) finds the database in place.
#include <memory>

class config_handler;
class qv_log;

namespace core {

// The handler with its database; a database that cannot be opened is reported to the log by the database itself
// and is still handed over, so that the global state's load reports the failure where it happens.
std::shared_ptr<config_handler> open_configuration(std::shared_ptr<qv_log> main_log);

}  // namespace core
