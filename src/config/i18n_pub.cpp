/*
 * Maps a text kind and a language to a finished string. The pub function hands English source
 * texts to tr_in along with the language, while the product line skips that step and the
 * answer-language sentence is built from language_name.
 */
#include "src/config/i18n_pub.h"

namespace i18n {

// The two escapes are the UTF-8 bytes of a middle dot; the space after them ends the hex escape.
const char* const product_line = "Vantolux \xC2\xB7 vantolux.com";

namespace {

// A language without a case of its own comes out as English.
const char* language_name(lang l) {
    switch (l) {
        case de: return "German (Deutsch)";
        case fr: return "French";
        case es: return "Spanish";
        case it: return "Italian";
        case ru: return "Russian";
        case nl: return "Dutch";
        case pt: return "Brazilian Portuguese";
        case zh_hans: return "Simplified Chinese";
        case ja: return "Japanese";
        default: return "English";
    }
}

}  // namespace

std::string pub(pub_text kind, lang l) {
    switch (kind) {
        case brand: return product_line;
        case headline:
            return tr_in(l, "Which signal source would you keep? The copier judges every source by its own trades.");
        case reading_title: return tr_in(l, "AI reading of the results");
        case y_label: return tr_in(l, "cumulative R (result per unit of risk)");
        case empty_chart: return tr_in(l, "Not enough closed trades yet to draw the curves.");
        case footer:
            return tr_in(l,
                         "Demo accounts. Past results are no guarantee of future results. No investment advice. "
                         "Trading involves a substantial risk of loss.");
        case whole_record: return tr_in(l, "everything on record");
        case risk_trades_text: return tr_in(l, "#1 closed trades with a defined risk");
        // The sentence stays English and only the name varies: de gives "Write the whole answer in
        // German (Deutsch)."
        case answer_language: return std::string("Write the whole answer in ") + language_name(l) + ".";
        case reading_off: return tr_in(l, "The AI reading is switched off in this copier.");
    }
    return {};
}

}  // namespace i18n
