#pragma once
// The application's main log, for code below the session library. The application object installs where it is
// found for as long as it lives; until then, and after, the answer is empty and callers write to the view alone.
#include <memory>

class qv_log;

namespace core {

using main_log_source = std::shared_ptr<qv_log> (*)();

// Installs the source (nullptr: none). Safe to call while other threads read.
void set_main_log_source(main_log_source source);
// Removes the source only when it is still the given one.
void clear_main_log_source(main_log_source source);

// The main log, empty when there is none.
std::shared_ptr<qv_log> main_log();

}  // namespace core
