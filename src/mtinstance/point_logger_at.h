#pragma once
// Points a log at a file below the application's log folder: the given log when there is one, else the log map's
// log of a key made from the path (FNV-1a 64 of the path with '\' as '/' and in lower case, its two top bits set to
// 01, so such keys never meet the map's fixed ids); a log whose file differs (ignoring case) is re-pointed. Paths
// that differ only in case share one log. None without a log map.
#include <memory>

#include "liball/std/gtstring.h"

class qv_log;

std::shared_ptr<qv_log> point_logger_at(const gtstring<char>& relative_path, std::shared_ptr<qv_log> log);
