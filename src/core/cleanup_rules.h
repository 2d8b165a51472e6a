#pragma once
// What the start-up cleanup may remove: leftover files, files that are never touched, order statuses that end an
// order, and the order rows of finished, flat positions. Pure rules: no files, no databases.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace routing::cleanup {

// One row of the order book as the cleanup reads it.
struct order_rec {
    int64_t uid = 0;
    int32_t target_id = 0;
    int64_t source_id = 0;
    int64_t ticket = 0;
    int64_t posid = 0;
    int64_t parent_uid = 0;
    int64_t conid = 0;
    std::string action;
    double filled = 0;
    std::string status;
    int64_t created_ms = 0;
    int64_t updated_ms = 0;
    bool keep = false;  // set by the caller: never delete this row
};

// `folder` is relative to the working folder, "/"-separated, empty for the working folder itself.
bool is_leftover_file(const std::string& folder, const std::string& name);
bool is_protected(const std::string& name);
// Whether the status ends the order: filled, cancelled (also spelt canceled, by the API or not) or inactive, in any
// case of its letters. Asked for every row the copy path reads, so it is made in place: only the words of the
// status's length are compared, a word of eight bytes at a time with every byte's bit 5 set. That bit lowers a
// capital and leaves a small letter as it is, and a byte with it set equals a small letter only where the byte was
// that letter in one of its two cases, so the comparison is the case-blind one.
inline bool status_is_dead(const std::string& status) {
    const auto word = [](const char* at) {
        uint64_t w;
        std::memcpy(&w, at, 8);
        return w;
    };
    const auto half = [](const char* at) {
        uint32_t w;
        std::memcpy(&w, at, 4);
        return w;
    };
    const char* s = status.data();
    constexpr uint64_t low = 0x2020202020202020ull;
    constexpr uint32_t low_half = 0x20202020u;
    switch (status.size()) {
        case 6: return (half(s) | low_half) == half("fill") && (half(s + 2) | low_half) == half("lled");
        case 8: {
            const uint64_t w = word(s) | low;
            return w == word("inactive") || w == word("canceled");
        }
        case 9: return (word(s) | low) == word("cancelle") && (word(s + 1) | low) == word("ancelled");
        case 11: return (word(s) | low) == word("apicance") && (word(s + 3) | low) == word("canceled");
        case 12: return (word(s) | low) == word("apicance") && (word(s + 4) | low) == word("ancelled");
        default: return false;
    }
}
// The uids of every finished, flat position whose rows are all older than the cutoff, ascending.
std::vector<int64_t> stale_orders(const std::vector<order_rec>& rows, long long cutoff_ms);

}  // namespace routing::cleanup
