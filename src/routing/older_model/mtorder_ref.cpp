// The older order object's tagged order reference: "|<tag>~<value>" pieces one after the other, written into the
// IB order reference so that the copier can tell later which MetaTrader order an IB order copies. Values are not
// escaped: a "|" inside a value ends it for every reader.
#include <cctype>
#include <cstdlib>

#include "src/core/zorbex_log.h"
#include "src/ibutcontract/zorb_contract.h"
#include "src/routing/older_model/mtorder.h"

namespace {

// The numbers are part of the stored text. Changing one would leave that field unreadable in
// references already written.
constexpr int tag_symbol = 100;
constexpr int tag_category = 101;
constexpr int tag_ticket = 102;
constexpr int tag_position = 103;
constexpr int tag_source = 104;
constexpr int tag_stop = 105;
constexpr int tag_target = 106;
// build_orderref writes the price and the account, but recover_order_from_orderref does not read
// them back.
constexpr int tag_price = 108;
constexpr int tag_account = 109;

// Empty text gives 0, so a missing tag reads as zero, and parsing stops at the first character
// that is not a digit.
long long leading_int64(const mt_ib_order::text& value) { return std::strtoll(value.c_str(), nullptr, 10); }

}  // namespace

// Tag 102 with the value 55 becomes "|102~55". The leading "|" both starts this piece and ends the
// one before it.
mt_ib_order::text mt_ib_order::create_tag(int tag, const text& value) {
    text out;
    out.FormatV("%s%d%s%s", "|", tag, "~", value.c_str());
    return out;
}

mt_ib_order::text mt_ib_order::create_tag_i64(int tag, long long value) {
    text out;
    out.FormatV("%s%d%s%lld", "|", tag, "~", value);
    return out;
}

mt_ib_order::text mt_ib_order::create_tag_ui64(int tag, unsigned long long value) {
    text out;
    out.FormatV("%s%d%s%llu", "|", tag, "~", value);
    return out;
}

// %f keeps six decimals, so a level of 1.2345678 is written, and later recovered, as 1.234568.
mt_ib_order::text mt_ib_order::create_tag_d(int tag, double value) {
    text out;
    out.FormatV("%s%d%s%f", "|", tag, "~", value);
    return out;
}

mt_ib_order::text mt_ib_order::create_tag_i(int tag, int value) {
    text out;
    out.FormatV("%s%d%s%d", "|", tag, "~", value);
    return out;
}

// Called by create_orderref with member_lock_ held. Without a source the hash is written as 0 and
// the account as empty text. Readers search by tag, so the order of the pieces matters only when a
// tag occurs twice: the first one wins.
mt_ib_order::text mt_ib_order::build_orderref() {
    const source_ptr source = pinstance();
    text out;
    out += create_tag(tag_ticket, ticket_str(false));
    out += create_tag_i64(tag_position, static_cast<long long>(position_id));
    out += create_tag_ui64(tag_source, source ? source->mtinstance_hash() : 0);
    out += create_tag(tag_symbol, mt_symbol);
    out += create_tag_d(tag_target, mt_target_level);
    out += create_tag_d(tag_stop, mt_stop_level);
    out += create_tag_i(tag_category, category);
    out += create_tag_d(tag_price, mt_price);
    out += create_tag(tag_account, source ? source->mt_account() : text());
    return out;
}

// Returns the cached text and builds it only when it is empty, when forced, or when the position
// id became known after the text was built. A modification therefore normally sends the same
// reference as the placement did.
mt_ib_order::text mt_ib_order::create_orderref(bool force) {
    guard g(member_lock_);
    text late_position;
    // The text a reference holds when it was built with position_id 0. build_orderref never writes
    // a nonzero id with a leading 0, so "|103~0" does not match one that already has its id.
    late_position.FormatV("%s%d%s%s", "|", tag_position, "~", "0");
    const bool position_came_late =
        position_id != 0 && orderref_text_.str().find(late_position.str()) != std::string::npos;
    if (orderref_text_.empty() || force || position_came_late) orderref_text_ = build_orderref();
    return orderref_text_;
}

// The text is cached as given, so create_orderref(false) hands it out instead of building one,
// unless it shows position 0 and the id is now known.
void mt_ib_order::orderref(const text& reference) {
    guard g(member_lock_);
    orderref_text_ = reference;
}

// The reference is built, and cached, before set_orderval looks at uid, so the cache is filled
// even when the answer is -1.
long long mt_ib_order::auto_set_orderref(int transmit) { return set_orderval(49, create_orderref(false), transmit); }

// From "|102~ 55 |103~7" tag 102 gives "55". A missing tag or an empty value gives the fallback,
// but a value made only of blanks gives empty text.
mt_ib_order::text mt_ib_order::extract_orderref_tag(const text& reference, int tag, const text& fallback) {
    text key;
    // Both delimiters belong to the key, so tag 10 cannot match inside "|100~".
    key.FormatV("|%d~", tag);
    const std::string& s = reference.str();
    if (s.empty() || s.size() < key.size()) return fallback;
    const size_t at = s.find(key.str());
    if (at == std::string::npos) return fallback;
    const size_t begin = at + key.size();
    const size_t end = s.find('|', begin);
    // The last piece has no closing "|" and runs to the end of the text.
    std::string value = s.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    if (value.empty()) return fallback;
    // std::isspace is undefined for negative values, which a plain char above 127 can be, hence
    // the cast.
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!value.empty() && blank(value.back())) value.pop_back();
    size_t first = 0;
    while (first < value.size() && blank(value[first])) ++first;
    return text(value.substr(first));
}

// The fallback is text too and goes through the same parsing, so an empty one yields 0.
unsigned long long mt_ib_order::extract_orderref_tag_ui64(const text& reference, int tag, const text& fallback) {
    // strtoull: blanks skipped, digits up to the first other byte, a minus sign taken modulo 2^64.
    return std::strtoull(extract_orderref_tag(reference, tag, fallback).c_str(), nullptr, 10);
}

mt_ib_order::text mt_ib_order::orderref_to_ticket(const text& reference) {
    return extract_orderref_tag(reference, tag_ticket, text());
}

mt_ib_order::text mt_ib_order::orderref_to_positionid(const text& reference) {
    return extract_orderref_tag(reference, tag_position, text());
}

mt_ib_order::text mt_ib_order::orderref_to_mtinstance_hash(const text& reference) {
    return extract_orderref_tag(reference, tag_source, text());
}

// A ticket text already held wins over the argument, and the number is parsed from whichever is
// held. "55_t" gives 55, because parsing stops at the underscore. The category is left to the
// caller, and the answer is true in every case.
bool mt_ib_order::recover_ticketid_and_category_from_ticket_string(const text& ticket_text) {
    guard g(member_lock_);
    if (ticket_text_.empty()) ticket_text_ = ticket_text;
    ticket = std::strtoull(ticket_text_.c_str(), nullptr, 10);
    return true;
}

// Restores the order from its reference, then reads the current values from the facade by uid. uid
// and the contract must be set beforehand, since neither is looked up here. On false the fields
// taken from the reference stay set, while action, sizes and prices are not touched.
bool mt_ib_order::recover_order_from_orderref(const text& reference) {
    orderref(reference);
    const text ticket_text = extract_orderref_tag(reference, tag_ticket, text());
    mt_symbol = extract_orderref_tag(reference, tag_symbol, text());
    mt_target_level = std::strtod(extract_orderref_tag(reference, tag_target, text()).c_str(), nullptr);
    mt_stop_level = std::strtod(extract_orderref_tag(reference, tag_stop, text()).c_str(), nullptr);
    recover_ticketid_and_category_from_ticket_string(ticket_text);
    category = static_cast<int>(leading_int64(extract_orderref_tag(reference, tag_category, text())));
    // Signed as written: a position id above 2^63 - 1 comes back with the same 64 bits.
    position_id = static_cast<uint64_t>(leading_int64(extract_orderref_tag(reference, tag_position, text())));
    const text hash = extract_orderref_tag(reference, tag_source, text());
    // A reference without a hash clears the source, which makes the recovery end in false below.
    pinstance(hash.empty() ? nullptr : mtorder_links::globals()->mtinstance_hash_to_instance(hash));

    const auto contract = get_contract(false);
    const source_ptr source = pinstance();
    if (uid > 0 && source && contract && !mt_symbol.empty()) {
        const auto facade = mtorder_links::facade();
        const auto value = [&](int code) { return facade->GET_ORDER_VAL(uid, code, text()); };
        action = value(53);
        order_size = static_cast<int>(leading_int64(value(1)));
        // What is left after value 77 is taken off the size: 100 with 30 leaves 70.
        remaining = static_cast<int>(order_size - leading_int64(value(77)));
        tif = value(5);
        lmt_price = std::strtod(value(2).c_str(), nullptr);
        aux_price = std::strtod(value(3).c_str(), nullptr);
        order_type = value(6);
        expiry = value(9);
        return true;
    }
    zorbex_log::printa(error_log(), 1, "recover_order_from_orderref", false,
                       "could not recover order from orderref=%s mt-symbol=%s uidc=%d instance=%d", orderref_text_,
                       mt_symbol, contract ? contract->uidc() : 0, source ? 1 : 0);
    return false;
}
