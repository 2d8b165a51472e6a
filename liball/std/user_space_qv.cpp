// Standard folders of the user and the system on this platform.
#include "liball/std/user_space_qv.h"

#include <boost/filesystem.hpp>

#include "liball/std/file_qv.h"
#include "liball/std/world_qv.h"

// Both arguments are ignored, so no folder is made even when create is true; the next two behave
// alike.
gtstring<char> qv_user_space::get_document_folder(const gtstring<char>&, bool) { return gtstring<char>(); }

gtstring<char> qv_user_space::get_common_document_folder(const gtstring<char>&, bool) { return gtstring<char>(); }

gtstring<char> qv_user_space::get_user_folder(const gtstring<char>&, bool) { return gtstring<char>(); }

gtstring<char> qv_user_space::get_user_name() { return gtstring<char>(); }

gtstring<char> qv_user_space::get_system_folder() { return gtstring<char>(); }

gtstring<char> qv_user_space::get_program_files_folder(const gtstring<char>&) { return gtstring<char>(); }

gtstring<char> qv_user_space::get_desktop_folder(const gtstring<char>&) { return gtstring<char>(); }

// The first argument has no effect. Working out the path also asks for the common folder to be
// created, and a key that is not found falls back to the usual entry inside the reader.
gtstring<char> qv_user_space::get_install_folder(const gtstring<char>&, const gtstring<char>& key) {
    const gtstring<char> ini =
        qv_file::append_to_dir(quorvane_world::working_common_folder(gtstring<char>()), "install.ini");
    return quorvane_world::read_install_folder_from_ini_file(ini, key);
}

gtstring<char> qv_user_space::get_exec_path() {
    boost::system::error_code ec;
    // On Linux this link names the running program's file. Passing an error code makes a failed
    // read set ec instead of throwing, which the next line turns into an empty text.
    const boost::filesystem::path exe = boost::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return gtstring<char>();
    return qv_file::parent(exe.string(), 1);
}

bool qv_user_space::set_current_dir(const gtstring<char>& path) {
    qv_file::cwd(path);
    return true;
}

gtstring<char> qv_user_space::get_current_dir() { return qv_file::cwd(); }
