/*
 * Talks to the desktop and the terminal by starting helper programs. Links and sounds go through
 * spawn_detached, which returns at once and leaves the wait for the child to a thread; pick_folder
 * calls spawn directly, reads the child's output through a pipe and waits for its exit. A true
 * result from a detached start means that the program was started, not that it succeeded.
 */
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "src/config/platform.h"

extern char** environ;

namespace platform {

namespace {

const char* const k_no_display = "the copier runs without a display - it cannot show a window";

bool display_present() {
    const char* d = getenv("DISPLAY");
    const char* w = getenv("WAYLAND_DISPLAY");
    return (d && *d) || (w && *w);
}

// Starts a program by name along PATH with an argument vector (never a shell); the child gets no descriptor of ours
// beyond standard input, output and error.
pid_t spawn(const std::vector<std::string>& args, int stdout_fd = -1) {
    // These pointers refer to the strings in args, which must stay unchanged until posix_spawnp
    // returns.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // File actions run in the order added: the pipe end has to be copied to descriptor 1 before
    // everything from 3 up is closed.
    if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&fa, stdout_fd, 1);
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

bool spawn_detached(const char* program, const char* argument) {
    // An empty argument counts as a failed start, so play_sound with an empty name starts neither
    // player.
    if (!program || !argument || !*argument) return false;
    pid_t pid = spawn({program, argument});
    if (pid < 0) return false;
    // Reap the child so no exited process is left behind; nobody reads its status.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

}  // namespace

void set_console_title(const std::string& title) {
    // Output sent to a file or pipe gets no escape bytes.
    if (!isatty(STDOUT_FILENO)) return;
    std::fputs("\x1b]0;", stdout);
    std::fputs(title.c_str(), stdout);
    std::fputc('\a', stdout);
    std::fflush(stdout);
}

bool console_interactive() { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

bool has_desktop(std::string& reason) {
    if (display_present()) {
        reason.clear();
        return true;
    }
    reason = k_no_display;
    return false;
}

bool pick_folder(const std::string& start, const std::string& title, std::string& chosen, std::string& error) {
    chosen.clear();
    if (!display_present()) {
        error = k_no_display;
        return false;
    }
    error.clear();
    std::vector<std::string> args = {"zenity", "--file-selection", "--directory"};
    if (!title.empty()) args.push_back("--title=" + title);
    // The trailing slash makes the dialog open inside the start folder instead of selecting it in
    // its parent.
    if (!start.empty()) args.push_back("--filename=" + start + "/");
    int pipefd[2];
    if (pipe2(pipefd, O_CLOEXEC) != 0) {
        error = "zenity could not be started";
        return false;
    }
    pid_t pid = spawn(args, pipefd[1]);
    // The parent must drop its write end, or the read loop would never see end of file after the
    // child exits.
    close(pipefd[1]);
    if (pid < 0) {
        close(pipefd[0]);
        error = "no folder dialog on this system (zenity is not installed)";
        return false;
    }
    char buf[4096];
    for (;;) {
        ssize_t n = read(pipefd[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        chosen.append(buf, size_t(n));
    }
    close(pipefd[0]);
    // Waiting comes after the pipe is drained, so the child cannot block on a full pipe while the
    // parent waits for it.
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    while (!chosen.empty() && (chosen.back() == '\n' || chosen.back() == '\r')) chosen.pop_back();
    // A dialog closed without a choice ends in false with an empty error, which tells it apart
    // from a failed start.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && !chosen.empty()) return true;
    chosen.clear();
    return false;
}

bool shell_open(const char* target) { return spawn_detached("xdg-open", target); }

bool open_url_detached(const char* url) { return spawn_detached("xdg-open", url); }

bool play_sound(const char* file, bool, bool) {
    // aplay is tried when paplay cannot be started, not when paplay runs and then fails.
    return spawn_detached("paplay", file) || spawn_detached("aplay", file);
}

void stop_sound() {}

int start_process(const char*, const char*, unsigned long) { return 38; }  // ENOSYS

bool restart_self() {
    char path[4096] = {};
    // readlink adds no terminator, hence the byte held back here and the zero written below.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return false;
    path[n] = 0;
    // The child inherits the variable through environ; it is removed again right after the start,
    // so later children do not get it.
    setenv("VLX_RESTART_WAIT", "1", 1);
    pid_t pid = spawn({path});
    unsetenv("VLX_RESTART_WAIT");
    return pid >= 0;
}

}  // namespace platform
