#pragma once
// Number texts of the position books.
#include <string>

// "%.4f" with trailing zeros and a trailing point removed (the IB facade's quantity text).
std::string quantity_text(double size);
// One double through a printf format of the caller's own constants, at any length.
std::string format_number(const char* format, double value);
