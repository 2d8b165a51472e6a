// Reading a web request: headers, the same-origin test, the session cookie, query strings, percent-decoding and the
// string members of a JSON body.
#include <rapidjson/document.h>

#include <atomic>

#include "service/web_http.h"

namespace web {
namespace {

// Takes a request apart into the values that handlers need, without changing the request. The
// cookie and query readers walk their text by separator, and query_params hands each piece to
// url_decode after splitting. The TLS flag is the one piece of shared state; it decides which
// scheme same_origin expects.
std::atomic<bool> g_tls{false};

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

void set_serving_tls(bool tls) { g_tls = tls; }
bool serving_tls() { return g_tls; }

std::string header(const net::http_request& request, const std::string& name) {
    const auto it = request.headers.find(name);
    return it == request.headers.end() ? std::string() : it->second;
}

bool same_origin(const net::http_request& request) {
    const std::string origin = header(request, "origin");
    if (origin.empty()) return true;
    return origin == (serving_tls() ? "https://" : "http://") + header(request, "host");
}

std::string session_token(const net::http_request& request) {
    static const std::string k_prefix = "vlx_session=";
    const std::string cookie = header(request, "cookie");
    std::size_t start = 0;
    // start may equal the size, as with an empty header or a trailing ";"; compare accepts that
    // position and finds no match. The next start lies past the size and ends the loop.
    while (start <= cookie.size()) {
        std::size_t end = cookie.find(';', start);
        if (end == std::string::npos) end = cookie.size();
        std::size_t begin = start;
        while (begin < end && cookie[begin] == ' ') ++begin;
        // For "a=1; vlx_session=ab" begin is 5, end is 19 and the prefix has 12 characters, so 2
        // characters are taken from position 17.
        if (cookie.compare(begin, k_prefix.size(), k_prefix) == 0 && begin + k_prefix.size() <= end)
            return cookie.substr(begin + k_prefix.size(), end - begin - k_prefix.size());
        start = end + 1;
    }
    return {};
}

std::vector<std::pair<std::string, std::string>> query_params(const std::string& query) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string part = query.substr(start, end - start);
        if (!part.empty()) {
            // Splitting comes before decoding, so "%26" and "%3D" stay inside a key or value. Only
            // the first "=" separates: "a=b=c" gives the key "a" and the value "b=c".
            const std::size_t eq = part.find('=');
            if (eq == std::string::npos) out.emplace_back(url_decode(part, true), std::string());
            else out.emplace_back(url_decode(part.substr(0, eq), true), url_decode(part.substr(eq + 1), true));
        }
        start = end + 1;
    }
    return out;
}

std::string url_decode(const std::string& text, bool plus_as_blank) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+' && plus_as_blank) {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            // "%41" gives 4 << 4 | 1 = 65, the letter A. Decoded bytes are not looked at again, so
            // "%2541" becomes "%41".
            out += static_cast<char>(hex_value(text[i + 1]) << 4 | hex_value(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::string json_str(const rapidjson::Document& document, const char* name) {
    // FindMember asserts on a value that is no object, so this test has to come first.
    if (!document.IsObject()) return {};
    const auto it = document.FindMember(name);
    if (it == document.MemberEnd() || !it->value.IsString()) return {};
    return std::string(it->value.GetString());
}

}  // namespace web
