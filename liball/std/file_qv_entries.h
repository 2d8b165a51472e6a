#pragma once
// One folder's own entries, as the listing operations of qv_file see them.
#include <boost/filesystem.hpp>

namespace qv_file_entries {

// Calls f(path, status through links) for each entry. A folder that cannot be opened lists nothing and an
// error while listing ends the listing. An entry whose status cannot be taken (a link that loops, a name
// without search permission) is skipped rather than thrown out of a listing.
template <typename F>
void for_each(const boost::filesystem::path& folder, F&& f) {
    boost::system::error_code ec;
    boost::filesystem::directory_iterator it(folder, ec), end;
    while (!ec && it != end) {
        boost::system::error_code st_ec;
        boost::filesystem::file_status st = boost::filesystem::status(it->path(), st_ec);
        if (!st_ec || st.type() == boost::filesystem::file_not_found) f(it->path(), st);
        it.increment(ec);
    }
}

// A real folder, not a link to one: the walks descend only into these, so no link can make them loop.
inline bool is_real_folder(const boost::filesystem::path& p) {
    boost::system::error_code ec;
    return boost::filesystem::is_directory(boost::filesystem::symlink_status(p, ec)) && !ec;
}

}  // namespace qv_file_entries
