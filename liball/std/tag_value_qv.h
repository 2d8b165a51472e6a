#pragma once
// Tag-value records: a small locked dictionary read from and written to one line of text such as the contract
// search definition "CID=…#CUR=…#EXC=…", optionally enciphered as a whole under a key text.
// qv_tag_value_str_str has text tags, qv_tag_value_int_str integer tags; both share every rule.
#include <cstdint>
#include <vector>

#include "liball/std/date_time_qv.h"
#include "liball/std/gtstring.h"
#include "liball/std/qv_type_to_ptr.h"

template <typename K>
class qv_tag_value_record : public qv_type_to_ptr<K, gtstring<char>> {
public:
    using text = gtstring<char>;
    using base = qv_type_to_ptr<K, text>;

    qv_tag_value_record(const text& source, const text& record_sep, const text& value_sep, const text& key);
    ~qv_tag_value_record() override;

    // Deletes every value and removes every entry.
    void clear() override;

    // Adds the records of the text to what the record holds (a later tag replaces an earlier value); remembers
    // both separators. Returns the number of entries afterwards.
    int32_t read(const text& source, const text& record_sep, const text& value_sep, const text& key);
    // Reads a character buffer with both separators taken as sets of characters; -1 for a null buffer, an empty
    // record separator, an empty buffer or a failed decipherment.
    int32_t reada(const char* buffer, uint64_t length, const text& record_sep, const text& value_sep, const text& key,
                  uint64_t reserve);

    // The text form in key order; an empty separator argument means the one the last read remembered. An entry
    // whose tag or value holds a record separator character (or whose tag holds the tag-value separator) is left
    // out, so a value can never inject a second record.
    text write(const text& record_sep, const text& value_sep, const text& key) const;

    using base::get;
    bool has(const K& tag) const;
    text get(const K& tag, const text& fallback) const;
    int32_t get_i(const K& tag, int32_t fallback) const;
    int64_t get_i64(const K& tag, int64_t fallback) const;
    uint64_t get_ui64(const K& tag, uint64_t fallback) const;
    double get_d(const K& tag, double fallback) const;
    // An int tag of a text-tagged record is used as its decimal text.
    qv_date_time get_dt(int tag, int32_t format_idx) const;

    qv_tag_value_record& set(const K& tag, const text& value);
    qv_tag_value_record& set(const K& tag, int32_t value);
    qv_tag_value_record& set(const K& tag, double value);
    qv_tag_value_record& set(int tag, int64_t value);
    // Stored as the same bits read as signed; get_ui64 reads it back to the value that was set.
    qv_tag_value_record& set(int tag, uint64_t value);
    // format_idx_a of the local-time flag; a not-set value or an index outside 0..35 stores the empty text.
    qv_tag_value_record& set(const K& tag, const qv_date_time& value, int32_t format_idx);

    qv_tag_value_record& val_to_upper();
    qv_tag_value_record& val_to_lower();

    // The value of one tag found in a text without building a record: the pattern is record separator, tag,
    // tag-value separator, so the first record of a written text is found only with a separator put in front.
    static text get(const text& source, const K& tag, const text& fallback, const text& record_sep,
                    const text& value_sep);
    // Collects characters from position up to end into output until one of the separator set, which is
    // consumed; true when the output is not empty.
    static bool substr_a(text& output, const char* buffer, uint64_t& position, const text& separators, uint64_t end);

    text record_separator;
    text value_separator;

private:
    void store(const K& tag, const text& value);
    // Applies a byte-wise change (toupper, tolower) to every value in place.
    qv_tag_value_record& map_values(int (*change)(int));
};

class qv_tag_value_str_str : public qv_tag_value_record<gtstring<char>> {
public:
    qv_tag_value_str_str(const text& source = text(), const text& record_sep = text(), const text& value_sep = text(),
                         const text& key = text())
        : qv_tag_value_record(source, record_sep, value_sep, key) {}
};

class qv_tag_value_int_str : public qv_tag_value_record<int32_t> {
public:
    qv_tag_value_int_str(const text& source = text(), const text& record_sep = text(), const text& value_sep = text(),
                         const text& key = text())
        : qv_tag_value_record(source, record_sep, value_sep, key) {}
};

extern template class qv_tag_value_record<gtstring<char>>;
extern template class qv_tag_value_record<int32_t>;
