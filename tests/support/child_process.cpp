/*
 * Starts a program with its three standard streams on pipes and follows it until it is reaped. The
 * parent has no reader thread: output moves into out_ and err_ only when a waiting method or
 * output calls pump. Both waiting methods may reap the child, and they share reaped_ and status_
 * so that its exit status is collected once. run_child puts the steps together for a program that
 * takes its input and ends.
 */
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <stdexcept>

extern char** environ;

namespace vlx_test {

namespace {

// The pointers refer to the strings in v, so v must outlive the result and stay unchanged. The
// null at the end is the terminator that the spawn call needs for both arguments and environment.
std::vector<char*> c_vector(std::vector<std::string>& v) {
    std::vector<char*> out;
    for (auto& s : v) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

int spawn(const std::vector<std::string>& argv_in, const std::vector<std::string>& extra_env, int& in_fd, int& out_fd,
          int& err_fd) {
    int in[2], out[2], err[2];
    // Close-on-exec keeps the original pipe ends out of the child; the copies made by dup2 lack
    // the flag and survive as 0, 1 and 2. Otherwise the child would hold the write end of its own
    // standard input and never see its end.
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t def;
    sigemptyset(&def);
    sigaddset(&def, SIGPIPE);
    sigaddset(&def, SIGTERM);
    sigaddset(&def, SIGINT);
    // Ignored signals stay ignored across exec, so a test process that ignores SIGPIPE would pass
    // that on. The reset gives the child the default actions whatever the parent has set.
    posix_spawnattr_setsigdefault(&attr, &def);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> args = argv_in;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    for (const auto& e : extra_env) env.push_back(e);
    auto cargs = c_vector(args);
    auto cenv = c_vector(env);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, cargs[0], &fa, &attr, cargs.data(), cenv.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    // The parent drops the child's ends, because a write end kept open here would stop the output
    // pipes from ever reporting their end.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (rc != 0) {
        close(in[1]);
        close(out[0]);
        close(err[0]);
        throw std::runtime_error("cannot start " + argv_in[0]);
    }
    in_fd = in[1];
    out_fd = out[0];
    err_fd = err[0];
    // pump reads until nothing is left, which would hang on a blocking pipe while the child is
    // alive. Only the parent's read ends change; the child's writes still block.
    fcntl(out_fd, F_SETFL, O_NONBLOCK);
    fcntl(err_fd, F_SETFL, O_NONBLOCK);
    return pid;
}

}  // namespace

running_child::running_child(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env) {
    pid_ = spawn(argv, extra_env, in_fd_, out_fd_, err_fd_);
}

running_child::~running_child() {
    // A reaped pid may already belong to another process, so the kill is only for a child not yet
    // waited for.
    if (!reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
    }
    for (int fd : {in_fd_, out_fd_, err_fd_})
        if (fd >= 0) close(fd);
}

void running_child::write_stdin(const std::string& text) {
    size_t off = 0;
    while (in_fd_ >= 0 && off < text.size()) {
        ssize_t n = write(in_fd_, text.data() + off, text.size() - off);
        // An interrupted write is repeated and a partial one goes on from off; other errors end
        // the loop without a report.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        off += size_t(n);
    }
}

void running_child::close_stdin() {
    if (in_fd_ >= 0) close(in_fd_);
    in_fd_ = -1;
}

void running_child::send_signal(int sig) { kill(pid_, sig); }

// Waits up to timeout_ms for either stream, then drains both. A read result of 0 (end) or -1
// (nothing there now, or an error) moves on to the next stream.
void running_child::pump(int timeout_ms) {
    pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    if (poll(fds, 2, timeout_ms) <= 0) return;
    char buf[4096];
    for (int i = 0; i < 2; ++i) {
        int fd = i == 0 ? out_fd_ : err_fd_;
        std::string& dst = i == 0 ? out_ : err_;
        for (;;) {
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) break;
            dst.append(buf, size_t(n));
        }
    }
}

// Searches everything collected since the start, so text printed before the call counts too.
bool running_child::wait_for_output(const std::string& needle, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (out_.find(needle) != std::string::npos) return true;
        pump(20);
        if (!reaped_ && waitpid(pid_, &status_, WNOHANG) == pid_) {
            reaped_ = true;
            // Text written just before the exit can still be in the pipe, so it is drained once
            // more before the final search.
            pump(0);
            return out_.find(needle) != std::string::npos;
        }
    }
    return out_.find(needle) != std::string::npos;
}

bool running_child::wait_exit(std::chrono::milliseconds timeout, child_result& result) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!reaped_) {
        // Draining while waiting matters: a child that fills a pipe blocks in its write and would
        // never exit. When wait_for_output has already reaped the child, the loop is skipped and
        // the stored status_ is used.
        pump(20);
        if (waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
        else if (std::chrono::steady_clock::now() >= deadline) {
            result.timed_out = true;
            return false;
        }
    }
    pump(0);
    result.out = out_;
    result.err = err_;
    if (WIFEXITED(status_)) result.exit_code = WEXITSTATUS(status_);
    if (WIFSIGNALED(status_)) result.signal = WTERMSIG(status_);
    return true;
}

std::string running_child::output() {
    pump(0);
    return out_;
}

child_result run_child(const std::vector<std::string>& argv, const std::string& stdin_text,
                       std::chrono::milliseconds timeout, const std::vector<std::string>& extra_env) {
    running_child c(argv, extra_env);
    c.write_stdin(stdin_text);
    c.close_stdin();
    child_result r;
    if (!c.wait_exit(timeout, r)) {
        c.send_signal(SIGKILL);
        // The first wait left out and err empty on time-out; this one collects them after the
        // kill. A child ended by SIGKILL gives signal 9 and leaves exit_code at -1.
        c.wait_exit(std::chrono::seconds(5), r);
        r.timed_out = true;
    }
    return r;
}

void stop(running_child& child) {
    child.send_signal(SIGTERM);
    child_result r;
    ASSERT_TRUE(child.wait_exit(std::chrono::seconds(30), r));
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

}  // namespace vlx_test
