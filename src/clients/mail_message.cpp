/*
 * Renders a mail as text from its fields and a given time, without input or output of its own.
 * Header values that are not plain ASCII and the whole body go through Base64, so the body's own
 * line ends and leading dots never show in the transfer.
 */
#include "src/clients/mail_message.h"

#include <cstdio>
#include <ctime>

#include "liball/std/gtstring.h"
#include "src/config/platform.h"

namespace routing::mail {

namespace {

// A multiple of 4, so a full line holds 19 whole Base64 groups, or 57 source bytes.
constexpr size_t body_line = 76;

void line(std::string& out, const std::string& text) {
    out += text;
    out += "\r\n";
}

}  // namespace

std::string base64(const std::string& s) {
    std::string out;
    gtstring<char>::base64_encode(out, s);
    return out;
}

std::string crlf(const std::string& s) {
    std::string out;
    out.reserve(s.size() + s.size() / 16);
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\r') {
            out += "\r\n";
            // Skips the LF of a CR LF pair, which would otherwise count as a second line end.
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::string header_text(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c > 0x7E) return "=?UTF-8?B?" + base64(s) + "?=";
    return s;
}

std::string date_utc(long t) {
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    // A time that cannot be converted gives a zeroed tm, printed as "Sun, 00 Jan 1900 00:00:00
    // +0000".
    if (!platform::utc_tm(static_cast<time_t>(t), tm)) tm = std::tm{};
    char buf[64];
    // The names come from fixed tables because strftime would follow the locale. The double modulo
    // keeps an index inside its table even when negative: -1 becomes 6 for the days.
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d +0000", days[(tm.tm_wday % 7 + 7) % 7],
                  tm.tm_mday, months[(tm.tm_mon % 12 + 12) % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::string render(const message& m, long now) {
    std::string out;
    line(out, "Date: " + date_utc(now));
    line(out, m.from_name.empty() ? "From: " + m.from : "From: " + header_text(m.from_name) + " <" + m.from + ">");
    line(out, "To: <" + m.to + ">");
    line(out, "Subject: " + header_text(m.subject));
    if (!m.message_id.empty()) line(out, "Message-ID: <" + m.message_id + ">");
    line(out, "MIME-Version: 1.0");
    line(out, "Content-Type: text/plain; charset=UTF-8");
    line(out, "Content-Transfer-Encoding: base64");
    line(out, "");
    // Line ends are unified before encoding, since they can no longer be reached afterwards.
    const std::string encoded = base64(crlf(m.body));
    for (size_t at = 0; at < encoded.size(); at += body_line) line(out, encoded.substr(at, body_line));
    return out;
}

}  // namespace routing::mail
