#include "src/routing/registry/placing_journal.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <type_traits>

namespace routing {

namespace {

constexpr uint32_t k_magic = 0x564c5034;            // "VLP4": checksummed eight bytes at a time
constexpr uint32_t k_magic_untraded = 0x564c5033;   // "VLP3": the same, rows without their traded symbol (earlier runs)
constexpr uint32_t k_magic_ungrouped = 0x564c5032;  // "VLP2": the same, rows without their FA group either
constexpr uint32_t k_magic_bytewise = 0x564c504a;   // "VLPJ": the first files, checksummed byte by byte (FNV-1a)
constexpr size_t k_header = 12;                    // magic, payload length, checksum
constexpr const char* k_withdrawn = "Withdrawn";   // a withdrawal's status: no order row has it
constexpr size_t k_room = size_t{1} << 20;         // the mapped file's first size: some 250 events of 20 copies

// The checksum is on the routing thread's path for every event (some 5 kB a frame), so it takes eight bytes a step.
// Each step (xor, multiply by an odd number, xor-shift) is a bijection of the state for a given word, so changing
// any one word of a frame always changes the 64-bit state; the 32 bits kept miss a damage once in four billion.
uint32_t checksum(const char* data, size_t size) {
    constexpr uint64_t k_mul = 0x9e3779b97f4a7c15ull;
    uint64_t h = k_mul ^ size;
    const auto step = [&h](uint64_t word) {
        h = (h ^ word) * k_mul;
        h ^= h >> 29;
    };
    const auto word_at = [data](size_t at) {
        uint64_t word;
        std::memcpy(&word, data + at, 8);
        return word;
    };
    size_t i = 0;
    // Four words a turn of the loop (the same steps, in the same order): the loop's own count and test are paid
    // once for 32 bytes. Each word is read on its own, straight into its step (read as one block of 32 bytes, the
    // words went through the stack).
    for (; i + 32 <= size; i += 32) {
        step(word_at(i));
        step(word_at(i + 8));
        step(word_at(i + 16));
        step(word_at(i + 24));
    }
    for (; i + 8 <= size; i += 8) step(word_at(i));
    // The last bytes (fewer than eight) as a word filled up with zero bytes, read by fixed moves rather than a call of
    // memcpy: two reads that may overlap, each byte landing where its place in the word is.
    const size_t n = size - i;
    const auto* tail = reinterpret_cast<const unsigned char*>(data + i);
    uint64_t last = 0;
    if (n >= 4) {
        uint32_t head, end;
        std::memcpy(&head, tail, 4);
        std::memcpy(&end, tail + n - 4, 4);
        last = uint64_t{head} | uint64_t{end} << (8 * (n - 4));
    } else if (n > 0) {
        last = uint64_t{tail[0]} | uint64_t{tail[n / 2]} << (8 * (n / 2)) | uint64_t{tail[n - 1]} << (8 * (n - 1));
    }
    step(last);
    return static_cast<uint32_t>(h ^ (h >> 32));
}

uint32_t checksum_bytewise(const char* data, size_t size) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i) h = (h ^ static_cast<unsigned char>(data[i])) * 16777619u;
    return h;
}

// How much of a row a frame holds: frames of earlier runs end each row before its traded symbol, the first ones
// before its FA group too.
enum class row_form { ungrouped, untraded, whole };

row_form form_of(uint32_t magic) {
    return magic == k_magic ? row_form::whole : magic == k_magic_untraded ? row_form::untraded : row_form::ungrouped;
}

// The row's columns in the order a frame holds them: sizing, writing and reading all walk this one list. Numbers
// are stored as their bytes in memory, texts as their length (4 bytes) and their bytes. `times` visits the
// creation and change times (a frame of rows stamped as they are written puts the stamp in their place).
template <typename Row, typename Visit, typename Times>
void columns(Row& r, Visit&& v, row_form form, Times&& times) {
    v(r.uid);
    v(r.target_id);
    v(r.src_type);
    v(r.source_id);
    v(r.ticket);
    v(r.prev_ticket);
    v(r.posid);
    v(r.role);
    v(r.parent_uid);
    v(r.perm_id);
    v(r.order_id);
    v(r.symbol);
    v(r.conid);
    v(r.action);
    v(r.otype);
    v(r.source_size);
    v(r.osize);
    v(r.lmt);
    v(r.aux);
    v(r.account);
    v(r.algo);
    v(r.filled);
    v(r.avg_price);
    v(r.status);
    times(r.created_ms);
    times(r.updated_ms);
    if (form == row_form::ungrouped) return;
    v(r.fa_group);
    if (form == row_form::whole) v(r.traded_symbol);
}

template <typename Row, typename Visit>
void columns(Row& r, Visit&& v, row_form form = row_form::whole) {
    columns(r, v, form, v);
}

template <typename T>
constexpr bool is_text = std::is_same_v<std::remove_cvref_t<T>, std::string>;

size_t stored_size(const order_row& r) {
    size_t n = 0;
    columns(r, [&n](const auto& value) {
        if constexpr (is_text<decltype(value)>) n += 4 + value.size();
        else n += sizeof value;
    });
    return n;
}

// Copies a text's n bytes. A row's texts are short (a role, a side, a symbol): up to 16 bytes they go as two
// moves of a fixed size that may overlap, reading and writing only those n bytes, instead of a call of memcpy each
// (nine a row, twenty rows an event on the routing thread).
inline void copy_text(char* to, const char* from, size_t n) {
    if (n > 16) {
        std::memcpy(to, from, n);
    } else if (n >= 8) {
        uint64_t head, tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + n - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4) {
        uint32_t head, tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + n - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + n - 4, &tail, 4);
    } else if (n > 0) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

// Writes into room made beforehand: one resize of the frame, then plain copies (an append per column checked
// the room each time).
struct writer {
    char* at;
    template <typename T>
    void put(const T& value) {
        std::memcpy(at, &value, sizeof(T));
        at += sizeof(T);
    }
    void operator()(const std::string& text) {
        put(static_cast<uint32_t>(text.size()));
        copy_text(at, text.data(), text.size());
        at += text.size();
    }
    template <typename T>
    void operator()(const T& value) {
        put(value);
    }
};

// Reads values from one payload; any read past its end leaves `ok` false.
struct reader {
    const char* at;
    const char* end;
    bool ok = true;

    template <typename T>
    T get() {
        T value{};
        if (!ok || static_cast<size_t>(end - at) < sizeof(T)) {
            ok = false;
            return value;
        }
        std::memcpy(&value, at, sizeof(T));
        at += sizeof(T);
        return value;
    }
    std::string text() {
        const auto size = get<uint32_t>();
        if (!ok || static_cast<size_t>(end - at) < size) {
            ok = false;
            return {};
        }
        std::string s(at, size);
        at += size;
        return s;
    }
};

order_row get_row(reader& in, row_form form) {
    order_row r;
    columns(
        r,
        [&in](auto& value) {
            if constexpr (is_text<decltype(value)>) value = in.text();
            else value = in.get<std::remove_cvref_t<decltype(value)>>();
        },
        form);
    return r;
}


// A frame's rows as a list of rows or of pointers to rows.
const order_row& row_of(const order_row& r) { return r; }
const order_row& row_of(const order_row* r) { return *r; }

// The bytes of the frame for `rows`.
template <typename Rows>
size_t frame_size(const Rows& rows) {
    size_t payload = 4;
    for (const auto& r : rows) payload += stored_size(row_of(r));
    return k_header + payload;
}

// Writes the frame of `size` (frame_size) bytes for `rows` at `out`, its header after the rows; each row's times are
// `*now` when it is given.
template <typename Rows>
void frame_at(char* out, size_t size, const Rows& rows, const int64_t* now) {
    writer w{out + k_header};
    w.put(static_cast<uint32_t>(std::size(rows)));
    for (const auto& each : rows) {
        const order_row& r = row_of(each);
        if (now) columns(r, w, row_form::whole, [&w, now](const int64_t&) { w.put(*now); });
        else columns(r, w);
    }
    const auto payload = static_cast<uint32_t>(size - k_header);
    const uint32_t sum = checksum(out + k_header, payload);
    // The header last: written into the mapped file, a frame cut short by the end of the process has no magic number.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(out + 4, &payload, 4);
    std::memcpy(out + 8, &sum, 4);
    std::memcpy(out, &k_magic, 4);
}

}  // namespace

placing_journal::~placing_journal() { close(); }

bool placing_journal::open(const std::string& path) {
    std::lock_guard<std::mutex> g(mtx_);
    if (fd_ >= 0) return true;
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return false;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    const auto size = static_cast<size_t>(st.st_size);
    if (map_locked(std::max(k_room, size))) {
        // Behind the whole frames only zero bytes may follow: a damaged tail a crash left goes, or a later frame
        // could end where one of its old frames began. Written all through, so that events find their pages in place.
        used_ = frames_end(map_, size, nullptr);
        std::memset(map_ + used_, 0, mapped_ - used_);
        return true;
    }
    // Unmapped, frames are written behind the whole ones the file holds.
    std::string held(size, '\0');
    const ssize_t n = ::pread(fd_, held.data(), size, 0);
    used_ = frames_end(held.data(), n > 0 ? static_cast<size_t>(n) : 0, nullptr);
    unmap_locked();
    return true;
}

bool placing_journal::map_locked(size_t want) {
    const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    want = (want + page - 1) / page * page;
    // The room's disk blocks are taken now: a write into a mapped page the file system has no room for would end
    // the process (a bus error) where a write system call answers "disk full".
    if (::posix_fallocate(fd_, 0, static_cast<off_t>(want)) != 0) return false;
    void* at = map_ ? ::mremap(map_, mapped_, want, MREMAP_MAYMOVE)
                    : ::mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (at == MAP_FAILED) {
        unmap_locked();
        return false;
    }
    map_ = static_cast<char*>(at);
    mapped_ = want;
    return true;
}

void placing_journal::unmap_locked() {
    if (map_) ::munmap(map_, mapped_);
    map_ = nullptr;
    mapped_ = 0;
    if (fd_ >= 0) {
        (void)::ftruncate(fd_, static_cast<off_t>(used_));
        ::lseek(fd_, 0, SEEK_END);
    }
}

void placing_journal::close() {
    std::lock_guard<std::mutex> g(mtx_);
    unmap_locked();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    used_ = 0;
    damaged_ = false;
}

bool placing_journal::is_open() const {
    std::lock_guard<std::mutex> g(mtx_);
    return fd_ >= 0;
}

std::string placing_journal::frame(std::span<const order_row> rows) {
    std::string out(frame_size(rows), '\0');
    frame_at(out.data(), out.size(), rows, nullptr);
    return out;
}

bool placing_journal::frame_rows(std::string_view frame, std::vector<order_row>& out) {
    std::vector<order_row> rows;
    if (frames_end(frame.data(), frame.size(), &rows) != frame.size() || frame.empty()) return false;
    out.insert(out.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    return true;
}

bool placing_journal::append(std::span<const order_row> rows) { return append_frame(rows, nullptr, nullptr); }

bool placing_journal::append(std::span<const order_row* const> rows, int64_t now, std::string* copy) {
    return append_frame(rows, &now, copy);
}

template <typename Rows>
bool placing_journal::append_frame(const Rows& rows, const int64_t* now, std::string* copy) {
    std::lock_guard<std::mutex> g(mtx_);
    if (fd_ < 0 || damaged_) return false;
    const size_t size = frame_size(rows);
    // No room left and none to be had: the journal goes on unmapped.
    if (map_ && used_ + size > mapped_ && !map_locked(std::max(2 * mapped_, used_ + size))) unmap_locked();
    if (map_) {
        // Made in place, behind the last frame (the room there is all zero bytes), not made aside and copied in.
        frame_at(map_ + used_, size, rows, now);
        if (copy) copy->assign(map_ + used_, size);
        used_ += size;
        return true;
    }
    frame_.resize(size);  // the room is kept from one frame to the next
    frame_at(frame_.data(), size, rows, now);
    // One call, so that a crash leaves the frame whole or absent. A short write (disk full) is answered false (the
    // caller then commits the rows to orders.db itself), and its damaged tail is cut off: the reading stops at a
    // damaged frame, so every later frame would be lost to a restart. Where it cannot be cut, no later frame goes
    // into this file until it is emptied.
    const ssize_t n = ::write(fd_, frame_.data(), frame_.size());
    if (n == static_cast<ssize_t>(frame_.size())) {
        used_ += frame_.size();
        if (copy) copy->assign(frame_);
        return true;
    }
    if (n > 0 &&
        (::ftruncate(fd_, static_cast<off_t>(used_)) != 0 || ::lseek(fd_, static_cast<off_t>(used_), SEEK_SET) < 0))
        damaged_ = true;
    return false;
}

bool placing_journal::clear() {
    std::lock_guard<std::mutex> g(mtx_);
    if (fd_ < 0) return false;
    if (!map_) {
        used_ = 0;
        const bool emptied = ::ftruncate(fd_, 0) == 0 && ::lseek(fd_, 0, SEEK_SET) == 0;
        if (emptied) damaged_ = false;
        return emptied;
    }
    if (used_ >= 4) {
        // The first magic number goes first: a crash while the rest is zeroed leaves a journal that reads empty.
        std::memset(map_, 0, 4);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        std::memset(map_ + 4, 0, used_ - 4);
    } else {
        std::memset(map_, 0, used_);
    }
    used_ = 0;
    return true;
}

order_row placing_journal::withdrawal(int64_t uid) {
    order_row row;
    row.uid = uid;
    row.status = k_withdrawn;
    return row;
}

bool placing_journal::is_withdrawal(const order_row& row) { return row.status == k_withdrawn; }

std::vector<order_row> placing_journal::read(const std::string& path) {
    std::vector<order_row> rows;
    std::ifstream in(path, std::ios::binary);
    if (!in) return rows;
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    frames_end(all.data(), all.size(), &rows);
    return rows;
}

size_t placing_journal::frames_end(const char* data, size_t size, std::vector<order_row>* rows) {
    size_t at = 0;
    while (size - at >= k_header) {
        uint32_t magic = 0, length = 0, sum = 0;
        std::memcpy(&magic, data + at, 4);
        std::memcpy(&length, data + at + 4, 4);
        std::memcpy(&sum, data + at + 8, 4);
        if ((magic != k_magic && magic != k_magic_untraded && magic != k_magic_ungrouped &&
             magic != k_magic_bytewise) ||
            size - at - k_header < length)
            break;
        const char* payload = data + at + k_header;
        // A journal left by a run of an earlier version reads as it was written.
        if ((magic == k_magic_bytewise ? checksum_bytewise(payload, length) : checksum(payload, length)) != sum) break;
        reader r{payload, payload + length};
        const auto count = r.get<uint32_t>();
        std::vector<order_row> framed;
        const row_form form = form_of(magic);
        for (uint32_t i = 0; i < count && r.ok; ++i) framed.push_back(get_row(r, form));
        if (!r.ok) break;
        if (rows)
            rows->insert(rows->end(), std::make_move_iterator(framed.begin()), std::make_move_iterator(framed.end()));
        at += k_header + length;
    }
    return at;
}

}  // namespace routing
