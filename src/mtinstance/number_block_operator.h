#pragma once
// An allow-list and a block-list of unsigned 64-bit numbers (a source's magic numbers), each of which can be
// switched off, with the text form the operator edits and the configuration database stores.
//
// Text form of one list: an optional '#' first switches the list off; the rest is numbers separated by ',', ';' or
// blanks, each read in base 10 from its start (a negative number gives its 64-bit complement, a piece that is not
// a number gives 0). Pieces left empty by two separators in a row or a separator at either end are skipped: a
// stray comma must not put 0 into an allow-list, which would make the list active and block every other number.
// Written out: '#' when off, then the numbers in ascending order as signed 64-bit decimals, joined by ','; a
// number of 2^63 or more is written negative and read back as the same 64-bit value.
//
// Every operation takes the operator's lock, so a list replaced from the setup operations is seen whole (old or
// new) by a dispatch thread asking block_code.
#include "liball/std/qv_mfc_str.h"
#include "liball/std/qv_mutex.h"
#include "liball/std/qv_type_to_type.h"

class number_block_operator : public qv_mutex {
public:
    using list_type = qv_type_to_type<unsigned long long, bool>;

    // Result codes of block_code.
    static constexpr int passes = 0;
    static constexpr int not_allowed = 1;  // the allow-list is active and does not hold the number
    static constexpr int blocked = 2;      // the block-list holds the number

    number_block_operator();
    ~number_block_operator() override;

    // 0 always passes. An active, non-empty allow-list alone decides; otherwise the block-list (when on).
    int block_code(unsigned long long n) const;

    // Replaces one list and its switch from a text; answers the number of entries the list then holds.
    int read_key_list(list_type& list, bool& off, const qv_mfc_str& text);
    // The text form of one list.
    qv_mfc_str generate_key_list(const list_type& list, bool off) const;

    int from_positive_list(const qv_mfc_str& text) { return read_key_list(allow_list, allow_off, text); }
    int from_negative_list(const qv_mfc_str& text) { return read_key_list(block_list, block_off, text); }
    qv_mfc_str to_positive_list() const { return generate_key_list(allow_list, allow_off); }
    qv_mfc_str to_negative_list() const { return generate_key_list(block_list, block_off); }

    bool allow_off = false;
    bool block_off = false;
    list_type allow_list;
    list_type block_list;
};
