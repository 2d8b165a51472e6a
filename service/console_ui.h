#pragma once
// The terminal side of the service console. This build speaks plain lines only: the full-screen console is not
// part of it, so `available` answers false and every text goes to standard output.
#include <string>
#include <vector>

namespace console_ui {

// Colours of console output: 0 plain, 1 cyan bold, 2 light green bold, 3 yellow, 4 light red bold,
// 5 light blue, 6 light grey.
using tone = int;

struct part {
    std::string text;
    tone colour = 0;
};

bool available();
// Writes the text (lines split at '\n', '\r' dropped) under one lock and flushes it.
void say(const std::string& text, tone t);
// One line made of coloured parts.
void say_parts(const std::vector<part>& parts);
void stop();

}  // namespace console_ui
