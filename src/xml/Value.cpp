// Reading and replacing the value of an element or attribute as text or number.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "src/xml/Elements.h"

namespace xml {

namespace {

// Lets Add and Set throw std::logic_error on null before AddText gets the pointer.
const char* Checked(const char* text) {
    if (!text) throw std::logic_error("basic_string: construction from null is not valid");
    return text;
}

}  // namespace

void Value::Add(const char* text) { m_rNode.AddText(Checked(text)); }

void Value::Set(const char* text) {
    m_rNode.DeleteChildren();
    m_rNode.AddText(Checked(text));
}

// The value flows into the left operand, replacing the old string and not appending to it.
std::string& operator<<(std::string& out, const ConstValue& value) { return out = value.Get(); }
std::string& operator<<(std::string& out, const Node& node) { return out = node.GetValue(); }

int& operator<<(int& out, const ConstValue& value) {
    std::string text = value.Get();
    // Reading stops at the first character that is no digit, so "12px" gives 12 and text without a
    // number gives 0. Where long has 64 bits, only the low 32 are kept: "4294967297" gives 1.
    out = static_cast<int>(static_cast<unsigned long>(std::strtol(text.c_str(), nullptr, 10)));
    return out;
}

unsigned int& operator<<(unsigned int& out, const ConstValue& value) {
    std::string text = value.Get();
    // A minus sign wraps around: "-1" gives 4294967295.
    out = static_cast<unsigned int>(static_cast<unsigned long>(std::strtol(text.c_str(), nullptr, 10)));
    return out;
}

double& operator<<(double& out, const ConstValue& value) {
    std::string text = value.Get();
    out = std::strtod(text.c_str(), nullptr);
    return out;
}

Value operator<<(Value value, const char* text) {
    value.Set(text);
    return value;
}

Value operator<<(Value value, int number) {
    // The longest int, "-2147483648", takes 11 characters and the closing NUL.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%i", number);
    value.Set(buffer);
    return value;
}

Value operator<<(Value value, unsigned int number) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%u", number);
    value.Set(buffer);
    return value;
}

Value operator<<(Value value, double number) {
    // "%f" of a large double runs to hundreds of digits; size the text instead of cutting it.
    int n = std::snprintf(nullptr, 0, "%f", number);
    // The extra byte is for the NUL that snprintf writes; the resize below drops it. 1.5 gives
    // "1.500000", so n is 8 and 9 bytes are reserved. A failed measurement ends as empty text.
    std::string text(static_cast<size_t>(n > 0 ? n : 0) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%f", number);
    text.resize(static_cast<size_t>(n > 0 ? n : 0));
    value.Set(text.c_str());
    return value;
}

}  // namespace xml
