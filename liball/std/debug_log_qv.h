#pragma once
// qv_debug_log: a process-wide debug log at level 6. Its users must not race its creation or destruction.
#include "liball/std/log_qv.h"

class qv_debug_log : public qv_log {
public:
    // An empty name gives the library's traditional debug file name, opened on the first write.
    qv_debug_log(const gtstring<char>& name, bool close_flag, int open_mode, unsigned prefix_flags);

    static qv_debug_log* create(const gtstring<char>& name, bool close_flag, int open_mode, unsigned prefix_flags);
    // Like create, with the name placed in the library's traditional debug folder.
    static qv_debug_log* create_default(const gtstring<char>& name, bool close_flag, int open_mode,
                                        unsigned prefix_flags);
    static void destroy();
    static qv_debug_log* instance() { return __instance; }
    static bool has_instance() { return __instance != nullptr; }

private:
    static qv_debug_log* __instance;
};
