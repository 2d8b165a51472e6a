#include "src/routing/signal_api/signal_books.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "liball/std/file_qv.h"
#include "liball/std/slot.h"
#include "src/config/_config_json.h"
#include "src/core/main_log.h"
#include "src/core/zorbex_log.h"

namespace routing::signal {
namespace {

struct book_job {
    long long source = 0;
    std::string path;
    json_flat message;
    context ctx;
};

// One per process. It is never destroyed: a writer thread still running at process exit is left alone, not joined.
struct book_writer {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<book_job> queue;
    std::thread thread;
    bool stop = false;
    // The writer's own books, apart from the live ones; writer thread only (and the stop, after the join).
    std::map<long long, signal_book> books;
    slot<std::function<void(size_t)>> batch_hook;
    std::atomic<size_t> files_written{0};
};

book_writer& writer() {
    static book_writer* const w = new book_writer;
    return *w;
}

// The live books; core thread only.
std::map<long long, signal_book>& live_books() {
    static std::map<long long, signal_book> books;
    return books;
}

// Reads a book file into `book`; answers the number of skipped lines, or -1 when the file cannot be read.
int load(const std::string& path, signal_book& book) {
    gtstring<char> text;
    if (qv_file::read(gtstring<char>(path), text, gtstring<char>(), true) < 0) return -1;
    return book.deserialize(text.str());
}

void write_book_file(const std::string& path, const signal_book& book) {
    std::string why;
    switch (qv_file::replace(gtstring<char>(path), book.serialize(), &why)) {
        case qv_file::replace_step::done: ++writer().files_written; break;
        case qv_file::replace_step::write_failed:
            zorbex_log::printa(core::main_log(), 1, "write_book_file", true,
                               "[SIGNAL] the book <%s> could not be written - live oids are lost at a restart", path);
            break;
        case qv_file::replace_step::rename_failed:
            zorbex_log::printa(core::main_log(), 1, "write_book_file", true,
                               "[SIGNAL] the book <%s> could not be replaced: %s", path, why);
            break;
    }
}

// One batch: every job replayed on the writer's own book of its source, then each changed book written once.
void write_batch(std::deque<book_job>& batch) {
    book_writer& w = writer();
    std::map<long long, std::string> changed;
    for (book_job& job : batch) {
        auto it = w.books.find(job.source);
        if (it == w.books.end()) {
            it = w.books.emplace(job.source, signal_book{}).first;
            load(job.path, it->second);
        }
        translate(job.message, it->second, job.ctx);
        changed[job.source] = job.path;
    }
    for (const auto& [source, path] : changed) write_book_file(path, w.books[source]);
}

void book_writer_loop() {
    book_writer& w = writer();
    for (;;) {
        std::deque<book_job> batch;
        std::function<void(size_t)> hook;
        bool stopping = false;
        {
            std::unique_lock<std::mutex> g(w.lock);
            w.wake.wait(g, [&] { return w.stop || !w.queue.empty(); });
            stopping = w.stop;
            batch.swap(w.queue);
            hook = w.batch_hook.get();
        }
        if (!batch.empty()) {
            if (hook) hook(batch.size());
            // A book that cannot be replayed or written must not end the thread that keeps every other book.
            try {
                write_batch(batch);
            } catch (const std::exception& e) {
                zorbex_log::printa(core::main_log(), 1, "book_writer_loop", true, "[SIGNAL] book writer: %s", e.what());
            }
        }
        if (stopping) {
            std::lock_guard<std::mutex> g(w.lock);
            if (w.queue.empty()) return;
        }
    }
}

}  // namespace

std::string book_path(long long source) {
    const std::string name = "signal_book_" + std::to_string(static_cast<unsigned long long>(source)) + ".txt";
    return qv_file::append_to_dir(zorb_config_json::get_working_folder_app(gtstring<char>()), name).str();
}

signal_book& book_of(long long source) {
    auto& books = live_books();
    if (auto it = books.find(source); it != books.end()) return it->second;
    signal_book& book = books[source];
    const int skipped = load(book_path(source), book);
    if (skipped < 0) return book;
    zorbex_log::printa(core::main_log(), skipped > 0 ? 2 : 3, "book_of", true,
                       "[SIGNAL] book of source %llu loaded: %d live oid(s)%s", static_cast<unsigned long long>(source),
                       static_cast<int>(book.entries.size()), skipped > 0 ? " - unreadable line(s) were SKIPPED" : "");
    return book;
}

void drop_live_books() { live_books().clear(); }

void save_book(long long source, const json_flat& message, const context& ctx) {
    book_writer& w = writer();
    book_job job{source, book_path(source), message, ctx};
    {
        std::lock_guard<std::mutex> g(w.lock);
        w.queue.push_back(std::move(job));
        if (!w.thread.joinable()) w.thread = std::thread(book_writer_loop);
    }
    w.wake.notify_one();
}

void stop_book_writer() {
    book_writer& w = writer();
    {
        std::lock_guard<std::mutex> g(w.lock);
        if (!w.thread.joinable()) return;
        w.stop = true;
    }
    w.wake.notify_one();
    w.thread.join();
    std::lock_guard<std::mutex> g(w.lock);
    w.stop = false;
    w.books.clear();
}

namespace detail {

void set_batch_hook(std::function<void(size_t jobs)> hook) { writer().batch_hook.install(std::move(hook)); }

size_t book_files_written() { return writer().files_written.load(); }

}  // namespace detail

}  // namespace routing::signal
