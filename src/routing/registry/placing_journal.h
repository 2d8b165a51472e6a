#pragma once
// The placing journal: the rows of new placements, written to a file beside orders.db before their orders may leave.
// A row in the journal survives a crash of the process as a committed orders.db row does (neither is synced to the
// disk at once), at a fraction of a commit's cost, so the sends need not wait for orders.db: its writer folds the
// rows in behind them, and the registry empties the journal whenever orders.db holds everything it was given. What
// the journal still holds at the next open (the process died before the fold) goes into orders.db before the book
// is loaded; a placement withdrawn meanwhile (its order never left) is noted in it too, and its row is removed then.
//
// The file is a run of frames, one per append: a magic number, the payload's length and checksum, then the rows.
// A frame cut short or damaged ends the reading: what follows it is not trusted.
//
// The file is mapped into memory (shared with the system's page cache), so an append is a copy into pages that are
// in place already: once there, the frame outlives the process as a written one does, without the write system call
// (some 100 us of the routing thread here when the machine had been idle for the 50 ms between two events). While
// open, the file keeps room beyond its frames, all zero bytes: a frame is written behind the last one, and emptying
// zeroes the frames' bytes, the first frame's magic number first, so no frame of before is ever read again. Closed,
// the file ends at its last frame. The room's disk blocks are taken when it is made; where that or the mapping
// fails, appends fall back to one write system call each.
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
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
    // Appends the rows as one frame; false when the journal is not open or the frame could not be written whole.
    bool append(std::span<const order_row> rows);
    // The same for rows that stay where the caller keeps them, each stamped `now` as its creation and change time
    // in the frame (the rows themselves are only read). `copy`, when given, takes the bytes of the frame written
    // (frame_rows reads the rows back): a few kilobytes at once, where a copy of each row copies its texts one by
    // one. The caller keeps the rows alive and unchanged until this returns.
    bool append(std::span<const order_row* const> rows, int64_t now, std::string* copy);
    // Empties the file.
    bool clear();

    // The rows a journal file holds, oldest first (none when it is missing).
    static std::vector<order_row> read(const std::string& path);
    // The journal's note that the placement of `uid` was withdrawn (its order never left): a row with that uid alone
    // and a status no order has.
    static order_row withdrawal(int64_t uid);
    static bool is_withdrawal(const order_row& row);
    // The frame append writes for `rows`.
    static std::string frame(std::span<const order_row> rows);
    // The rows of `frame`, one whole frame as append's `copy` took it, join `out` in their order; false (and `out`
    // as it was) when it is not one whole frame.
    static bool frame_rows(std::string_view frame, std::vector<order_row>& out);

private:
    // append for a list of rows or of pointers to rows (stamped with `*now` when given).
    template <typename Rows>
    bool append_frame(const Rows& rows, const int64_t* now, std::string* copy);
    // Where the whole frames of `size` bytes at `data` end.
    static size_t frames_end(const char* data, size_t size, std::vector<order_row>* rows);
    // Maps the file with room for `want` bytes; false leaves it unmapped (appends then write).
    bool map_locked(size_t want);
    // Leaves the file unmapped and ending at its last frame, where appends then write.
    void unmap_locked();

    mutable std::mutex mtx_;
    int fd_ = -1;
    std::string frame_;      // the last frame made for a write, under mtx_
    char* map_ = nullptr;    // the file's bytes while mapped
    size_t mapped_ = 0;      // the file's size while mapped
    size_t used_ = 0;        // where the next frame goes
    bool damaged_ = false;   // a short write's tail could not be cut off: appends refused until emptied
};

}  // namespace routing
