#include "src/config/legacy_settings.h"

#include <boost/regex.hpp>

#include <charconv>

namespace legacy_settings {
namespace detail {

namespace {

// Boost.Regex rather than std::regex: the standard library's matcher recurses once per character of a
// repetition and overflows the stack on a large element. Its own limits throw instead; such a search
// counts as no match.
std::optional<boost::smatch> first_match(const std::string& text, const std::string& pattern) {
    try {
        const boost::regex re(pattern, boost::regex::ECMAScript);
        boost::smatch m;
        if (boost::regex_search(text, m, re)) return m;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::string group(const boost::smatch& m, int index) { return m[index].matched ? m[index].str() : std::string(); }

}  // namespace

std::string strip_comments(std::string text) {
    // One pass that behaves like erasing the first "<!--" ... "-->" again and again from the start: a comment
    // start that only forms once a comment is cut out (the text before and after it joining) is caught as well,
    // since the kept text is checked for "<!--" after every character.
    static const std::string open = "<!--";
    static const std::string close = "-->";
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        out.push_back(text[i]);
        if (out.size() >= open.size() && out.compare(out.size() - open.size(), open.size(), open) == 0) {
            out.resize(out.size() - open.size());
            const size_t end = text.find(close, i + 1);
            if (end == std::string::npos) break;
            i = end + close.size() - 1;
        }
    }
    return out;
}

std::string open_tag(const std::string& text, const std::string& name) {
    const auto m = first_match(text, "<" + name + R"((\s[^>]*)?/?>)");
    return m ? group(*m, 1) : std::string();
}

std::optional<std::string> attr(const std::string& tag_text, const std::string& name) {
    const auto m = first_match(tag_text, R"(\s)" + name + R"re(\s*=\s*"([^"]*)")re");
    if (!m) return std::nullopt;
    return group(*m, 1);
}

std::string inner(const std::string& text, const std::string& name) {
    const auto m = first_match(text, "<" + name + R"((\s[^>]*)?>([\s\S]*?)</)" + name + R"(\s*>)");
    return m ? group(*m, 2) : std::string();
}

std::optional<std::string> text_of(const std::string& text, const std::string& name) {
    const auto m = first_match(text, "<" + name + R"((\s[^>]*)?>([^<]*)</)" + name + R"(\s*>)");
    if (!m) return std::nullopt;
    return group(*m, 2);
}

std::optional<int> to_int(const std::optional<std::string>& value) {
    if (!value || value->empty()) return std::nullopt;
    std::string s;
    for (char c : *value)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') s.push_back(c);
    if (s.empty()) return std::nullopt;
    size_t digits = 0;
    if (s[0] == '+' || s[0] == '-') digits = 1;
    if (digits == s.size()) return std::nullopt;
    for (size_t i = digits; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
    if (s[0] == '+') s.erase(0, 1);  // from_chars takes a minus sign only
    int result = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), result, 10);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;  // outside the 32-bit range
    return result;
}

}  // namespace detail

namespace {

std::optional<bool> flag(const std::optional<int>& value) {
    if (!value) return std::nullopt;
    return *value != 0;
}

// The old file kept "&" in this link as "#"; line breaks inside it and blanks around it are not part of it.
std::optional<std::string> clean_link(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    std::string s;
    for (char c : *value) {
        if (c == '\r' || c == '\n') continue;
        s.push_back(c == '#' ? '&' : c);
    }
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return std::nullopt;
    const size_t last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

}  // namespace

values parse(const std::string& text) {
    using namespace detail;
    const std::string plain = strip_comments(text);
    values v;

    const std::string mt = open_tag(plain, "mt");
    v.default_transmission = to_int(attr(mt, "default_transmission"));
    v.replace_timer_delay_ms = to_int(attr(mt, "replaceTimerDelay"));

    const std::string install = open_tag(plain, "install");
    v.wait_closed_ms = to_int(attr(install, "wait_closed_ms"));
    v.postwait_ms = to_int(attr(install, "postwait_ms"));

    v.exec_dump = flag(to_int(attr(open_tag(plain, "logging"), "execdump")));
    v.tws_setup_read = flag(to_int(attr(open_tag(inner(plain, "docsread"), "twssetup"), "v")));

    const std::string misc = inner(plain, "misc");
    v.stacked_entry_ttl = to_int(text_of(misc, "stacked_entry_ttl"));
    v.boarding_timeout = to_int(text_of(misc, "boarding_timeout"));

    v.contract_info_url = clean_link(text_of(inner(plain, "IB"), "ci"));
    return v;
}

}  // namespace legacy_settings
