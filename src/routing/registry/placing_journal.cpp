#include "src/routing/registry/placing_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <type_traits>

namespace routing {

namespace {

constexpr uint32_t k_magic = 0x564c5032;         // "VLP2": checksummed eight bytes at a time
constexpr uint32_t k_magic_bytewise = 0x564c504a;  // "VLPJ": the first files, checksummed byte by byte (FNV-1a)
constexpr size_t k_header = 12;                    // magic, payload length, checksum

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
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, data + i, 8);
        step(word);
    }
    uint64_t tail = 0;
    std::memcpy(&tail, data + i, size - i);
    step(tail);
    return static_cast<uint32_t>(h ^ (h >> 32));
}

uint32_t checksum_bytewise(const char* data, size_t size) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i) h = (h ^ static_cast<unsigned char>(data[i])) * 16777619u;
    return h;
}

// The row's columns in the order a frame holds them: sizing, writing and reading all walk this one list. Numbers
// are stored as their bytes in memory, texts as their length (4 bytes) and their bytes.
template <typename Row, typename Visit>
void columns(Row& r, Visit&& v) {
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
    v(r.created_ms);
    v(r.updated_ms);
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
        std::memcpy(at, text.data(), text.size());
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

order_row get_row(reader& in) {
    order_row r;
    columns(r, [&in](auto& value) {
        if constexpr (is_text<decltype(value)>) value = in.text();
        else value = in.get<std::remove_cvref_t<decltype(value)>>();
    });
    return r;
}

}  // namespace

placing_journal::~placing_journal() { close(); }

bool placing_journal::open(const std::string& path) {
    std::lock_guard<std::mutex> g(mtx_);
    if (fd_ >= 0) return true;
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    return fd_ >= 0;
}

void placing_journal::close() {
    std::lock_guard<std::mutex> g(mtx_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool placing_journal::is_open() const {
    std::lock_guard<std::mutex> g(mtx_);
    return fd_ >= 0;
}

std::string placing_journal::frame(std::span<const order_row> rows) {
    std::string out;
    frame_into(out, rows);
    return out;
}

void placing_journal::frame_into(std::string& out, std::span<const order_row> rows) {
    size_t payload = 4;
    for (const order_row& r : rows) payload += stored_size(r);
    out.resize(k_header + payload);  // the room is kept from one frame to the next
    writer w{out.data() + k_header};
    w.put(static_cast<uint32_t>(rows.size()));
    for (const order_row& r : rows) columns(r, w);
    const auto size = static_cast<uint32_t>(payload);
    const uint32_t sum = checksum(out.data() + k_header, size);
    std::memcpy(out.data(), &k_magic, 4);
    std::memcpy(out.data() + 4, &size, 4);
    std::memcpy(out.data() + 8, &sum, 4);
}

bool placing_journal::append(std::span<const order_row> rows) {
    std::lock_guard<std::mutex> g(mtx_);
    if (fd_ < 0) return false;
    frame_into(frame_, rows);
    // One call, so that a crash leaves the frame whole or absent; a short write leaves a damaged tail, which the
    // reading stops at, and is answered false (the caller then commits the rows to orders.db itself).
    const ssize_t n = ::write(fd_, frame_.data(), frame_.size());
    return n == static_cast<ssize_t>(frame_.size());
}

bool placing_journal::clear() {
    std::lock_guard<std::mutex> g(mtx_);
    return fd_ >= 0 && ::ftruncate(fd_, 0) == 0;
}

std::vector<order_row> placing_journal::read(const std::string& path) {
    std::vector<order_row> rows;
    std::ifstream in(path, std::ios::binary);
    if (!in) return rows;
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = 0;
    while (all.size() - at >= k_header) {
        uint32_t magic = 0, size = 0, sum = 0;
        std::memcpy(&magic, all.data() + at, 4);
        std::memcpy(&size, all.data() + at + 4, 4);
        std::memcpy(&sum, all.data() + at + 8, 4);
        if ((magic != k_magic && magic != k_magic_bytewise) || all.size() - at - k_header < size) break;
        const char* payload = all.data() + at + k_header;
        // A journal left by a run of an earlier version reads as it was written.
        if ((magic == k_magic ? checksum(payload, size) : checksum_bytewise(payload, size)) != sum) break;
        reader r{payload, payload + size};
        const auto count = r.get<uint32_t>();
        std::vector<order_row> framed;
        for (uint32_t i = 0; i < count && r.ok; ++i) framed.push_back(get_row(r));
        if (!r.ok) break;
        rows.insert(rows.end(), std::make_move_iterator(framed.begin()), std::make_move_iterator(framed.end()));
        at += k_header + size;
    }
    return rows;
}

}  // namespace routing
