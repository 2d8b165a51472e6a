#pragma once
// The text of one mail as it goes to the SMTP server: headers, an empty line and the body in Base64. Pure
// functions: the mailer builds the whole message in memory before the transfer starts.
#include <string>

namespace routing::mail {

struct message {
    std::string from;        // sender address
    std::string from_name;   // display name; empty: the bare address in From
    std::string to;          // recipient address
    std::string subject;     // one line
    std::string body;        // UTF-8 with any line ends
    std::string message_id;  // between the angle brackets; empty: no Message-ID header
};

// Date, From, To, Subject, Message-ID, the three MIME lines and the empty line, each ending in CR LF; then the
// body (line ends made CR LF, in Base64) in lines of 76 characters. No other header: a copy-to address is an
// envelope recipient only and never shows in the text.
std::string render(const message& m, long now);

// "Mon, 02 Jan 2006 15:04:05 +0000" of t (seconds since 1970) in UTC.
std::string date_utc(long t);

// The value unchanged when every byte is printable ASCII, else one encoded word "=?UTF-8?B?...?=".
std::string header_text(const std::string& s);

// Standard Base64 with padding and no line breaks.
std::string base64(const std::string& s);

// Every line end (LF, CR LF, a lone CR) made CR LF.
std::string crlf(const std::string& s);

}  // namespace routing::mail
