/*
 * Holds the fixed table of ten interface languages and looks up a language's code by its number.
 * The flags are complete SVG texts that the macros put together from string literals at compile
 * time, so nothing is built or allocated at run time. A row's position is its language number:
 * moving or inserting a row changes what language_code() answers for the numbers after it. The
 * macros are undefined again behind the table.
 */
#include "service/web_shell_languages.h"

namespace web::views {

namespace {

// The body must be a string literal or several in a row, since the compiler joins adjacent
// literals; a variable would not compile here.
#define VLX_FLAG(body) \
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 30 20\" width=\"30\" height=\"20\">" body "</svg>"
// The first colour fills the whole flag and the other two are painted over it from y = 6.667 and y
// = 13.333 (20 / 3 and twice that), so the order of the rectangles matters.
#define VLX_BANDS(a, b, c)                                                                                       \
    VLX_FLAG("<rect width=\"30\" height=\"20\" fill=\"" a "\"/><rect y=\"6.667\" width=\"30\" height=\"6.667\" " \
             "fill=\"" b "\"/><rect y=\"13.333\" width=\"30\" height=\"6.667\" fill=\"" c "\"/>")
// The same way of painting with upright bands: b covers x 10 to 20, c covers x 20 to 30, and a
// stays visible from 0 to 10.
#define VLX_UPRIGHT(a, b, c)                                                                                    \
    VLX_FLAG("<rect width=\"30\" height=\"20\" fill=\"" a "\"/><rect x=\"10\" width=\"10\" height=\"20\" fill=\"" \
             b "\"/><rect x=\"20\" width=\"10\" height=\"20\" fill=\"" c "\"/>")

// Names outside ASCII are spelled as UTF-8 bytes. The French name is split before "ais" because a
// hex escape takes in all hex digits that follow, and the "a" would become part of it.
const std::array<language_row, 10> k_languages = {{
    {"en", "English",
     VLX_FLAG("<rect width=\"30\" height=\"20\" fill=\"#012169\"/>"
              "<path d=\"M0,0 L30,20 M30,0 L0,20\" stroke=\"#FFFFFF\" stroke-width=\"4\"/>"
              "<path d=\"M0,0 L30,20 M30,0 L0,20\" stroke=\"#C8102E\" stroke-width=\"1.5\"/>"
              "<path d=\"M15,0 V20 M0,10 H30\" stroke=\"#FFFFFF\" stroke-width=\"6\"/>"
              "<path d=\"M15,0 V20 M0,10 H30\" stroke=\"#C8102E\" stroke-width=\"3.5\"/>")},
    {"de", "Deutsch", VLX_BANDS("#000000", "#DD0000", "#FFCE00")},
    {"fr", "Fran\xc3\xa7" "ais", VLX_UPRIGHT("#0055A4", "#FFFFFF", "#EF4135")},
    {"es", "Espa\xc3\xb1ol",
     VLX_FLAG("<rect width=\"30\" height=\"20\" fill=\"#AA151B\"/>"
              "<rect y=\"5\" width=\"30\" height=\"10\" fill=\"#F1BF00\"/>")},
    {"it", "Italiano", VLX_UPRIGHT("#009246", "#FFFFFF", "#CE2B37")},
    {"ru", "\xd0\xa0\xd1\x83\xd1\x81\xd1\x81\xd0\xba\xd0\xb8\xd0\xb9", VLX_BANDS("#FFFFFF", "#0039A6", "#D52B1E")},
    {"nl", "Nederlands", VLX_BANDS("#AE1C28", "#FFFFFF", "#21468B")},
    {"pt", "Portugu\xc3\xaas (Brasil)",
     VLX_FLAG("<rect width=\"30\" height=\"20\" fill=\"#009C3B\"/>"
              "<polygon points=\"2,10 15,2 28,10 15,18\" fill=\"#FFDF00\"/>"
              "<circle cx=\"15\" cy=\"10\" r=\"5\" fill=\"#002776\"/>")},
    {"zh-Hans", "\xe7\xae\x80\xe4\xbd\x93\xe4\xb8\xad\xe6\x96\x87",
     VLX_FLAG("<rect width=\"30\" height=\"20\" fill=\"#DE2910\"/>"
              "<polygon points=\"5,2 5.9,4.1 8.1,4.1 6.4,5.5 7,7.7 5,6.4 3,7.7 3.6,5.5 1.9,4.1 4.1,4.1\" "
              "fill=\"#FFDE00\"/>"
              "<circle cx=\"10\" cy=\"2\" r=\"0.8\" fill=\"#FFDE00\"/><circle cx=\"12\" cy=\"4\" r=\"0.8\" "
              "fill=\"#FFDE00\"/><circle cx=\"12\" cy=\"7\" r=\"0.8\" fill=\"#FFDE00\"/>"
              "<circle cx=\"10\" cy=\"9\" r=\"0.8\" fill=\"#FFDE00\"/>")},
    {"ja", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",
     VLX_FLAG("<rect x=\"0.25\" y=\"0.25\" width=\"29.5\" height=\"19.5\" fill=\"#FFFFFF\" stroke=\"#CCCCCC\" "
              "stroke-width=\"0.5\"/><circle cx=\"15\" cy=\"10\" r=\"6\" fill=\"#BC002D\"/>")},
}};

#undef VLX_UPRIGHT
#undef VLX_BANDS
#undef VLX_FLAG

}  // namespace

const std::array<language_row, 10>& languages() { return k_languages; }

// 8 gives "zh-Hans"; 0, 10 and -1 give "en", which is also row 0. The bound 9 is the last row, so
// it has to grow together with the table.
const char* language_code(int lang) { return lang >= 1 && lang <= 9 ? k_languages[lang].code : "en"; }

}  // namespace web::views
