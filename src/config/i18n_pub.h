#pragma once
// The texts of a publication (the performance results published for outside readers, and the images drawn from
// them): one table, each text in the publication's language where the catalogues translate it.
#include <string>

#include "src/config/i18n.h"

namespace i18n {

// The product line of every publication: never translated. The published page's footer caption is the same text.
extern const char* const product_line;

enum pub_text : int {
    brand = 0,
    headline = 1,
    reading_title = 2,
    y_label = 3,
    empty_chart = 4,
    footer = 5,
    whole_record = 6,
    risk_trades_text = 7,  // "#1" is the number of trades
    answer_language = 8,   // tells a chat model which language to answer in (English, not translated)
    reading_off = 9,
};

// The text in that language; empty for a value outside 0..9.
std::string pub(pub_text kind, lang l);

}  // namespace i18n
