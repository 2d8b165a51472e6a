#pragma once
// The placing journal: the rows of new placements, appended to a file beside orders.db with one write system call
// per call, before their orders may leave. A row in the journal survives a crash of the process as a committed
// orders.db row does (neither is synced to the disk at once), at a fraction of a commit's cost, so the sends need
// not wait for orders.db: its writer folds the rows in behind them, and the registry empties the journal whenever
// orders.db holds everything it was given. What the journal still holds at the next open (the process died before
// the fold) goes into orders.db before the book is loaded.
//
// The file is a run of frames, one per append: a magic number, the payload's length and checksum, then the rows.
// A frame cut short or damaged ends the reading: what follows it is not trusted.
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "src/routing/registry/order_row.h"

namespace routing {

class placing_journal {
public:
    placing_journal() = default;
    ~placing_journal();
    placing_journal(const placing_journal&) = delete;
    placing_journal& operator=(const placing_journal&) = delete;

    // Opens the file for appending (made, readable by this user only, when missing); false when it cannot be.
    bool open(const std::string& path);
    void close();
    bool is_open() const;
    // Appends the rows in one write; false when the journal is not open or the write did not take all of it.
    bool append(std::span<const order_row> rows);
    // Empties the file.
    bool clear();

    // The rows a journal file holds, oldest first (none when it is missing).
    static std::vector<order_row> read(const std::string& path);
    // The frame append writes for `rows`.
    static std::string frame(std::span<const order_row> rows);

private:
    // Makes the frame in `out` (its room is kept from one append to the next).
    static void frame_into(std::string& out, std::span<const order_row> rows);

    mutable std::mutex mtx_;
    int fd_ = -1;
    std::string frame_;  // the last frame written, under mtx_
};

}  // namespace routing
