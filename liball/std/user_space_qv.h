#pragma once
// qv_user_space: where the user's and the system's standard folders, the executable and the current
// directory are. This platform has no per-user document, desktop or program-files folders: those give an
// empty text, so callers fall back to their own defaults.
#include "liball/std/gtstring.h"

class qv_user_space {
public:
    qv_user_space() = delete;

    static gtstring<char> get_document_folder(const gtstring<char>& sub = gtstring<char>(), bool create = false);
    static gtstring<char> get_common_document_folder(const gtstring<char>& sub = gtstring<char>(), bool create = false);
    static gtstring<char> get_user_folder(const gtstring<char>& sub = gtstring<char>(), bool create = false);
    static gtstring<char> get_user_name();
    static gtstring<char> get_system_folder();
    static gtstring<char> get_program_files_folder(const gtstring<char>& sub = gtstring<char>());
    static gtstring<char> get_desktop_folder(const gtstring<char>& sub = gtstring<char>());
    // The install folder named under key in the install file of the common working folder.
    static gtstring<char> get_install_folder(const gtstring<char>& unused, const gtstring<char>& key);
    // The running executable's folder, without a trailing slash; empty when it cannot be found.
    static gtstring<char> get_exec_path();
    static bool set_current_dir(const gtstring<char>& path);
    static gtstring<char> get_current_dir();
};
