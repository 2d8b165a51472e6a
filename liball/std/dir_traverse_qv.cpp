/*
 * Walks folder trees on background threads and offers their entries to a caller's handler. A start
 * splits the folder list and gives each non-empty piece a thread, whose body leads to walk and its
 * matches callback. The threads share an atomic stop flag, read before each entry, and sit in the
 * workers list, whose lock both starting and waiting take. A run must be waited for before the
 * next starts, since starting clears stop.
 */
#include "liball/std/dir_traverse_qv.h"

#include <boost/chrono/duration.hpp>
#include <boost/filesystem/directory.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/thread/thread.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <vector>

#include "liball/std/file_qv.h"
#include "liball/std/process_qv.h"
#include "liball/std/string_vec_qv.h"

namespace fs = boost::filesystem;

template class qv_protected_ptr_vec<boost::thread>;

qv_dir_traverse_base::qv_dir_traverse_base() = default;

qv_dir_traverse_base::~qv_dir_traverse_base() { cancel_and_join(); }

void qv_dir_traverse_base::cancel_and_join() {
    stop = true;
    // 4294967295 ms is about 49.7 days, in practice a wait without end.
    wait_finished(4294967295ULL);
}

bool qv_dir_traverse_base::wait_finished(uint64_t timeout_ms, bool) {
    qv_lock hold(workers);
    const auto started = std::chrono::steady_clock::now();
    for (;;) {
        bool all_ended = true;
        if (workers.items) {
            for (boost::thread* worker : *workers.items) {
                // A worker gets about 1 ms per round, so a slow one does not keep the others from
                // being joined; one already joined is no longer joinable and is passed over in the
                // next round.
                if (worker && worker->joinable() && !worker->try_join_for(boost::chrono::milliseconds(1)))
                    all_ended = false;
            }
        }
        if (all_ended) {
            workers.auto_clean();
            return true;
        }
        const auto waited = std::chrono::steady_clock::now() - started;
        // Checked after a full round, so a timeout of 0 still tries each join once. The cap of
        // 2^40 ms, about 35 years, keeps the comparison in nanoseconds within 64 bits.
        if (waited >= std::chrono::milliseconds(std::min<uint64_t>(timeout_ms, uint64_t{1} << 40))) return false;
    }
}

int32_t qv_dir_traverse_base::start_workers(const gtstring<char>& folders, bool have_handler, int32_t count,
                                            const std::function<void(fs::path)>& body) {
    finished.reset_event();
    stop = false;
    gtstring<char> list(folders);
    list.trim();
    if (list.empty()) list = qv_file::cwd();
    thread_count = count < 0 ? qv_system::logical_cores() : count;
    if (!have_handler) return -1;
    qv_lock hold(workers);
    qv_string_vec pieces(list, "|");
    for (int32_t i = 0; i < pieces.size() && !stop; ++i) {
        const gtstring<char> piece = pieces.get(i, gtstring<char>());
        if (piece.empty()) continue;
        auto worker = std::make_unique<boost::thread>([body, start = fs::path(piece.str())] { body(start); });
        workers.push_back(worker.get());
        // Let go only after the list has taken the pointer, so the thread object has an owner
        // throughout.
        worker.release();
    }
    return workers.items ? static_cast<int32_t>(workers.items->size()) : 0;
}

void qv_dir_traverse_base::walk(const fs::path& start, const std::atomic<bool>& stop, bool recursive, bool folders_only,
                                int32_t max_depth, const std::function<bool(const fs::path&)>& matches) {
    const std::string& text = start.string();
    const auto separators = std::count_if(text.begin(), text.end(), [](char c) { return c == '/' || c == '\\'; });
    // Only the start path's own separators count: "/a/b" has 2, so a max_depth of 1 skips it,
    // while 2 walks it however deep the tree goes.
    if (max_depth >= 0 && max_depth < separators) return;
    if (matches(start)) return;
    // Offers one entry; false when the walk of this folder must end.
    auto offer = [&](const fs::path& entry) {
        if (folders_only) {
            boost::system::error_code status_error;
            const fs::file_status st = fs::status(entry, status_error);
            if (status_error) return false;
            if (!fs::is_directory(st)) return true;
        }
        // The answer is dropped: a matching folder below the start is still entered in a recursive
        // walk.
        matches(entry);
        return true;
    };
    boost::system::error_code ec;
    if (recursive) {
        // directory_options::none: a link to a folder is listed as an entry and never entered
        for (fs::recursive_directory_iterator it(start, fs::directory_options::none, ec), end;
             !ec && it != end && !stop; it.increment(ec))
            if (!offer(it->path())) return;
    } else {
        for (fs::directory_iterator it(start, ec), end; !ec && it != end && !stop; it.increment(ec))
            if (!offer(it->path())) return;
    }
}

bool qv_dir_traverse_handler_test_handler::file_object_matches(fs::path path) {
    boost::system::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (ec || !fs::is_directory(st)) return false;
    std::string upper = path.string();
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The search covers the whole path, so the folder "/x/mql4/logs" matches through its parent.
    return upper.find("MQL4") != std::string::npos || upper.find("MQL5") != std::string::npos;
}

template class qv_dir_traverse_handler<qv_dir_traverse_handler_test_handler>;

void qv_start_traverse_test(const gtstring<char>& folders, bool folders_only, int thread_count, int max_depth) {
    // Declared before traversal and so destroyed after it: the workers call this object until
    // traversal has joined them.
    qv_dir_traverse_handler_test_handler handler;
    handler.folders_only = folders_only;
    handler.max_depth = max_depth;
    qv_dir_traverse_handler<qv_dir_traverse_handler_test_handler> traversal(folders, &handler, thread_count,
                                                                            4294967295ULL, false);
    traversal.wait_finished(4294967295ULL, false);
}
