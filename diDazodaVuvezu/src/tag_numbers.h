#pragma once
// Numbers in tag texts, always with a decimal point whatever the locale of the process or the thread.
#include <string>

namespace qv_bridge_protocol {

// A double as printf's "%f" writes it in the C locale: fixed, six decimals ("nan", "inf" as printf).
std::string fixed6(double value);
// The text read as strtod reads it in the C locale: leading number, 0 when none.
double read_double(const char* text);

}  // namespace qv_bridge_protocol
