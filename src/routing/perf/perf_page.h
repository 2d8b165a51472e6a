#pragma once
// The kit every performance page and order trace page is built from: one self-contained file with one style sheet
// (light and dark theme), a theme button whose choice survives a reload, and a hover script for the charts. Nothing
// is loaded from outside the file, so a page opens from disk, from the web frontend or as a published report alike.
//
// Contract with the callers: page_open's four texts, stat_tile's three texts and why_box's body are inserted as HTML,
// unescaped (translated texts carry markup); whoever passes data (names, symbols, paths) escapes it with esc first.
// Numbers are written with printf formats and a point (LC_NUMERIC stays "C"). Pure functions; no state.
#include <cstdint>
#include <string>

namespace routing::perf {

// The dark theme's eight series colours, 0xRRGGBB; the light ones live in the style sheet.
inline constexpr uint32_t kSeriesDark[8] = {0x3987e5, 0xd95926, 0x199e70, 0xc98500,
                                            0xd55181, 0x008300, 0x9085e9, 0xe66767};

// "#1" to "#4" replaced by the arguments wherever they stand, except right after "&" (a numeric entity); the
// arguments are not scanned again.
std::string fill_args(const std::string& text, const std::string& a1, const std::string& a2 = {},
                      const std::string& a3 = {}, const std::string& a4 = {});

// The HTML escape of the whole program (html_escape): `"` `&` `<` `>` and `'` become entities.
std::string esc(const std::string& text);

std::string page_css();
std::string page_open(const std::string& title, const std::string& heading, const std::string& subtitle,
                      const std::string& theme_label);
std::string page_close(const std::string& footer_html);

// One KPI tile; tone above 0 "up", 0 "flat", below 0 "down". No sub-text element when `sub` is empty.
std::string stat_tile(const std::string& label, const std::string& value, const std::string& sub, int tone);
// A closed collapsible explanation box; the title is escaped here, the body is HTML.
std::string why_box(const std::string& title, const std::string& body_html);

}  // namespace routing::perf
