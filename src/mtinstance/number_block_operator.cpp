/*
 * Tests a number against an allow-list and a block-list, and converts either list between its text
 * form and its entries. read_key_list replaces a list and its switch together, block_code reads
 * both, and generate_key_list writes them out again. Where both locks are taken, the operator's
 * comes before the list's own, an order new code must keep.
 */
#include "src/mtinstance/number_block_operator.h"

#include <vector>

number_block_operator::number_block_operator()
    : qv_mutex("number_block_operator"), allow_list("qv_type_to_type", true), block_list("qv_type_to_type", true) {}

number_block_operator::~number_block_operator() = default;

int number_block_operator::block_code(unsigned long long n) const {
    if (n == 0) return passes;
    qv_lock hold(*this);
    {
        qv_lock list_hold(allow_list);
        if (!allow_off && !allow_list.items.empty()) {
            auto found = allow_list.items.find(n);
            // An entry stored as false is refused just like a missing one.
            return found != allow_list.items.end() && found->second ? passes : not_allowed;
        }
    }
    if (!block_off && block_list.get(n, false)) return blocked;
    return passes;
}

int number_block_operator::read_key_list(list_type& list, bool& off, const qv_mfc_str& text) {
    qv_lock hold(*this);
    qv_lock list_hold(list);
    list.items.clear();
    const std::string& all = text.str();
    off = !all.empty() && all.front() == '#';
    const qv_mfc_str rest(off ? all.substr(1) : all);
    std::vector<gtstring<char>> pieces;
    rest.split(pieces, gtstring<char>(",; "));
    for (const auto& piece : pieces) {
        if (piece.empty()) continue;
        list.items[piece.to_uint64(0)] = true;
    }
    // Repeated numbers count once: "5,5;7" answers 2.
    return static_cast<int>(list.items.size());
}

qv_mfc_str number_block_operator::generate_key_list(const list_type& list, bool off) const {
    qv_lock hold(*this);
    std::vector<unsigned long long> keys;
    list.export_keys(keys);
    std::string out = off ? "#" : "";
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i) out += ',';
        // The signed cast writes 18446744073709551615 as -1.
        out += std::to_string(static_cast<long long>(keys[i]));
    }
    return qv_mfc_str(out);
}
