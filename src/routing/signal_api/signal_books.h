#pragma once
// The live signal books of the Signal API sources and their files.
//
// Each source's book lives in memory on the core thread and in "signal_book_<source>.txt" in the data folder's
// "data" subfolder. One writer thread keeps the files current: every book-changing message is queued with a copy
// of its parsed pairs and its translation context, and the writer replays it with `translate` on a book of its own,
// so the core thread never waits for the disk. Jobs that arrive while the writer is busy form one batch, and each
// book changed in a batch is written once, whole, through a temporary file that is synced and renamed.
#include <cstddef>
#include <functional>
#include <string>

#include "src/routing/signal_api/json_flat.h"
#include "src/routing/signal_api/signal_book.h"
#include "src/routing/signal_api/signal_translate.h"

namespace routing::signal {

// The book file of a source (its identity hash, written as an unsigned decimal number).
std::string book_path(long long source);

// The live book of a source, read from its file on first use (core thread only). The load is logged in the main
// log; lines the file holds that cannot be read are skipped and the line says so.
signal_book& book_of(long long source);
// Forgets every live book; the next book_of reads the file again (core thread, or while it does not run).
void drop_live_books();

// Queues the save of a book after `translate` reported it changed, with the message and context it was translated
// with (core thread). A system error starting the writer reaches the caller.
void save_book(long long source, const json_flat& message, const context& ctx);
// Writes what is queued, ends the writer thread and drops the writer's books; a later save starts a new writer.
void stop_book_writer();

namespace detail {
// Test seam: runs on the writer thread before each batch is replayed, with the number of jobs in it.
void set_batch_hook(std::function<void(size_t jobs)> hook);
// Book files the writer has replaced so far in this process.
size_t book_files_written();
}  // namespace detail

}  // namespace routing::signal
