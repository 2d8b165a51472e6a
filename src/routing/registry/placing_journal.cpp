#include "src/routing/registry/placing_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace routing {

namespace {

constexpr uint32_t k_magic = 0x564c504a;  // "VLPJ"
constexpr size_t k_header = 12;           // magic, payload length, checksum

uint32_t checksum(const char* data, size_t size) {
    uint32_t h = 2166136261u;  // FNV-1a
    for (size_t i = 0; i < size; ++i) h = (h ^ static_cast<unsigned char>(data[i])) * 16777619u;
    return h;
}

template <typename T>
void put(std::string& out, T value) {
    char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    out.append(raw, sizeof(T));
}

void put_text(std::string& out, const std::string& text) {
    put<uint32_t>(out, static_cast<uint32_t>(text.size()));
    out += text;
}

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

void put_row(std::string& out, const order_row& r) {
    put(out, r.uid);
    put(out, r.target_id);
    put(out, r.src_type);
    put(out, r.source_id);
    put(out, r.ticket);
    put(out, r.prev_ticket);
    put(out, r.posid);
    put_text(out, r.role);
    put(out, r.parent_uid);
    put(out, r.perm_id);
    put(out, r.order_id);
    put_text(out, r.symbol);
    put(out, r.conid);
    put_text(out, r.action);
    put_text(out, r.otype);
    put(out, r.source_size);
    put(out, r.osize);
    put(out, r.lmt);
    put(out, r.aux);
    put_text(out, r.account);
    put_text(out, r.algo);
    put(out, r.filled);
    put(out, r.avg_price);
    put_text(out, r.status);
    put(out, r.created_ms);
    put(out, r.updated_ms);
}

order_row get_row(reader& in) {
    order_row r;
    r.uid = in.get<int64_t>();
    r.target_id = in.get<int32_t>();
    r.src_type = in.get<int32_t>();
    r.source_id = in.get<int64_t>();
    r.ticket = in.get<int64_t>();
    r.prev_ticket = in.get<int64_t>();
    r.posid = in.get<int64_t>();
    r.role = in.text();
    r.parent_uid = in.get<int64_t>();
    r.perm_id = in.get<int64_t>();
    r.order_id = in.get<int32_t>();
    r.symbol = in.text();
    r.conid = in.get<int64_t>();
    r.action = in.text();
    r.otype = in.text();
    r.source_size = in.get<double>();
    r.osize = in.get<double>();
    r.lmt = in.get<double>();
    r.aux = in.get<double>();
    r.account = in.text();
    r.algo = in.text();
    r.filled = in.get<double>();
    r.avg_price = in.get<double>();
    r.status = in.text();
    r.created_ms = in.get<int64_t>();
    r.updated_ms = in.get<int64_t>();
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
    out.reserve(k_header + 4 + rows.size() * 256);  // a row takes about 200 bytes: one allocation at most
    out.assign(k_header, '\0');
    put<uint32_t>(out, static_cast<uint32_t>(rows.size()));
    for (const order_row& r : rows) put_row(out, r);
    const auto size = static_cast<uint32_t>(out.size() - k_header);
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
        if (magic != k_magic || all.size() - at - k_header < size) break;
        const char* payload = all.data() + at + k_header;
        if (checksum(payload, size) != sum) break;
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
