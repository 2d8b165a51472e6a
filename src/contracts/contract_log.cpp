/*
 * Formats each contract message once, then offers the same text to the installed log and to the
 * live view.
 */
#include "src/contracts/contract_log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "liball/std/log_format.h"
#include "liball/std/log_qv.h"
#include "liball/std/slot.h"
#include "src/core/core_events.h"

namespace contract_log {

namespace {
slot<std::shared_ptr<qv_log>> g_log;
}  // namespace

void install(std::shared_ptr<qv_log> main_log) { g_log.install(std::move(main_log)); }

std::shared_ptr<qv_log> installed() { return g_log.get(); }

gtstring<char> printa(int level, const char* topic, bool mirror, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string text;
    log_format::narrow(text, format, ap);
    va_end(ap);
    // The local shared pointer keeps the log alive during the call, and "%s" stops percent signs
    // in the finished text from being formatted again.
    if (auto log = installed()) log->loga_v(level, "contracts", topic, 0, "%s", text.c_str());
    // Independent of the log: level 2 is sent even when none is installed, level 3 only with
    // mirror.
    if (level < 3 || mirror) core::notify_with(21, core::log_line{text, level, 0}, 0);
    return text;
}

}  // namespace contract_log
