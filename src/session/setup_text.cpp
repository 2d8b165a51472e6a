/*
 * Formats the texts of the setup page and cuts them to a fixed limit, and gives its operations the
 * source registry and the translation of fixed texts.
 */
#include "src/session/setup_text.h"

#include <cstdarg>

#include "liball/std/log_format.h"
#include "src/config/i18n.h"
#include "src/globals/zorb_globals.h"
#include "src/mtinstance_map/zorb_metatrader_map.h"
#include "src/session/app.h"

namespace core::setup::detail {

namespace {
constexpr size_t longest_text = 4095;
}

std::string vtext(const char* format, ...) {
    std::string out;
    va_list ap;
    va_start(ap, format);
    const bool ok = log_format::narrow(out, format, ap);
    va_end(ap);
    if (!ok) return {};
    // Resized only when too long, because resize would pad a shorter text with zero bytes.
    if (out.size() > longest_text) out.resize(longest_text);
    return out;
}

std::shared_ptr<zorb_metatrader_map> registry() {
    zorb_globals* globals = vlx_app::globals();
    return globals ? std::dynamic_pointer_cast<zorb_metatrader_map>(globals->registry()) : nullptr;
}

std::string tr(const char* english) { return i18n::tr(english); }

}  // namespace core::setup::detail
