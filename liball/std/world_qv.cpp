// Company working folders and the install file.
#include "liball/std/world_qv.h"

#include "liball/std/file_qv.h"
#include "liball/std/file_qv_filter.h"

// Guards __working_offset, which is filled on first use.
std::recursive_mutex quorvane_world::__mutex;
gtstring<char> quorvane_world::__working_offset;

namespace {

const char* const company_folder = "quorvane.com";

// Creates the base before the subfolder, since the second path lies inside the first. An empty sub
// gives the base itself.
gtstring<char> make_folder(const gtstring<char>& base, const gtstring<char>& sub) {
    qv_file::create_directory(base);
    if (sub.empty()) return base;
    const gtstring<char> path = qv_file::append_to_dir(base, sub);
    qv_file::create_directory(path);
    return path;
}

}  // namespace

gtstring<char> quorvane_world::working_offset() {
    std::lock_guard<std::recursive_mutex> lock(__mutex);
    // Set once and then kept, so later calls see the same root. The copy is returned while the
    // lock is still held.
    if (__working_offset.empty()) __working_offset = gtstring<char>("c:\\");
    return __working_offset;
}

gtstring<char> quorvane_world::working_folder(const gtstring<char>& sub) {
    return make_folder(qv_file::append_to_dir(working_offset(), company_folder), sub);
}

gtstring<char> quorvane_world::working_common_folder(const gtstring<char>& sub) {
    return make_folder(qv_file::append_to_dir(working_offset(), std::string(company_folder) + "/common"), sub);
}

gtstring<char> quorvane_world::read_install_folder_from_ini_file(const gtstring<char>& ini_path,
                                                                 const gtstring<char>& key) {
    gtstring<char> content;
    // A file that is empty or cannot be read gives the same empty result as a missing key.
    if (qv_file::read(ini_path, content) <= 0) return gtstring<char>();
    const std::string& text = content.str();
    // The caller's key first, else the usual "InstallPath"; the value starts after whichever was found.
    std::string search = key.str() + "=";
    size_t at = qv_file_filter::find_nocase(text, search);
    if (at == std::string::npos) {
        search = "InstallPath=";
        at = qv_file_filter::find_nocase(text, search);
        if (at == std::string::npos) return gtstring<char>();
    }
    // search holds whichever key matched, so its length leads to the first character of the value.
    const size_t start = at + search.size();
    // Stopping at the carriage return first keeps it out of the value: "InstallPath=/opt/app"
    // followed by CR LF gives "/opt/app". A last line without an ending runs to the end of the
    // text.
    size_t end = text.find('\r', start);
    if (end == std::string::npos) end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    return start < end ? text.substr(start, end - start) : std::string();
}
