#pragma once
// quorvane_world: the company-wide working folders and the install file read from them.
#include <mutex>

#include "liball/std/gtstring.h"

class quorvane_world {
public:
    quorvane_world() = delete;

    // The root of the working folders: a drive-root text that on this platform is an ordinary relative name.
    static gtstring<char> working_offset();
    // The company working folder (or the sub-folder inside it), created; returned even when creating failed.
    static gtstring<char> working_folder(const gtstring<char>& sub = gtstring<char>());
    static gtstring<char> working_common_folder(const gtstring<char>& sub = gtstring<char>());
    // The value of the line "key=value" (key without regard to case), or an empty text.
    static gtstring<char> read_install_folder_from_ini_file(const gtstring<char>& ini_path, const gtstring<char>& key);

private:
    static std::recursive_mutex __mutex;
    static gtstring<char> __working_offset;
};
