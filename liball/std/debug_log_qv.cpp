/*
 * Hands out one shared debug log: the first create builds it, and destroy frees it and lets a
 * later create start over.
 */
#include "liball/std/debug_log_qv.h"

#include "liball/std/file_qv.h"

namespace {
const char* const debug_folder = "c:\\debuglib\\logdebug";
const char* const debug_file = "c:\\debuglib\\logdebug\\debug.log";
}  // namespace

qv_debug_log* qv_debug_log::__instance = nullptr;

qv_debug_log::qv_debug_log(const gtstring<char>& name, bool close_flag, int open_mode, unsigned prefix_flags)
    : qv_log(name, close_flag, open_mode, prefix_flags, 6) {
    if (name.empty()) file_name_ = gtstring<char>(debug_file);  // opened by the first write
}

qv_debug_log* qv_debug_log::create(const gtstring<char>& name, bool close_flag, int open_mode, unsigned prefix_flags) {
    // Arguments count only on the call that builds the log: while an instance exists, a different
    // name or mode is ignored.
    if (!__instance) __instance = new qv_debug_log(name, close_flag, open_mode, prefix_flags);
    return __instance;
}

qv_debug_log* qv_debug_log::create_default(const gtstring<char>& name, bool close_flag, int open_mode,
                                           unsigned prefix_flags) {
    return create(qv_file::append_to_dir(gtstring<char>(debug_folder), name), close_flag, open_mode, prefix_flags);
}

void qv_debug_log::destroy() {
    delete __instance;
    // Without the null, has_instance would stay true and create would return the freed object.
    __instance = nullptr;
}
