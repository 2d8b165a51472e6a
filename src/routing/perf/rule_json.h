#pragma once
// The small JSON reader of performance rule texts: one text becomes a tree of values, or one short message for the
// operator naming the innermost problem. Duplicate keys are kept in order (the rule reader uses the first). Numbers
// are whatever strtod reads ("+5", "0x10", "1e3", also "inf" and "nan": the rule reader decides what to accept).
// Nesting is bounded (max_depth): a deeper text is not valid JSON, and the reader never recurses further.
// Pure computation; never throws for bad input.
#include <cstdint>
#include <string>
#include <vector>

namespace routing::perf::json {

struct member;

struct value {
    int32_t kind = 0;  // 0 null, 1 boolean, 2 number, 3 string, 4 array, 5 object
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<value> items;
    std::vector<member> members;
};

struct member {
    std::string key;
    json::value value;
};

constexpr int max_depth = 16;

struct parser {
    const char* pos = nullptr;
    const char* end = nullptr;  // *end is a NUL byte (the text's own terminator)
    std::string error;
    int depth = 0;

    bool parse(value& out);
    bool string_(std::string& out);
    bool lit(const char* word);
    bool fail(const char* message);

private:
    void skip_white();
    bool array(value& out);
    bool object(value& out);
    bool number(value& out);
};

// True when the whole text is one value (white space around it allowed); otherwise `message` says why.
bool parse(const std::string& text, value& out, std::string& message);

}  // namespace routing::perf::json
