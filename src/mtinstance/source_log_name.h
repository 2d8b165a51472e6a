#pragma once
// The name of a source's log folder: the kind tag ("IBKR", else by version "MT4", "MT5" for 5 and 54, "SIGNAL"
// for 200, "REMOTE" for 300, "unknown"), then "_" and the sanitised company (at most 40 characters) unless it is
// empty or the tag itself ignoring case, then "_" and the sanitised account (at most 64) unless empty.
#include <string>

namespace routing {

std::string source_log_name(int version, bool ibkr, const std::string& company, const std::string& account);

}  // namespace routing
