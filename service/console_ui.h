#pragma once
// The terminal side of the service console. Every part of the program writes console output through `say` and
// `say_parts`, from any thread, at any time. The output is kept (the newest 5000 lines and the line being written)
// and, while no full-screen console runs, also written to standard output as it comes. When standard input and
// output are terminals the console thread runs the full-screen console with `run`: the kept output in a scrolling
// pane, a status bar, an input line with a history of the commands entered, and a help bar. Writes never wait for
// the terminal: while the screen runs they only wake its thread, so a stalled terminal stalls the screen, never
// the caller.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace console_ui {

// How a piece of console text is drawn; any other value is drawn like `plain`.
enum tone : int32_t {
    plain = 0,    // terminal default: ordinary output, headers, counts of zero
    accent = 1,   // cyan, bold: the echo of each entered command
    good = 2,     // light green, bold: connected, live, copied, long
    warning = 3,  // yellow: warnings, blocked sources
    error = 4,    // light red, bold: errors, short positions, signals not copied
    info = 5,     // light blue: active but not connected, routes switched on
    muted = 6,    // light grey: inactive, switched off, table rules
};

// One coloured piece of a line.
struct part {
    std::string text;  // UTF-8
    console_ui::tone tone = plain;
    bool bold = false;  // bold on top of what the tone gives
};

// True when standard input and standard output are both terminals: the full-screen console can run.
bool available();

// Appends text in one tone: any number of lines, possibly ending mid-line (the rest waits for the next call). A line
// takes the tone of the call that gave its first byte; carriage returns are dropped from the kept lines. With no
// screen running the text goes to standard output as given, carriage returns included, and is flushed; to a terminal,
// control bytes other than line feed, carriage return and tab are written as visible marks.
void say(const std::string& text, tone t);
// Appends one complete line made of the pieces; a pending partial line is completed first.
void say_parts(const std::vector<part>& parts);

// Runs the full-screen console on the calling thread until Ctrl+C (then `on_exit` is called) or `stop` (then it is
// not). `status` is asked on every frame; `on_line` gets every entered line after its echo, an empty one too. It runs
// once per process: after `stop` it returns at once.
void run(const std::string& title, const std::string& commands, std::function<std::string()> status,
         std::function<void(const std::string&)> on_line, std::function<void()> on_exit);
// Makes a running screen leave its loop, and any later `run` return at once.
void stop();

}  // namespace console_ui
