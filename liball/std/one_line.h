#pragma once
// Peer texts on their way into a log line or a record: the readers of those decode \n and \r, so a text taken raw
// could forge a line of its own. Every control character is written as an escape instead, so one message stays one
// line.
#include <string>

namespace qvstr {

// Line feed, carriage return and tab as \n, \r and \t; every other byte below 0x20 and 0x7f as \xHH (lower-case
// hex); all other bytes unchanged.
std::string one_line(const std::string& text);

}  // namespace qvstr
