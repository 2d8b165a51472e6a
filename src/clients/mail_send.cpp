/*
 * Turns one mail into an SMTP transfer: settings and recipient are checked, the message is
 * rendered whole, and libcurl then pulls the text piece by piece through read_cb. The recipient
 * list, read state and error buffer are used by libcurl in place, not copied, so they must stay
 * alive and unmoved while the transfer runs. The outcome is logged either way, but a refusal
 * before the transfer only fills the error text.
 */
#include "src/clients/mail_send.h"

#include <curl/curl.h>
#include <sys/random.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "src/clients/email_address.h"
#include "src/clients/mail_message.h"
#include "src/core/main_log.h"
#include "src/core/zorbex_log.h"

namespace core::mail {

namespace {

struct read_state {
    const std::string* text = nullptr;
    size_t position = 0;
};

// Called by libcurl until it answers 0, which marks the end of the mail. With 100 bytes left and
// room for 64, it hands over 64, then 36, then 0.
size_t read_cb(char* buffer, size_t size, size_t count, void* state) {
    auto* r = static_cast<read_state*>(state);
    const size_t left = r->text->size() - r->position;
    size_t n = size * count;
    if (n > left) n = left;
    std::memcpy(buffer, r->text->data() + r->position, n);
    r->position += n;
    return n;
}

uint32_t os_random32() {
    uint32_t v = 0;
    size_t have = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(&v);
    while (have < sizeof v) {
        // getrandom may deliver fewer bytes than asked for, so the loop goes on behind those
        // already in place.
        const ssize_t n = ::getrandom(bytes + have, sizeof v - have, 0);
        if (n <= 0) break;  // interrupted or unavailable: the id stays unique enough with the time beside it
        have += static_cast<size_t>(n);
    }
    return v;
}

std::string message_id(const std::string& from, time_t now) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%08x%08x.%lld", os_random32(), os_random32(), static_cast<long long>(now));
    const size_t at = from.find('@');
    return std::string(buf) + "@" + (at == std::string::npos ? from : from.substr(at + 1));
}

// libcurl's handle and recipient list, released on every way out.
struct transfer {
    // May be null when libcurl cannot start; send checks this before it sets an option.
    CURL* handle = curl_easy_init();
    curl_slist* recipients = nullptr;
    ~transfer() {
        curl_slist_free_all(recipients);
        if (handle) curl_easy_cleanup(handle);
    }
};

}  // namespace

namespace detail {

int port_used(const settings& s) {
    if (s.port >= 1) return s.port;
    // Mode 1 gives 465, mode 2 gives 25 and any other value 587.
    return s.security == 1 ? 465 : s.security == 2 ? 25 : 587;
}

std::string url(const settings& s) {
    std::string out = s.security == 1 ? "smtps://" : "smtp://";
    out += s.server.find(':') != std::string::npos ? "[" + s.server + "]" : s.server;
    return out + ":" + std::to_string(port_used(s));
}

std::string one_line(const std::string& text) {
    std::string out = text;
    // "a\r\nb" becomes "a  b" with two spaces. A line end left inside would make header_text
    // encode the whole value.
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    const char* blanks = " \t\r\n";
    const size_t first = out.find_first_not_of(blanks);
    // Text of blanks only has no first character to cut from and becomes empty.
    if (first == std::string::npos) return {};
    return out.substr(first, out.find_last_not_of(blanks) - first + 1);
}

}  // namespace detail

bool send(const settings& s, const std::string& to, const std::string& subject, const std::string& body,
          std::string& error) {
    error.clear();
    if (!usable(s, error)) return false;
    if (!routing::subscription::email_ok(to)) {
        error = "the recipient is not an e-mail address";
        return false;
    }
    // Taken once, so that the Date header and the Message-ID carry the same time.
    const time_t now = std::time(nullptr);
    routing::mail::message m;
    m.from = s.from;
    m.from_name = detail::one_line(s.sender_name);
    m.to = to;
    m.subject = detail::one_line(subject);
    m.body = body;
    m.message_id = message_id(s.from, now);
    const std::string text = routing::mail::render(m, static_cast<long>(now));

    transfer t;
    if (!t.handle) {
        error = "libcurl could not be started";
        return false;
    }
    const std::string url = detail::url(s);
    const int port = detail::port_used(s);
    t.recipients = curl_slist_append(t.recipients, ("<" + to + ">").c_str());
    // Added to the envelope only; the message was rendered without it, so the recipient does not
    // see this address.
    if (!s.bcc.empty()) t.recipients = curl_slist_append(t.recipients, ("<" + s.bcc + ">").c_str());
    const std::string mail_from = "<" + s.from + ">";
    read_state state{&text, 0};
    char error_buffer[CURL_ERROR_SIZE] = {};

    CURL* h = t.handle;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // Mode 0 starts in plain text and must switch to TLS: with CURLUSESSL_ALL the transfer fails
    // if the server does not offer it. Mode 1 gets TLS from the smtps scheme instead. The cast
    // matters because curl_easy_setopt is variadic and reads a long here.
    if (s.security == 0) curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
    // A server with its own authority is trusted through its CA file, never by switching the checks off.
    if (!s.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, s.ca_file.c_str());
    // Without a user name no credentials are set.
    if (!s.user.empty()) {
        curl_easy_setopt(h, CURLOPT_USERNAME, s.user.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, s.password.c_str());
    }
    curl_easy_setopt(h, CURLOPT_MAIL_FROM, mail_from.c_str());
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, t.recipients);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, &read_cb);
    curl_easy_setopt(h, CURLOPT_READDATA, &state);
    // Makes libcurl send a mail, with read_cb as the source of its text.
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 15L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 60L);
    // Keeps libcurl from using signals for its timeouts, which is needed when transfers run in a
    // program with several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);

    const CURLcode result = curl_easy_perform(h);
    if (result == CURLE_OK) {
        zorbex_log::printa(core::main_log(), 3, "send", true, "[MAIL] sent to <%s> via %s:%d", to, s.server, port);
        return true;
    }
    // libcurl does not fill the buffer for every failure; when it is empty, the general text of
    // the result code is used.
    error = error_buffer[0] ? std::string(error_buffer) : std::string(curl_easy_strerror(result));
    zorbex_log::printa(core::main_log(), 2, "send", true, "[MAIL] NOT sent to <%s> via %s:%d - %s", to, s.server,
                       port, error);
    return false;
}

}  // namespace core::mail
