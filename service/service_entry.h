#pragma once
// The process-wide state of the service entry, shared with its console: the stop and start flags (written from
// signal handlers, the console thread and web workers), the final web options and the one service host.
#include <atomic>
#include <string>

#include "service/service_host.h"
#include "service/web_api.h"

namespace service {

extern std::atomic<bool> g_stop;
extern std::atomic<bool> g_disclaimer_accepted;
extern std::atomic<bool> g_web_on;
extern std::atomic<bool> g_core_running;
extern web::options g_wo;
extern host g_host;

// Every console message goes through here (plain tone).
void out(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string web_url(const web::options& o);
void print_web_url(const web::options& o);
void open_browser(const web::options& o);
void say_web_failed(const web::options& o, const std::string& reason);

}  // namespace service
