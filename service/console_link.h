#pragma once
// Between the console's kept output (console_ui.cpp, under its one mutex) and the screen driver: how a running
// screen registers to be woken, and how it reads the rows it draws.
#include <atomic>
#include <cstddef>
#include <vector>

#include "service/console_store.h"

namespace console_ui::detail {

// The running screen as writers see it: a write wakes it through its event descriptor; `stop` also sets the flag.
struct screen_link {
    int wake_fd = -1;
    std::atomic<bool> stop_asked{false};
};

// Registers the screen: from now on writes only wake it. False when `stop` came first: the console does not start.
bool attach(screen_link* screen);
// Unregisters it; true when it was still registered, that is when the loop ended by itself rather than by `stop`.
bool detach();
// Adds one to the descriptor's counter; safe in a signal handler.
void wake(int fd);

// Copies the rows that end `skip_newest` rows above the newest one, at most `count` of them, oldest first, and
// answers how many rows there are in all.
size_t view(size_t skip_newest, size_t count, std::vector<line>& out);

}  // namespace console_ui::detail
