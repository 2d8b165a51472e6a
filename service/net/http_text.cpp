// The texts of a plain HTTP exchange.
#include "service/net/http_text.h"

#include <cctype>

namespace net {

// Stateless helpers that take a request target apart, change case, choose a WebSocket route and
// write the head of an answer, to which the body still has to be added.
void split_target(std::string_view target, std::string& path, std::string& query) {
    const std::size_t q = target.find('?');
    // Without a "?" q is npos and substr takes the whole target; "/a?b=1?c" gives "/a" and
    // "b=1?c".
    path.assign(target.substr(0, q));
    if (q == std::string_view::npos) query.clear();
    else query.assign(target.substr(q + 1));
}

std::string upper(std::string_view s) {
    std::string out(s);
    // toupper is undefined for negative values, which a plain char above 127 can be.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

const ws_route* find_route(const std::vector<ws_route>& routes, std::string_view path) {
    for (const ws_route& r : routes)
        if (r.path == "/*" || r.path == path) return &r;
    return nullptr;
}

std::string answer_head(const http_response& r) {
    std::string s;
    s.reserve(96 + r.content_type.size() + r.headers.size() * 48);
    s += "HTTP/1.1 ";
    s += status_line(r.status);
    s += "\r\nContent-Type: ";
    s += r.content_type;
    s += "\r\n";
    for (const auto& [name, value] : r.headers) {
        s += name;
        s += ": ";
        s += value;
        s += "\r\n";
    }
    s += "Content-Length: ";
    s += std::to_string(r.body.size());
    s += "\r\n\r\n";
    return s;
}

}  // namespace net
