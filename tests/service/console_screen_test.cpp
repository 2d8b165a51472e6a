// The full-screen console of the real VantoluxService on a terminal: the service runs in a detached tmux session of
// fixed size, keys are sent as the terminal would send them, and the screen is read back with its colours.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/service_command.h"
#include "tests/support/temp_dir.h"

// Each test file of this binary keeps its helpers in its own namespace: the files are compiled several to a unit.
namespace console_screen_test {

namespace {

using namespace std::chrono_literals;

// One tmux server of its own, on a socket in a temporary folder, with one session running the service.
class terminal {
public:
    explicit terminal(const std::vector<std::string>& service_args) {
        std::ofstream(dir_ / "tmux.conf") << "set -g remain-on-exit on\nset -g default-terminal tmux-256color\n";
        // A shell in the pane runs the service in the foreground and writes its exit status down: tmux itself does
        // not always learn the status of a pane's process.
        std::vector<std::string> a{"new-session", "-d", "-x", "100", "-y", "30", "-s", "vlx", "--", "sh", "-c",
                                   "\"$@\"; echo $? > " + (dir_ / "status").string(), "sh"};
        a.insert(a.end(), service_args.begin(), service_args.end());
        const vlx_test::child_result r = tmux(a);
        started_ = r.exit_code == 0;
        EXPECT_TRUE(started_) << "tmux did not start (is it installed?): " << r.err;
    }
    ~terminal() { tmux({"kill-server"}); }
    terminal(const terminal&) = delete;
    terminal& operator=(const terminal&) = delete;

    bool started() const { return started_; }

    vlx_test::child_result tmux(std::vector<std::string> args) {
        args.insert(args.begin(), {"tmux", "-S", (dir_ / "sock").string(), "-f", (dir_ / "tmux.conf").string()});
        return vlx_test::run_child(args, "", 20s);
    }
    // The screen's text; with colours as escape sequences when asked.
    std::string screen(bool colours = false) {
        std::vector<std::string> a{"capture-pane", "-p", "-t", "vlx"};
        if (colours) a.push_back("-e");
        return tmux(a).out;
    }
    std::string row(int n, bool colours = false) {
        std::istringstream in(screen(colours));
        std::string l;
        for (int i = 0; i <= n && std::getline(in, l); ++i) {}
        return l;
    }
    std::string shown(const char* format) {
        std::string s = tmux({"display-message", "-p", "-t", "vlx", format}).out;
        while (!s.empty() && s.back() == '\n') s.pop_back();
        return s;
    }
    void keys(std::vector<std::string> k) {
        k.insert(k.begin(), {"send-keys", "-t", "vlx"});
        tmux(k);
    }
    // Bytes as the terminal would send them, a mouse report for example.
    void bytes(std::vector<std::string> hex) {
        hex.insert(hex.begin(), {"send-keys", "-t", "vlx", "-H"});
        tmux(hex);
    }
    bool shows(const std::string& text, std::chrono::milliseconds bound = 30s) {
        return vlx_test::eventually([&] { return screen().find(text) != std::string::npos; }, bound, 50ms);
    }
    bool row_shows(int n, const std::string& text) {
        return vlx_test::eventually([&] { return row(n).find(text) != std::string::npos; }, 10s, 50ms);
    }
    // The service's exit status once it has ended; empty when it does not end in time.
    std::string ended() {
        std::string status;
        vlx_test::eventually(
            [&] {
                std::ifstream in(dir_ / "status");
                return static_cast<bool>(std::getline(in, status));
            },
            30s, 50ms);
        return status;
    }
    // The service's process: the pane's shell's child.
    int service_pid() {
        const std::string shell = shown("#{pane_pid}");
        std::ifstream children("/proc/" + shell + "/task/" + shell + "/children");
        int pid = 0;
        children >> pid;
        return pid;
    }

private:
    vlx_test::temp_dir dir_;
    bool started_ = false;
};

std::vector<std::string> service(const vlx_test::temp_dir& d, std::vector<std::string> more) {
    return vlx_test::service_command(VLX_SERVICE_BIN, d.path(), more);
}

const char* const title_row = "\u256d Output \u2500";
const char* const scrolled = "\u256d Output - scrolled up, End returns \u2500";

TEST(ConsoleScreen, DrawsTheLayoutTakesKeysAndEndsOnCtrlC) {
    vlx_test::temp_dir d;
    terminal t(service(d, {"--accept-disclaimer"}));
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.shows("copier running.")) << t.screen();
    EXPECT_EQ(t.shown("#{alternate_on}"), "1");

    // Status bar white on green while the copier runs; the rest of the layout top to bottom.
    const std::string status = t.row(0, true);
    EXPECT_NE(status.find("\x1b[97m"), std::string::npos) << status;
    EXPECT_NE(status.find("\x1b[42m"), std::string::npos) << status;
    EXPECT_EQ(t.row(0).rfind(" Vantolux Service v1000 Build 697 ", 0), 0u) << t.row(0);
    EXPECT_NE(t.row(0).find("copier running"), std::string::npos);
    EXPECT_EQ(t.row(1).rfind(title_row, 0), 0u) << t.screen();
    EXPECT_EQ(t.row(26).rfind("\u2570\u2500", 0), 0u) << t.screen();
    EXPECT_EQ(t.row(27).rfind(" commands: clear errors | emstop | errors", 0), 0u);
    EXPECT_EQ(t.row(28).rfind(" >  type a command and press Enter - help lists them", 0), 0u) << t.row(28);
    EXPECT_EQ(t.row(29), " Enter runs  Up/Down earlier commands  Wheel PgUp/PgDn Home/End scroll  Ctrl+C stops the "
                         "service");

    // A command: its echo in the pane, its lines below it; Up brings it back into the input line.
    t.keys({"sources", "Enter"});
    ASSERT_TRUE(t.shows("\u2502> sources")) << t.screen();
    const std::string after = t.screen();
    const size_t echo = after.find("\u2502> sources");
    const size_t next = after.find('\n', echo) + 1;
    EXPECT_EQ(after.substr(next).rfind("\u2502sources (0):", 0), 0u) << after;
    EXPECT_NE(after.find("\u2502  no source yet"), std::string::npos) << after;
    EXPECT_NE(t.screen(true).find("\x1b[1m\x1b[36m> sources"), std::string::npos);  // the echo, cyan and bold
    // More lines than the pane holds: the scroll indicator stands at the bottom of the right border.
    t.keys({"help", "Enter"});
    ASSERT_TRUE(t.shows("\u2502> help")) << t.screen();
    EXPECT_TRUE(t.row_shows(25, "\u2503"));
    EXPECT_EQ(t.row(2).find("\u2503"), std::string::npos) << t.screen();
    t.keys({"Up", "Up"});
    EXPECT_TRUE(t.row_shows(28, " > sources"));

    // Scrolling: the title says so, End with text in the input moves the cursor only, with an empty input it
    // returns; the wheel scrolls by mouse reports (X10 encoding: button 64 up, 65 down).
    t.keys({"PageUp"});
    EXPECT_TRUE(t.row_shows(1, scrolled));
    t.keys({"End"});
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(t.row(1).rfind(scrolled, 0), 0u);
    for (int i = 0; i < 7; ++i) t.keys({"BSpace"});
    EXPECT_TRUE(t.row_shows(28, "type a command"));
    t.keys({"End"});
    EXPECT_TRUE(t.row_shows(1, title_row));
    t.bytes({"1b", "5b", "4d", "60", "30", "30"});
    EXPECT_TRUE(t.row_shows(1, scrolled));
    t.bytes({"1b", "5b", "4d", "61", "30", "30"});
    EXPECT_TRUE(t.row_shows(1, title_row));

    // A smaller terminal: the layout follows, the help bar on its last row, the status at its right edge.
    t.tmux({"resize-window", "-t", "vlx", "-x", "70", "-y", "12"});
    EXPECT_TRUE(t.row_shows(11, " Enter runs  Up/Down"));
    EXPECT_EQ(t.row(0).size(), 70u - 1) << t.row(0);  // the status text ends one blank before the edge
    EXPECT_EQ(t.row(8).rfind("\u2570\u2500", 0), 0u) << t.screen();

    // Ctrl+C is a key here: the console says so, the service stops with 0 and the terminal is back to normal.
    t.keys({"C-c"});
    EXPECT_EQ(t.ended(), "0") << t.screen();
    EXPECT_EQ(t.shown("#{alternate_on}"), "0");
    const std::string normal = t.screen();
    EXPECT_NE(normal.find("Ctrl+C - the service stops.\nVantolux Service stopped"), std::string::npos) << normal;
    EXPECT_EQ(normal.find("\u256d"), std::string::npos) << normal;
}

TEST(ConsoleScreen, WaitingCopierIsRedAndSigtermRestoresTheTerminal) {
    vlx_test::temp_dir d;
    terminal t(service(d, {}));
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.shows("copier NOT started (liability exclusion)")) << t.screen();
    const std::string status = t.row(0, true);
    EXPECT_NE(status.find("\x1b[91m"), std::string::npos) << status;
    EXPECT_EQ(status.find("\x1b[42m"), std::string::npos) << status;

    const int pid = t.service_pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_EQ(t.ended(), "0") << t.screen();
    EXPECT_EQ(t.shown("#{alternate_on}"), "0");
    const std::string normal = t.screen();
    EXPECT_NE(normal.find("Vantolux Service stopped"), std::string::npos) << normal;
    EXPECT_EQ(normal.find("Ctrl+C - the service stops."), std::string::npos) << normal;
}

}  // namespace

}  // namespace console_screen_test
