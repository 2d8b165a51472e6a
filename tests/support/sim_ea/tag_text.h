#pragma once
// The simulated EA's reader of the copier's tag texts: ";1=<category>" followed by ";<tag>=<value>" fields.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sim_ea {

struct tag_text {
    std::string raw;                                  // the frame as it arrived
    int category = -1;                                // tag 1 of the first field; -1 when the text has none
    std::vector<std::pair<int, std::string>> fields;  // the fields after the category, in order

    // The value of the first field with this tag.
    std::optional<std::string> value(int tag) const;
    // That value as an integer; def when absent or not a whole decimal number.
    long long number(int tag, long long def) const;
    bool has(int tag) const { return value(tag).has_value(); }
    // Category 30 ("copier status") with tag 750 equal to kind.
    bool is_status(int kind) const;

    // Splits a text. A text that does not start with ";1=" or holds a field without "=" or with a tag that is no
    // decimal number keeps its raw form and category -1; the fields read up to there stay.
    static tag_text parse(const std::string& text);
};

}  // namespace sim_ea
