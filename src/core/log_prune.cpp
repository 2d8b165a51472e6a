/*
 * Turns free text into names fit for files and decides which log files may go. A listing from
 * list_folder feeds plan_prune, which sums the sizes and picks victims among the files
 * is_deletable accepts. Nothing is deleted here: the caller carries out the plan.
 */
#include "src/core/log_prune.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace routing {

std::string log_sane(const std::string& name, size_t max) {
    std::string out;
    bool pending = false;
    for (char c : name) {
        // ASCII only, whatever the locale: a byte of a multibyte character is never a letter here.
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (keep) {
            // The underscore is written only once a kept character follows, so runs collapse and
            // none stands at either end: " a  b!" gives "a_b".
            if (pending && !out.empty()) out += '_';
            pending = false;
            out += c;
        } else {
            pending = true;
        }
    }
    // The cut can land just after an underscore, hence the trim below: "ab cd" with max 3 becomes
    // "ab_", then "ab".
    if (out.size() > max) out.resize(max);
    while (!out.empty() && out.back() == '_') out.pop_back();
    return out;
}

std::string prev_session_archive(const std::string& name) {
    std::string sane = log_sane(name, 40);
    return (sane.empty() ? std::string("previous_session") : sane + "_previous_session") + ".zip";
}

namespace logprune {

// Judges by the file name alone. Besides zips, a name passes when only digits stand between its
// last two dots: main.1.log does, main.log and main.old.log do not.
bool is_deletable(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) return false;
    auto ends_with = [&](const char* s) {
        size_t n = std::char_traits<char>::length(s);
        return name.size() >= n && name.compare(name.size() - n, n, s) == 0;
    };
    if (ends_with(".zip") || ends_with(".ZIP")) return true;
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    std::string stem = name.substr(0, dot);
    size_t inner = stem.rfind('.');
    if (inner == std::string::npos || inner + 1 >= stem.size()) return false;
    return std::all_of(stem.begin() + long(inner) + 1, stem.end(), [](char c) { return c >= '0' && c <= '9'; });
}

plan plan_prune(const std::vector<candidate>& files, int64_t budget) {
    plan p;
    std::vector<const candidate*> deletable;
    for (const auto& f : files) {
        p.total += f.size;
        if (is_deletable(f.path)) deletable.push_back(&f);
    }
    if (budget <= 0 || p.total <= budget) return p;
    // Oldest first; the stable sort leaves files of equal time in listing order.
    std::stable_sort(deletable.begin(), deletable.end(),
                     [](const candidate* a, const candidate* b) { return a->time < b->time; });
    int64_t remaining = p.total;
    // Stops as soon as the rest fits. With a total of 150, a budget of 100 and deletable files of
    // 30, 50 and 40 from oldest to newest, the first two go, leaving 70, and the third stays.
    for (const candidate* f : deletable) {
        if (remaining <= budget) break;
        p.victims.push_back(f->path);
        p.freed += f->size;
        remaining -= f->size;
    }
    p.over = remaining > budget;
    return p;
}

std::vector<candidate> list_folder(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<candidate> out;
    std::error_code ec;
    // An error of the walk itself ends it, and the files gathered so far are returned. Errors on a
    // single file go to e2, so they do not stop the walk.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e2;
        // is_regular_file follows links, so a link to a file needs its own test to be left out.
        if (!it->is_regular_file(e2) || it->is_symlink(e2)) continue;
        candidate c;
        c.path = it->path().string();
        auto size = it->file_size(e2);
        c.size = e2 ? 0 : int64_t(size);
        auto t = it->last_write_time(e2);
        c.time = e2 ? 0 : int64_t(t.time_since_epoch().count());
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace logprune
}  // namespace routing
