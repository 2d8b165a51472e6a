#pragma once
// Small text forms shared by the contract model and its stores.
#include <string>

// Blanks, tabs, carriage returns and line feeds removed from both ends.
std::string trimmed_blanks(const std::string& text);
// ASCII letters in upper case.
std::string upper_text(std::string text);
// Equal apart from the letter case of ASCII letters.
bool equal_ignoring_case(const std::string& a, const std::string& b);
