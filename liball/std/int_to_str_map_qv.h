#pragma once
// qv_int_to_str_map: integer ids to shared texts, with typed getters and setters and a one-line text form
// "<id><value separator><value>" joined by the record separator, in ascending id order, optionally enciphered as a
// whole with the text cipher. Values are not escaped: a value holding the record separator does not read back.
#include <cstdint>
#include <memory>

#include "liball/std/gtstring.h"
#include "liball/std/qv_type_to_shared_ptr.h"

class qv_int_to_str_map : public qv_type_to_shared_ptr<int32_t, gtstring<char>> {
public:
    using text = gtstring<char>;

    // Reads the text (deciphered with a non-empty key) into the new map.
    qv_int_to_str_map(const text& source = text(), const text& key = text(), char record_sep = ';',
                      char value_sep = '=');
    // A copy of the other map's entries and separators; an empty pointer gives an empty map with ';' and '='.
    explicit qv_int_to_str_map(const std::shared_ptr<qv_int_to_str_map>& other);
    ~qv_int_to_str_map() override;

    // Replaces this map's entries with the other's, passed through the other's text form and read with this
    // map's separators: the entries arrive whole only when both maps use the same separators.
    qv_int_to_str_map& operator=(const std::shared_ptr<qv_int_to_str_map>& other);

    // Adds the entries of the text (emptying the map first when clear is set); an id already present takes the
    // new value in its shared text. Answers the number of entries afterwards.
    int32_t read(const text& source, const text& key, bool clear);
    // Records without a value separator are skipped; an id that is not a number becomes 0.
    int32_t read_from_clear_stream(const text& plain);
    // The text form; with a non-empty key the whole text is enciphered (an empty map stays empty).
    text write(const text& key) const;

    text get_str(int32_t id, const text& fallback) const;
    int32_t get_int(int32_t id, int32_t fallback) const;
    int64_t get_int64(int32_t id, int64_t fallback) const;
    uint64_t get_uint64(int32_t id, uint64_t fallback) const;
    double get_dbl(int32_t id, double fallback) const;

    // A present id takes the text in its shared text (every holder of that pointer sees it); always true.
    bool set_str(int32_t id, const text& value);
    bool set_int(int32_t id, int32_t value);
    bool set_int64(int32_t id, int64_t value);
    bool set_uint64(int32_t id, uint64_t value);
    // Fixed notation with 15 digits after the point.
    bool set_dbl(int32_t id, double value);

    char record_separator = ';';
    char value_separator = '=';

private:
    // Under the lock: the value's shared text, or null.
    std::shared_ptr<text> find_value(int32_t id) const;
};
