#pragma once
// Keeping the log folder bounded: the previous run's archive name and the plan of which files may go.
#include <cstdint>
#include <string>
#include <vector>

namespace routing {

// The file-safe form of a text: ASCII letters, digits and '-' kept; every run of other bytes becomes one '_'; no '_'
// at either end; at most max characters. The only path from a target's or a source's texts to a log folder name.
std::string log_sane(const std::string& name, size_t max);

// "previous_session.zip", or "<sane name>_previous_session.zip".
std::string prev_session_archive(const std::string& name);

namespace logprune {

struct candidate {
    std::string path;
    int64_t size = 0;
    int64_t time = 0;
};

struct plan {
    std::vector<std::string> victims;
    int64_t total = 0;
    int64_t freed = 0;
    bool over = false;
};

// Archives and rotated backups (main.1.log) may be deleted; the live logs may not.
bool is_deletable(const std::string& path);
plan plan_prune(const std::vector<candidate>& files, int64_t budget_bytes);

// Every regular file below the folder, with its size and last write time (0 when unreadable).
std::vector<candidate> list_folder(const std::string& folder);

}  // namespace logprune
}  // namespace routing
