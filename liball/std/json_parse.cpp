#include "liball/std/json_parse.h"

#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <system_error>

namespace json_qv {
namespace {

using rapidjson::SizeType;

// For a number std::from_chars found out of range: true when its magnitude is below 1 (too small for a double),
// false when it is too big. The decimal exponent of its first digit that is not 0, plus the exponent part, tells;
// out of range happens only far from 1 on either side, so a saturated exponent is enough.
bool below_one(const char* s, const char* end) {
    if (*s == '-') ++s;
    const char* e = std::find_if(s, end, [](char c) { return c == 'e' || c == 'E'; });
    const char* point = std::find(s, e, '.');
    long long lead = 0;
    const char* first = std::find_if(s, e, [](char c) { return c >= '1' && c <= '9'; });
    if (first < point) lead = point - first - 1;
    else if (first < e) lead = -(first - point);
    long long exponent = 0;
    bool negative = false;
    for (const char* p = e + (e < end ? 1 : 0); p < end; ++p) {
        if (*p == '-') negative = true;
        else if (*p >= '0' && *p <= '9' && exponent < 1'000'000'000) exponent = exponent * 10 + (*p - '0');
    }
    return lead + (negative ? -exponent : exponent) < 0;
}

// Hands the reader's events on to the document, with every number (delivered as its text) converted here.
class exact_numbers {
public:
    explicit exact_numbers(rapidjson::Document& d) : d_(d) {}

    bool RawNumber(const char* s, SizeType length, bool) {
        const char* end = s + length;
        if (std::none_of(s, end, [](char c) { return c == '.' || c == 'e' || c == 'E'; })) {
            if (*s == '-') {
                int64_t i = 0;
                const auto r = std::from_chars(s, end, i);
                if (r.ec == std::errc() && r.ptr == end) return d_.Int64(i);
            } else {
                uint64_t u = 0;
                const auto r = std::from_chars(s, end, u);
                if (r.ec == std::errc() && r.ptr == end) return d_.Uint64(u);
            }
        }
        double x = 0;
        const auto r = std::from_chars(s, end, x);
        if (r.ptr != end) return false;
        if (r.ec == std::errc::result_out_of_range) {
            if (!below_one(s, end)) return false;
            x = *s == '-' ? -0.0 : 0.0;
        } else if (r.ec != std::errc()) {
            return false;
        }
        return d_.Double(x);
    }

    bool Null() { return d_.Null(); }
    bool Bool(bool b) { return d_.Bool(b); }
    // Never called while numbers come as text; the reader's interface needs them.
    bool Int(int i) { return d_.Int(i); }
    bool Uint(unsigned u) { return d_.Uint(u); }
    bool Int64(int64_t i) { return d_.Int64(i); }
    bool Uint64(uint64_t u) { return d_.Uint64(u); }
    bool Double(double x) { return d_.Double(x); }
    bool String(const char* s, SizeType length, bool copy) { return d_.String(s, length, copy); }
    bool StartObject() { return d_.StartObject(); }
    bool Key(const char* s, SizeType length, bool copy) { return d_.Key(s, length, copy); }
    bool EndObject(SizeType members) { return d_.EndObject(members); }
    bool StartArray() { return d_.StartArray(); }
    bool EndArray(SizeType elements) { return d_.EndArray(elements); }

private:
    rapidjson::Document& d_;
};

// What Populate runs: the whole text through the reader into the document's stack.
struct from_text {
    const char* text;
    std::size_t size;

    bool operator()(rapidjson::Document& d) const {
        rapidjson::MemoryStream bytes(text, size);
        rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> in(bytes);
        exact_numbers handler(d);
        rapidjson::Reader reader;
        return !reader.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag>(in, handler)
                    .IsError();
    }
};

}  // namespace

bool parse_json(const char* text, std::size_t size, rapidjson::Document& out) {
    from_text generator{text, size};
    bool ok = false;
    auto run = [&](rapidjson::Document& d) { return ok = generator(d); };
    out.Populate(run);
    return ok;
}

}  // namespace json_qv
