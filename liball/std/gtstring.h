#pragma once
// The program's text type: a thin layer over one standard string, for char and wchar_t.
#include <string>
#include <string_view>
#include <utility>

template <typename C>
class gtstring {
public:
    using string_type = std::basic_string<C>;
    using char_type = C;

    gtstring() = default;
    gtstring(const C* s) { if (s) s_ = s; }
    gtstring(const string_type& s) : s_(s) {}
    gtstring(string_type&& s) noexcept : s_(std::move(s)) {}
    gtstring(const C* s, size_t n) : s_(s ? string_type(s, n) : string_type()) {}
    gtstring(const gtstring&) = default;
    gtstring(gtstring&&) noexcept = default;
    gtstring& operator=(const gtstring&) = default;
    gtstring& operator=(gtstring&&) noexcept = default;
    virtual ~gtstring() = default;

    // Accessors through which the rest of the system reads the content.
    const C* c_str() const noexcept { return s_.c_str(); }
    const C* data() const noexcept { return s_.data(); }
    size_t length() const noexcept { return s_.length(); }
    size_t size() const noexcept { return s_.size(); }
    bool empty() const noexcept { return s_.empty(); }
    string_type& str() noexcept { return s_; }
    const string_type& str() const noexcept { return s_; }
    operator const string_type&() const noexcept { return s_; }
    operator std::basic_string_view<C>() const noexcept { return s_; }

    friend bool operator==(const gtstring& a, const gtstring& b) { return a.s_ == b.s_; }
    friend bool operator==(const gtstring& a, const C* b) { return a.s_ == (b ? b : std::basic_string_view<C>()); }
    friend auto operator<=>(const gtstring& a, const gtstring& b) { return a.s_ <=> b.s_; }
    friend gtstring operator+(const gtstring& a, const gtstring& b) { return gtstring(a.s_ + b.s_); }

protected:
    string_type s_;
};

template <typename C>
struct std::hash<gtstring<C>> {
    size_t operator()(const gtstring<C>& s) const noexcept { return std::hash<std::basic_string<C>>()(s.str()); }
};
