// The full-screen console on ncurses: the terminal side of `console_ui::run`. Every curses call happens on the
// thread that runs it; writers reach it only through its event descriptor, which it polls together with standard
// input, at least every 265 ms (the status bar stays current and the cursor blinks).
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstring>
#include <map>
#include <utility>

#include "service/console_input.h"
#include "service/console_link.h"
#include "service/console_pane.h"
#include "service/console_ui.h"

namespace console_ui {
namespace {

// Half of blink_ns: an idle screen is drawn about twice in a 530 ms cursor phase, so a change of
// phase shows soon after it is due.
constexpr int refresh_ms = 265;
constexpr long long blink_ns = 530'000'000;
const char* const placeholder = "type a command and press Enter - help lists them";

// Palette indices of the 16-colour terminal palette.
enum palette : int { default_colour = -1, green = 2, yellow = 3, cyan = 6, light_grey = 7, dark_grey = 8,
                     light_red = 9, light_green = 10, light_blue = 12, white = 15 };

// The descriptor on_winch writes to, global because a signal handler gets no object. It is -1
// while no wakeup exists, and detail::wake ignores a negative one.
std::atomic<int> g_winch_fd{-1};

// Does no more than write to the event descriptor, since curses may not be called from a signal
// handler; follow_resize does the resizing on the next pass of the loop. errno is put back because
// that write can change it under the interrupted code.
void on_winch(int) {
    const int saved = errno;
    detail::wake(g_winch_fd.load());
    errno = saved;
}

// Colour pairs made as they are first needed. A terminal of fewer than 16 colours draws palette 8-15 as 0-7 plus bold.
class painter {
public:
    // Needs a curses screen already set up, as loop has by then. Without colours on_ stays false
    // and attr answers bold or normal alone. use_default_colors is what lets init_pair take -1,
    // the terminal's own colour.
    void start() {
        if (!has_colors()) return;
        start_color();
        use_default_colors();
        colours_ = COLORS;
        on_ = true;
    }
    // Example with 8 colours: white on green (15, 2) becomes 7 on 2 plus bold, and a dark_grey
    // background (8) becomes 0 without bold, which would change the text instead.
    attr_t attr(int fg, int bg = default_colour, bool bold = false) {
        if (!on_) return bold ? A_BOLD : A_NORMAL;
        if (colours_ < 16) {
            if (fg >= 8) fg -= 8, bold = true;
            if (bg >= 8) bg -= 8;
        }
        attr_t a = bold ? A_BOLD : A_NORMAL;
        if (fg == default_colour && bg == default_colour) return a;
        auto found = pairs_.find({fg, bg});
        if (found == pairs_.end()) {
            // Out of pairs, the text loses its colour but is still drawn. COLOR_PAIR has 8 bits
            // for the pair number in an attribute, hence the limit of 255.
            if (next_ >= COLOR_PAIRS || next_ > 255) return a;
            init_pair(static_cast<short>(next_), static_cast<short>(fg), static_cast<short>(bg));
            found = pairs_.emplace(std::make_pair(fg, bg), next_++).first;
        }
        return a | COLOR_PAIR(found->second);
    }
    attr_t of(tone t, bool bold) {
        switch (t) {
            case accent: return attr(cyan, default_colour, true);
            case good: return attr(light_green, default_colour, true);
            case warning: return attr(yellow, default_colour, bold);
            case error: return attr(light_red, default_colour, true);
            case info: return attr(light_blue, default_colour, bold);
            case muted: return attr(light_grey, default_colour, bold);
            default: return bold ? A_BOLD : A_NORMAL;
        }
    }

private:
    bool on_ = false;
    int colours_ = 0;
    std::map<std::pair<int, int>, int> pairs_;
    int next_ = 1;
};

// Draws glyphs from column x, not past column `limit` (exclusive); answers the next column.
int put_glyphs(int y, int x, int limit, const std::vector<glyph>& glyphs, attr_t a) {
    std::string run;
    int end = x;
    for (const glyph& g : glyphs) {
        // A wide glyph is not split: at column 79 with limit 80 a two-cell glyph ends the run and
        // 79 is returned. Nothing after it is drawn either, so the text has no gap.
        if (end + g.width > limit) break;
        run += g.bytes;
        end += g.width;
    }
    attrset(a);
    if (!run.empty()) mvaddnstr(y, x, run.c_str(), static_cast<int>(run.size()));
    return end;
}

int put_text(int y, int x, int limit, const std::string& text, attr_t a) {
    return put_glyphs(y, x, limit, glyphs_of(text), a);
}

void fill(int y, int x, int limit, attr_t a) {
    attrset(a);
    for (; x < limit; ++x) mvaddch(y, x, ' ');
}

struct frame_texts {
    const std::string& title;
    const std::string& commands;
    std::string status;
    bool utf8;
};

class screen {
public:
    screen(const frame_texts& t, painter& p, input_model& m) : t_(t), p_(p), m_(m) {}

    void draw() {
        // erase blanks curses' own copy of the screen, and refresh sends the cells that differ;
        // clear would repaint the whole terminal on each frame.
        erase();
        const int h = LINES, w = COLS;
        if (h < 1 || w < 1) return;
        status_bar(w);
        // At 7 rows the layout is status 0, pane 1 to 3 with one text row, hint 4, input 5, help
        // 6. Below that the pane goes first, then the hint, so 3 rows hold status, input and help.
        if (h >= 7) output_pane(h, w);
        if (h >= 4) hint_row(h - 3, w);
        if (h >= 2) input_row(h - 2, w);
        if (h >= 3) help_bar(h - 1, w);
        refresh();
    }

private:
    void status_bar(int w) {
        const bool running = t_.status.rfind("copier running", 0) == 0;
        const attr_t a = running ? p_.attr(white, green, true) : p_.attr(light_red, default_colour, true);
        fill(0, 0, w, a);
        const std::vector<glyph> right = glyphs_of(" " + t_.status + " ");
        // The status is pinned to the right edge and the title gets what is left. With 80 columns
        // and a 16-cell status, the title stops at column 64; a status wider than the screen
        // starts at 0 and leaves the title no room.
        const int right_x = std::max(0, w - width_of(right));
        put_text(0, 0, right_x, " " + t_.title + " ", a);
        put_glyphs(0, right_x, w, right, a);
    }

    void output_pane(int h, int w) {
        const int top = 1, bottom = h - 4, inner_h = bottom - top - 1, inner_w = w - 2;
        std::vector<line> lines;
        // Asking for inner_h stored lines is enough, as wrap gives a line at least one row. The
        // call also refreshes m_.rows, the total that indicator works from.
        m_.rows = detail::view(static_cast<size_t>(m_.scroll), static_cast<size_t>(std::max(inner_h, 0)), lines);
        if (m_.scroll > m_.max_scroll()) m_.scroll = m_.max_scroll();
        frame_border(top, bottom, w);
        size_t shown = 0;
        const std::vector<screen_row> rows = pane_rows(lines, inner_w, inner_h, &shown);
        for (size_t r = 0; r < rows.size(); ++r) {
            int x = 1;
            for (const segment& s : rows[r]) x = put_glyphs(top + 1 + static_cast<int>(r), x, w - 1, s.glyphs, p_.of(s.tone, s.bold));
        }
        indicator(top + 1, inner_h, w - 1, shown);
    }

    void frame_border(int top, int bottom, int w) {
        const attr_t a = A_NORMAL;
        attrset(a);
        const char* h = t_.utf8 ? "\u2500" : "-";
        const char* v = t_.utf8 ? "\u2502" : "|";
        for (int x = 1; x < w - 1; ++x) {
            mvaddstr(top, x, h);
            mvaddstr(bottom, x, h);
        }
        for (int y = top + 1; y < bottom; ++y) {
            mvaddstr(y, 0, v);
            mvaddstr(y, w - 1, v);
        }
        mvaddstr(top, 0, t_.utf8 ? "\u256d" : "+");
        mvaddstr(top, w - 1, t_.utf8 ? "\u256e" : "+");
        mvaddstr(bottom, 0, t_.utf8 ? "\u2570" : "+");
        mvaddstr(bottom, w - 1, t_.utf8 ? "\u256f" : "+");
        const char* title = m_.scroll > 0 ? " Output - scrolled up, End returns " : " Output ";
        put_text(top, 1, w - 1, title, A_BOLD);
    }

    // Where the shown rows stand among all of them, in the pane's right border.
    void indicator(int y0, int height, int x, size_t shown) {
        const size_t total = m_.rows;
        if (height < 1 || total <= shown || total == 0) return;
        // Store rows are numbered from the oldest, and scroll must be below total or the
        // subtraction wraps. Example: total 25, shown 10, scroll 5, height 10 give last 19 and
        // first 10; at is 100 / 25 = 4 and below is 224 / 25 = 8, so the thumb covers cells 4 to
        // 7.
        const size_t last = total - 1 - static_cast<size_t>(m_.scroll);
        const size_t first = last + 1 - shown;
        const auto h = static_cast<size_t>(height);
        const int at = static_cast<int>(h * first / total);
        const int below = static_cast<int>((h * (last + 1) + total - 1) / total);  // the newest row: the bottom
        const int thumb = std::max(1, below - at);
        attrset(A_BOLD);
        for (int i = 0; i < thumb; ++i) mvaddstr(y0 + at + i, x, t_.utf8 ? "\u2503" : "#");
    }

    void hint_row(int y, int w) {
        const int x = put_text(y, 0, w, " commands: ", A_DIM);
        put_text(y, x, w, t_.commands, p_.attr(cyan));
    }

    void input_row(int y, int w) {
        int x = put_text(y, 0, w, " > ", p_.attr(cyan, default_colour, true));
        const attr_t field = p_.attr(white, dark_grey);
        fill(y, x, w, field);
        const bool cursor_on = (std::chrono::steady_clock::now().time_since_epoch().count() / blink_ns) % 2 == 0;
        if (m_.text.empty()) {
            x = put_text(y, x, w, " ", field | A_REVERSE);
            put_text(y, x, w, placeholder, field | A_DIM);
            return;
        }
        // The text before the cursor, the cursor cell (the character at it, or a blank at the end), the rest; the
        // start moves right as far as the cursor needs to stay in the field.
        const size_t p = std::min(m_.cursor, m_.text.size());
        std::vector<glyph> before = glyphs_of(m_.text.substr(0, p));
        // At the end of the text next_char answers the size, so the cell becomes a blank and
        // `after` is empty.
        const size_t cell_end = next_char(m_.text, p);
        std::vector<glyph> cell = p < m_.text.size() ? glyphs_of(m_.text.substr(p, cell_end - p)) : glyphs_of(" ");
        const std::vector<glyph> after = glyphs_of(m_.text.substr(cell_end));
        const int room = w - x;
        // Example: 12 one-cell glyphs before a one-cell cursor in 10 cells skip 3, since 9 + 1
        // fits.
        const size_t skip = glyphs_to_skip(before, width_of(cell), room);
        before.erase(before.begin(), before.begin() + static_cast<long>(skip));
        x = put_glyphs(y, x, w, before, field);
        x = put_glyphs(y, x, w, cell, cursor_on ? field | A_REVERSE : field);
        put_glyphs(y, x, w, after, field);
    }

    void help_bar(int y, int w) {
        static const std::pair<const char*, bool> texts[] = {
            {" Enter", true}, {" runs  ", false}, {"Up/Down", true}, {" earlier commands  ", false},
            {"Wheel PgUp/PgDn Home/End", true}, {" scroll  ", false}, {"Ctrl+C", true}, {" stops the service", false},
        };
        int x = 0;
        for (const auto& [text, bold] : texts) x = put_text(y, x, w, text, A_DIM | (bold ? A_BOLD : A_NORMAL));
    }

    const frame_texts& t_;
    painter& p_;
    input_model& m_;
};

// Key codes of Ctrl+Up and Ctrl+Down: the terminal's own where its description names them, else the common
// xterm sequences bound to codes of our own.
struct ctrl_keys {
    int up = -1, down = -1;
};

// Answers the code that get_wch will report for the sequence. tigetstr gives null for an absent
// capability and -1 for a name that is not a string capability, and both lead to the fallback. A
// sequence curses already knows keeps its code; otherwise it is bound to own_code, which loop
// picks above KEY_MAX to stay clear of the built-in codes.
int bind_key(const char* cap, const char* fallback, int own_code) {
    const char* seq = tigetstr(cap);
    if (seq == nullptr || seq == reinterpret_cast<char*>(-1)) seq = fallback;
    const int code = key_defined(seq);
    if (code > 0) return code;
    define_key(seq, own_code);
    return own_code;
}

// Encodes by range: U+20AC becomes E2 82 AC. Surrogates and values past U+10FFFF give an empty
// string, which translate turns into key::other.
std::string utf8(wint_t wc) {
    const auto c = static_cast<unsigned long>(wc);
    std::string s;
    if (c < 0x80) s += static_cast<char>(c);
    else if (c < 0x800) s += static_cast<char>(0xC0 | (c >> 6)), s += static_cast<char>(0x80 | (c & 0x3F));
    else if (c < 0x10000) {
        if (c >= 0xD800 && c <= 0xDFFF) return {};
        s += static_cast<char>(0xE0 | (c >> 12)), s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c <= 0x10FFFF) {
        s += static_cast<char>(0xF0 | (c >> 18)), s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F)), s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

key translate(int got, wint_t wc, const ctrl_keys& ck, std::string& typed) {
    typed.clear();
    if (got == KEY_CODE_YES) {
        const int code = static_cast<int>(wc);
        if (code == ck.up) return key::ctrl_up;
        if (code == ck.down) return key::ctrl_down;
        switch (code) {
            case KEY_ENTER: return key::enter;
            case KEY_BACKSPACE: return key::backspace;
            case KEY_DC: return key::del;
            case KEY_LEFT: return key::left;
            case KEY_RIGHT: return key::right;
            case KEY_HOME: return key::home;
            case KEY_END: return key::end;
            case KEY_UP: return key::up;
            case KEY_DOWN: return key::down;
            case KEY_PPAGE: return key::page_up;
            case KEY_NPAGE: return key::page_down;
            case KEY_MOUSE: {
                MEVENT ev{};
                if (getmouse(&ev) != OK) return key::other;
                if (ev.bstate & BUTTON4_PRESSED) return key::wheel_up;
                if (ev.bstate & BUTTON5_PRESSED) return key::wheel_down;
                return key::other;
            }
            default: return key::other;
        }
    }
    if (wc == 3) return key::ctrl_c;
    if (wc == '\r' || wc == '\n') return key::enter;
    if (wc == 0x7F || wc == 8) return key::backspace;
    // Control characters never enter the line.
    if (wc < 0x20 || (wc >= 0x80 && wc <= 0x9F)) return key::other;
    typed = utf8(wc);
    return typed.empty() ? key::other : key::character;
}

// The terminal in curses mode for one run; endwin on every way out, an exception included.
class terminal {
public:
    terminal() {
        // newterm answers null for a terminal it cannot drive, where initscr would end the
        // process; run then falls back to line_loop.
        screen_ = newterm(nullptr, stdout, stdin);
        if (!screen_) return;
        set_term(screen_);
        raw();  // Ctrl+C is a key here, not SIGINT
        noecho();
        nonl();
        keypad(stdscr, TRUE);
        // get_wch answers ERR at once when no key waits, which ends the inner reading loop and
        // leaves the waiting to poll.
        nodelay(stdscr, TRUE);
        set_escdelay(25);
        curs_set(0);  // the input row draws its own cursor
        mouseinterval(0);
        mousemask(BUTTON4_PRESSED | BUTTON5_PRESSED, nullptr);
    }
    ~terminal() {
        if (!screen_) return;
        // Mouse reporting is switched off while curses still drives the terminal; delscreen frees
        // the screen and so comes after endwin.
        mousemask(0, nullptr);
        endwin();
        delscreen(screen_);
    }
    terminal(const terminal&) = delete;
    terminal& operator=(const terminal&) = delete;
    bool ok() const { return screen_ != nullptr; }

private:
    SCREEN* screen_ = nullptr;
};

// The event descriptor and the resize handler of one run, undone on every way out.
class wakeup {
public:
    // Non-blocking, so that neither a writer, the signal handler nor drain can hang on it. A
    // failure leaves -1, on which run returns early.
    wakeup() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
        g_winch_fd = fd_;
        struct sigaction sa {};
        sa.sa_handler = on_winch;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        // In place before newterm runs: ncurses installs its own SIGWINCH handler where the
        // default action is still set.
        sigaction(SIGWINCH, &sa, &old_);
    }
    ~wakeup() {
        // The reverse order of the constructor: the handler goes first, so a later signal does not
        // make on_winch write to a closed number.
        sigaction(SIGWINCH, &old_, nullptr);
        g_winch_fd = -1;
        if (fd_ >= 0) ::close(fd_);
    }
    wakeup(const wakeup&) = delete;
    wakeup& operator=(const wakeup&) = delete;
    int fd() const { return fd_; }
    void drain() const {
        eventfd_t n;
        // One read resets the counter to zero, however many wakes piled up; on an empty counter it
        // fails at once, which is ignored.
        [[maybe_unused]] const ssize_t r = ::read(fd_, &n, sizeof n);
    }

private:
    int fd_;
    struct sigaction old_ {};
};

void follow_resize() {
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return;
    if (ws.ws_row != LINES || ws.ws_col != COLS) resizeterm(ws.ws_row, ws.ws_col);
}

// Wide characters need a UTF-8 character type; the operator's own when it is one.
bool use_utf8_ctype() {
    // curses picks up the locale when it starts, so run calls this before it builds the terminal.
    std::setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return true;
    if (std::setlocale(LC_CTYPE, "C.UTF-8") && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return true;
    std::setlocale(LC_CTYPE, "");
    return false;
}

enum class ending { by_itself, stopped, terminal_lost };

ending loop(const std::string& title, const std::string& commands, const std::function<std::string()>& status,
            const std::function<void(const std::string&)>& on_line, const wakeup& wake,
            const detail::screen_link& link, bool utf8) {
    painter paint;
    paint.start();
    ctrl_keys ck;
    ck.up = bind_key("kUP5", "\x1b[1;5A", KEY_MAX + 1);
    ck.down = bind_key("kDN5", "\x1b[1;5B", KEY_MAX + 2);
    input_model model;
    std::string typed;
    for (;;) {
        follow_resize();
        frame_texts texts{title, commands, status ? status() : std::string(), utf8};
        // Drawn before waiting: text said meanwhile leaves the event counter raised, so poll
        // returns at once and the next pass shows it.
        screen(texts, paint, model).draw();
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake.fd(), POLLIN, 0}};
        const int n = ::poll(fds, 2, refresh_ms);
        if (link.stop_asked) return ending::stopped;
        if (n < 0) continue;  // a signal: draw and wait again
        if (fds[1].revents & POLLIN) wake.drain();
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return ending::terminal_lost;
        wint_t wc = 0;
        int got;
        // Reads until ERR because curses buffers input itself; keys left there would not make poll
        // report standard input as readable.
        while ((got = get_wch(&wc)) != ERR) {
            switch (model.press(translate(got, wc, ck, typed), typed)) {
                case outcome::exit: return ending::by_itself;
                case outcome::entered:
                    say("> " + model.entered + "\n", accent);
                    if (on_line) on_line(model.entered);
                    // on_line may have led to a stop; lines already typed ahead are then not run.
                    if (link.stop_asked) return ending::stopped;
                    break;
                default: break;
            }
        }
    }
}

// A terminal that curses cannot drive (an unknown TERM): plain lines, read while the console can still be stopped.
ending line_loop(const std::function<void(const std::string&)>& on_line, const wakeup& wake,
                 const detail::screen_link& link) {
    std::string pending;
    for (;;) {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake.fd(), POLLIN, 0}};
        const int n = ::poll(fds, 2, refresh_ms);
        if (link.stop_asked) return ending::stopped;
        if (n <= 0) continue;
        if (fds[1].revents & POLLIN) wake.drain();
        // A hang-up goes on to read as well, so bytes still queued are taken before read answers
        // 0.
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) continue;
        char buf[512];
        const ssize_t got = ::read(STDIN_FILENO, buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return ending::terminal_lost;
        pending.append(buf, static_cast<size_t>(got));
        // After a read that ends in the middle of a line, the tail stays in pending until its line
        // feed arrives; at end of input it is dropped.
        for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            if (on_line) on_line(line);
            if (link.stop_asked) return ending::stopped;
        }
    }
}

}  // namespace

void run(const std::string& title, const std::string& commands, std::function<std::string()> status,
         std::function<void(const std::string&)> on_line, std::function<void()> on_exit) {
    wakeup wake;
    // Writers reach this stack object through g_screen, so it must outlive the attachment;
    // detach_guard ends that before run returns.
    detail::screen_link link;
    link.wake_fd = wake.fd();
    if (wake.fd() < 0 || !detail::attach(&link)) return;
    ending how = ending::stopped;
    bool still_attached = false;
    {
        // Declared before the terminal, so the terminal is restored first on every way out.
        struct detach_guard {
            bool& still;
            // detach answers false when stop has already cleared the pointer; on_exit is then
            // skipped, even if the loop ended by itself.
            ~detach_guard() { still = detail::detach(); }
        } guard{still_attached};
        const bool utf8 = use_utf8_ctype();
        terminal term;
        how = term.ok() ? loop(title, commands, status, on_line, wake, link, utf8) : line_loop(on_line, wake, link);
    }
    // The terminal is back to its normal screen: what on_exit says goes to standard output.
    if (how == ending::by_itself && still_attached && on_exit) on_exit();
}

}  // namespace console_ui
