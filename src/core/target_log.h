#pragma once
// One log per IB target: the file-safe name of a target's log, the registry from target id to log name, and the
// printf-style call through which every line about one target is written. Warnings, errors and system lines reach
// the main log as well; a target without a log of its own (a MetaTrader terminal, or an IB target whose logger does
// not exist yet) writes to the main log alone. Nothing is cut.
#include <functional>
#include <string>

namespace routing {

// The display tag of a target ("3 (DU0001)"), as the global state gives it once the session installs its function;
// without one, the id alone.
void set_target_tag_function(std::function<std::string(int)> tag_of);
std::string target_tag(int target_id);

// The log name of a target: "<kind>_<account>", or "<kind>_<host>[_<port>]" when the account is empty; every part
// goes through log_sane, so no text of a target reaches the log folder's paths otherwise.
std::string target_log_name(const std::string& kind, const std::string& account, const std::string& host, int port);

// Registers (or replaces) the name under which the target's logger is known ("target/" + target_log_name).
void set_target_log_name(int target_id, const std::string& name);
// The name registered for the target; empty when none was.
std::string registered_target_log_name(int target_id);

// One line for a target at a qv_log level (0 system, 1 error, 2 warning, 3 important, 4 msg, 5 detail, 6 verbose);
// `function` names the writer and may be null.
void log_target_v(int target_id, int level, const char* function, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// The same line written to the same files, but never shown in the live view (a broker message the operator hid).
void log_target_unshown_v(int target_id, int level, const char* function, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

}  // namespace routing
