#pragma once
// Runs a program as a child process with an argument vector, feeding standard input and collecting output.
#include <chrono>
#include <string>
#include <vector>

namespace vlx_test {

struct child_result {
    int exit_code = -1;  // exit status, or -1 when killed by a signal or timed out
    int signal = 0;      // the signal that ended the child, 0 when it exited
    bool timed_out = false;
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs argv[0] with the arguments; extra_env entries ("NAME=value") are added to the environment.
child_result run_child(const std::vector<std::string>& argv, const std::string& stdin_text = {},
                       std::chrono::milliseconds timeout = std::chrono::seconds(30),
                       const std::vector<std::string>& extra_env = {});

// A child that keeps running while the test talks to it; stopped and reaped by the destructor.
class running_child {
public:
    running_child(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env = {});
    ~running_child();
    running_child(const running_child&) = delete;
    running_child& operator=(const running_child&) = delete;

    int pid() const { return pid_; }
    void write_stdin(const std::string& text);
    void close_stdin();
    void send_signal(int sig);
    // Waits until the child's standard output contains needle; false on time-out or exit.
    bool wait_for_output(const std::string& needle, std::chrono::milliseconds timeout);
    // Waits for the child to end; fills the result and returns true when it ended in time.
    bool wait_exit(std::chrono::milliseconds timeout, child_result& result);
    std::string output();

private:
    void pump(int timeout_ms);
    int pid_ = -1;
    int in_fd_ = -1, out_fd_ = -1, err_fd_ = -1;
    std::string out_, err_;
    bool reaped_ = false;
    int status_ = 0;
};

// Asks the child to stop (SIGTERM) and expects it to exit with code 0 within 30 s (a bound: a loaded machine runs
// the sanitizer's leak check at exit slowly); a failure is the calling test's.
void stop(running_child& child);

}  // namespace vlx_test
