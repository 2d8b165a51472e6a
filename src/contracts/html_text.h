#pragma once
// Data values placed into HTML pages are escaped, so a broker symbol such as "A<B" or "S&P" cannot break the page.
#include <string>

std::string html_escape(const std::string& text);
