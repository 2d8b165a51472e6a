#include "src/contracts/contract_log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "liball/std/log_format.h"
#include "liball/std/log_qv.h"
#include "src/core/core_events.h"

namespace contract_log {

namespace {
std::mutex slot_mtx;
std::shared_ptr<qv_log> slot;
}  // namespace

void install(std::shared_ptr<qv_log> main_log) {
    std::lock_guard<std::mutex> hold(slot_mtx);
    slot = std::move(main_log);
}

std::shared_ptr<qv_log> installed() {
    std::lock_guard<std::mutex> hold(slot_mtx);
    return slot;
}

gtstring<char> printa(int level, const char* topic, bool mirror, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string text;
    log_format::narrow(text, format, ap);
    va_end(ap);
    if (auto log = installed()) log->loga_v(level, "contracts", topic, 0, "%s", text.c_str());
    if (level < 3 || mirror) core::notify_with(21, core::log_line{text, level, 0}, 0);
    return text;
}

}  // namespace contract_log
