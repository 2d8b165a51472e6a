#include "src/contracts/position_rows.h"

#include "src/contracts/html_text.h"
#include "src/contracts/number_text.h"

std::string size_row(const std::string& name, double value) {
    // Built by concatenation rather than by replacing "name" and "value" in a template, so a symbol that itself
    // contains the word "value" cannot be rewritten by the second replacement.
    return "<tr><td align=\"left\" width=\"50%\" >" + html_escape(name) + "</td><td align=\"right\" class=\"" +
           (value < 0 ? "neg_size" : "pos_size") + "\">" + format_number("%.0f", value) + "</td></tr>";
}
