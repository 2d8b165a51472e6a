#include "service/console_ui.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "service/console_link.h"
#include "service/console_text.h"
#include "src/config/platform.h"

namespace console_ui {
namespace {

// Guards the store and the screen pointer, and is held through the write to standard output, so that one call's
// text is never split by another's and standard output gets the calls in order. A leaf lock.
std::mutex g_mtx;
line_store g_store;
detail::screen_link* g_screen = nullptr;
bool g_stopped = false;  // `stop` was called: a screen that has not started yet does not start

void write_plain(const std::string& text) {
    // A terminal would obey the control bytes of a peer's text; a pipe or a file gets the bytes as they are.
    const std::string bytes = isatty(STDOUT_FILENO) ? terminal_safe(text) : text;
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

bool available() { return platform::console_interactive(); }

void say(const std::string& text, tone t) {
    std::lock_guard<std::mutex> lock(g_mtx);
    g_store.add_text(text, t);
    if (g_screen) detail::wake(g_screen->wake_fd);
    else write_plain(text);
}

void say_parts(const std::vector<part>& parts) {
    std::string joined;
    for (const part& p : parts) joined += p.text;
    joined += '\n';
    std::lock_guard<std::mutex> lock(g_mtx);
    g_store.add_parts(parts);
    if (g_screen) detail::wake(g_screen->wake_fd);
    else write_plain(joined);
}

void stop() {
    std::lock_guard<std::mutex> lock(g_mtx);
    g_stopped = true;
    if (!g_screen) return;
    g_screen->stop_asked = true;
    detail::wake(g_screen->wake_fd);
    g_screen = nullptr;
}

namespace detail {

bool attach(screen_link* screen) {
    std::lock_guard<std::mutex> lock(g_mtx);
    if (g_stopped) return false;
    g_screen = screen;
    return true;
}

bool detach() {
    std::lock_guard<std::mutex> lock(g_mtx);
    const bool was = g_screen != nullptr;
    g_screen = nullptr;
    return was;
}

void wake(int fd) {
    if (fd < 0) return;
    const eventfd_t one = 1;
    // The descriptor is non-blocking: a counter at its limit already means "wake up".
    [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
}

size_t view(size_t skip_newest, size_t count, std::vector<line>& out) {
    out.clear();
    std::lock_guard<std::mutex> lock(g_mtx);
    const size_t rows = g_store.rows();
    if (skip_newest >= rows) return rows;
    const size_t last = rows - 1 - skip_newest;
    const size_t first = last + 1 > count ? last + 1 - count : 0;
    out.reserve(last + 1 - first);
    for (size_t i = first; i <= last; ++i) out.push_back(g_store.row(i));
    return rows;
}

}  // namespace detail

}  // namespace console_ui
