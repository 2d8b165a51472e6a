#pragma once
// One HTML table row of a size: the name escaped, the value formatted "%.0f", the class "neg_size" for a
// negative value and "pos_size" otherwise.
#include <string>

std::string size_row(const std::string& name, double value);
