#pragma once
// qv_dir_traverse_handler<H>: walks one or more folder trees at once, one worker thread per folder of a "|" list,
// and offers every entry to a handler of type H, which decides what matches and keeps what it wants (several
// workers call it at once, so a handler that records must lock itself). H provides
//   bool file_object_matches(boost::filesystem::path)  asked for each start folder (true: that folder is not walked)
//                                                       and then for every entry met;
//   bool folders_only                                    only folders are offered;
//   int32_t max_depth                                    a start folder with more '/' and '\' is not walked (< 0: no
//                                                       limit).
// Links to folders are offered but never entered. The object owns its workers and joins them: its destructor sets
// stop, which ends every walk at its next entry, and joins; no worker is ever detached.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include <boost/filesystem/path.hpp>

#include "liball/std/gtstring.h"
#include "liball/std/qv_event.h"
#include "liball/std/qv_mutex.h"
#include "liball/std/qv_protected_ptr_vec.h"

namespace boost {
class thread;
}
// Built where the thread type is complete (dir_traverse_qv.cpp), so that users of this header need no thread header.
extern template class qv_protected_ptr_vec<boost::thread>;

// What a traversal does whatever its handler type: the workers, the wait for them and the walk of one folder.
class qv_dir_traverse_base : public qv_mutex {
public:
    // Joins the workers in rounds of 1 ms per thread until all have ended (true; the thread objects are then
    // released) or timeout_ms has passed (false; the workers go on and stay). Not from one of the workers.
    bool wait_finished(uint64_t timeout_ms, bool unused = false);

    // Recorded only (a negative count is the number of logical cores): a run has one worker per folder.
    std::atomic<int32_t> thread_count{0};
    // Cancels the run: the workers end at their next entry. Cleared by each start.
    std::atomic<bool> stop{false};
    qv_event finished{true};
    qv_protected_ptr_vec<boost::thread> workers{"qv_protected_ptr_vec", true};

protected:
    qv_dir_traverse_base();
    ~qv_dir_traverse_base() override;

    // Starting a run once the earlier one has ended (the caller waited and holds the object's lock): the list is
    // trimmed (blank: the current folder) and every non-empty "|" piece gets a worker running body; -1 without a
    // handler. Answers the number of workers.
    int32_t start_workers(const gtstring<char>& folders, bool have_handler, int32_t count,
                          const std::function<void(boost::filesystem::path)>& body);
    // Sets stop and joins every worker.
    void cancel_and_join();
    // The walk of one start folder under the depth rule; matches is the handler's question.
    static void walk(const boost::filesystem::path& start, const std::atomic<bool>& stop, bool recursive,
                     bool folders_only, int32_t max_depth,
                     const std::function<bool(const boost::filesystem::path&)>& matches);
};

template <typename H>
class qv_dir_traverse_handler : public qv_dir_traverse_base {
public:
    // With a handler, starts a run at once. The last argument has no effect: every worker walks its whole tree.
    qv_dir_traverse_handler(const gtstring<char>& folders, H* handler, int thread_count, uint64_t timeout_ms,
                            bool unused = false) {
        if (handler) start_traverse(folders, handler, thread_count, timeout_ms, unused);
    }
    ~qv_dir_traverse_handler() override { cancel_and_join(); }

    // Waits up to timeout_ms for an earlier run (-1 when it has not ended), then starts one worker per folder;
    // -1 for a null handler. The handler must outlive the run.
    int32_t start_traverse(const gtstring<char>& folders, H* new_handler, int count, uint64_t timeout_ms,
                           bool unused = false) {
        if (!wait_finished(timeout_ms, unused)) return -1;
        qv_lock hold(*this);
        handler = new_handler;
        return start_workers(folders, new_handler != nullptr, count, [this](boost::filesystem::path start) {
            do_traverse_thread(std::move(start), this, true);
        });
    }

    // The body of one worker: walks when the object is given, not stopped and has a handler.
    static void do_traverse_thread(boost::filesystem::path start, qv_dir_traverse_handler* traversal, bool recursive) {
        if (!traversal || traversal->stop || !traversal->handler.load()) return;
        do_traverse(std::move(start), traversal, recursive);
    }

    // The walk of one folder; reads the object's stop and handler and the handler's two fields, writes nothing.
    static void do_traverse(boost::filesystem::path start, qv_dir_traverse_handler* traversal, bool recursive) {
        if (!traversal) return;
        H* h = traversal->handler.load();
        if (!h) return;
        walk(start, traversal->stop, recursive, h->folders_only, h->max_depth,
             [h](const boost::filesystem::path& p) { return h->file_object_matches(p); });
    }

    std::atomic<H*> handler{nullptr};
};

// The handler of the test run: a folder whose path holds "MQL4" or "MQL5" in any case matches.
class qv_dir_traverse_handler_test_handler : public qv_mutex {
public:
    bool file_object_matches(boost::filesystem::path path);

    bool folders_only = false;
    int32_t max_depth = -1;
};

extern template class qv_dir_traverse_handler<qv_dir_traverse_handler_test_handler>;

// Walks the folders with the test handler and waits for the end.
void qv_start_traverse_test(const gtstring<char>& folders, bool folders_only, int thread_count, int max_depth);
