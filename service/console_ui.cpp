#include "service/console_ui.h"

#include <cstdio>
#include <mutex>

namespace console_ui {
namespace {
std::mutex g_out_mtx;

void write_plain(const std::string& text) {
    std::string clean;
    clean.reserve(text.size());
    for (char c : text)
        if (c != '\r') clean.push_back(c);
    std::fwrite(clean.data(), 1, clean.size(), stdout);
    std::fflush(stdout);
}
}  // namespace

bool available() { return false; }

void say(const std::string& text, tone) {
    std::lock_guard<std::mutex> lock(g_out_mtx);
    write_plain(text);
}

void say_parts(const std::vector<part>& parts) {
    std::string line;
    for (const part& p : parts) line += p.text;
    line += '\n';
    std::lock_guard<std::mutex> lock(g_out_mtx);
    write_plain(line);
}

void stop() {}

}  // namespace console_ui
