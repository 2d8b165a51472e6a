#pragma once
// The simulated EA's own JSON writer: one flat object, keys in the order they are added. Floating values are
// always written with a fraction ("1.0", never "1"), as the copier's EA protocol asks of every EA.
#include <cstdint>
#include <string>

namespace sim_ea {

class json_object {
public:
    json_object& text(const char* key, const std::string& value);
    json_object& integer(const char* key, long long value);
    json_object& uinteger(const char* key, unsigned long long value);
    json_object& number(const char* key, double value);
    json_object& boolean(const char* key, bool value);
    std::string str() const { return body_ + "}"; }

    // A double as the EA writes it: shortest round-trip digits in fixed form, ".0" added when there is no point.
    static std::string float_text(double value);
    // The JSON string literal of a text, quotes included.
    static std::string quoted(const std::string& value);

private:
    void key(const char* name);
    std::string body_ = "{";
};

}  // namespace sim_ea
