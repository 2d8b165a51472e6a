#pragma once
// The application's main log, for code below the session library. The application object installs where it is
// found for as long as it lives; until then, and after, the answer is empty and callers write to the view alone.
#include <memory>

class qv_log;
class qv_log_map;

namespace core {

using main_log_source = std::shared_ptr<qv_log> (*)();

// Installs the source (nullptr: none). Safe to call while other threads read.
void set_main_log_source(main_log_source source);
// Removes the source only when it is still the given one.
void clear_main_log_source(main_log_source source);

// The main log, empty when there is none.
std::shared_ptr<qv_log> main_log();

// The application's log map (the logs of the sources are created in it), installed the same way; empty when none.
using log_map_source = std::shared_ptr<qv_log_map> (*)();
void set_log_map_source(log_map_source source);
void clear_log_map_source(log_map_source source);
std::shared_ptr<qv_log_map> log_map();

}  // namespace core
