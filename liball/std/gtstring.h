#pragma once
// The program's text type: a thin layer over one standard string, for char and wchar_t.
// Members that exist in one width only are constrained with `narrow` / `wide`; the bodies of
// everything beyond the accessors live in the gtstring_*.cpp files.
#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>
#if defined(__GLIBCXX__)
// Only the flag type is needed here, and <regex> would cost every file that includes the string
// class a third of a second; libstdc++ declares the type exactly like this.
namespace std {
_GLIBCXX_BEGIN_NAMESPACE_VERSION
namespace regex_constants {
enum match_flag_type : unsigned int;
}
_GLIBCXX_END_NAMESPACE_VERSION
}  // namespace std
#else
#include <regex>
#endif

template <typename C>
class gtstring {
public:
    using string_type = std::basic_string<C>;
    using char_type = C;
    using other_char = std::conditional_t<std::is_same_v<C, char>, wchar_t, char>;
    using bytes = std::vector<unsigned char>;
    static constexpr bool narrow = std::is_same_v<C, char>;
    static constexpr bool wide = std::is_same_v<C, wchar_t>;
    static constexpr size_t npos = string_type::npos;

    // --- construction ------------------------------------------------------------------------
    gtstring() = default;
    gtstring(std::nullptr_t) {}
    gtstring(const C* s) {
        if (s) s_ = s;
    }
    gtstring(const other_char* s);  // narrow: low byte of each character; wide: multibyte conversion
    gtstring(const string_type& s) : s_(s) {}
    gtstring(string_type&& s) noexcept : s_(std::move(s)) {}
    gtstring(const C* s, size_t n) : s_(s ? string_type(s, n) : string_type()) {}
    explicit gtstring(int v) : s_(decimal(v)) {}
    explicit gtstring(unsigned int v) : s_(decimal(v)) {}
    explicit gtstring(long v) : s_(decimal(v)) {}
    explicit gtstring(unsigned long v) : s_(decimal(v)) {}
    explicit gtstring(long long v) : s_(decimal(v)) {}
    explicit gtstring(unsigned long long v) : s_(decimal(v)) {}
    gtstring(float v, int precision) : s_(fixed(v, precision)) {}
    gtstring(double v, int precision) : s_(fixed(v, precision)) {}
    gtstring(long double v, int precision) : s_(fixed(v, precision)) {}
    // A character would silently become its code number through the integer forms.
    gtstring(char) = delete;
    gtstring(wchar_t) = delete;
    gtstring(const gtstring&) = default;
    gtstring(gtstring&&) noexcept = default;
    virtual ~gtstring() = default;

    // --- accessors through which the rest of the system reads the content ----------------------
    const C* c_str() const noexcept { return s_.c_str(); }
    const C* data() const noexcept { return s_.data(); }
    size_t length() const noexcept { return s_.length(); }
    size_t size() const noexcept { return s_.size(); }
    bool empty() const noexcept { return s_.empty(); }
    string_type& str() noexcept { return s_; }
    const string_type& str() const noexcept { return s_; }
    operator const string_type&() const noexcept { return s_; }
    operator std::basic_string_view<C>() const noexcept { return s_; }

    // --- assignment (a null pointer leaves the content unchanged) -------------------------------
    gtstring& operator=(const gtstring&) = default;
    gtstring& operator=(gtstring&&) noexcept = default;
    gtstring& operator=(std::nullptr_t) { return *this; }
    gtstring& operator=(const C* s) {
        if (s) s_ = s;
        return *this;
    }
    gtstring& operator=(const other_char* s);
    gtstring& from_mb(const char* s);     // narrow: copy; wide: multibyte conversion
    gtstring& from_wc(const wchar_t* s);  // narrow: low bytes; wide: copy
    gtstring& operator=(const bytes& v) { return from_bv(v); }
    gtstring& from_bv(const bytes& v);
    gtstring& operator=(bool v) {
        s_ = text_of(v);
        return *this;
    }
    gtstring& operator=(int v) {
        s_ = text_of(v);
        return *this;
    }
    gtstring& operator=(unsigned int v) {
        s_ = text_of(v);
        return *this;
    }
    gtstring& operator=(long v) {
        s_ = text_of(v);
        return *this;
    }
    gtstring& operator=(unsigned long v) {
        s_ = text_of(v);
        return *this;
    }
    gtstring& operator=(long long v) {
        s_ = text_of(v);
        return *this;
    }
    gtstring& operator=(unsigned long long v) {
        s_ = text_of(v);
        return *this;
    }
    gtstring& operator=(float v) {
        s_ = text_of(v);
        return *this;
    }
    gtstring& operator=(double v) {
        s_ = text_of(v);
        return *this;
    }
    gtstring& operator=(long double v) {
        s_ = text_of(v);
        return *this;
    }
    gtstring& operator=(char) = delete;
    gtstring& operator=(wchar_t) = delete;

    // --- appending ----------------------------------------------------------------------------
    gtstring& operator+=(const C* s) {
        if (s) s_ += s;
        return *this;
    }
    gtstring& operator+=(const other_char* s);  // up to the first null of the converted text
    gtstring& operator+=(const gtstring& o) {
        s_ += o.s_;
        return *this;
    }
    gtstring& operator+=(const bytes& v);
    gtstring& operator+=(bool v) {
        s_ += text_of(v);
        return *this;
    }
    gtstring& operator+=(int v) {
        s_ += text_of(v);
        return *this;
    }
    gtstring& operator+=(unsigned int v) {
        s_ += text_of(v);
        return *this;
    }
    gtstring& operator+=(long v) {
        s_ += text_of(v);
        return *this;
    }
    gtstring& operator+=(unsigned long v) {
        s_ += text_of(v);
        return *this;
    }
    gtstring& operator+=(long long v) {
        s_ += text_of(v);
        return *this;
    }
    gtstring& operator+=(unsigned long long v) {
        s_ += text_of(v);
        return *this;
    }
    gtstring& operator+=(float v) {
        s_ += text_of(v);
        return *this;
    }
    gtstring& operator+=(double v) {
        s_ += text_of(v);
        return *this;
    }
    gtstring& operator+=(long double v) {
        s_ += text_of(v);
        return *this;
    }
    gtstring& operator+=(char) = delete;
    gtstring& operator+=(wchar_t) = delete;

    gtstring& operator<<(bool v) { return *this += v; }
    gtstring& operator<<(int v) { return *this += v; }
    gtstring& operator<<(unsigned int v) { return *this += v; }
    gtstring& operator<<(long v) { return *this += v; }
    gtstring& operator<<(unsigned long v) { return *this += v; }
    gtstring& operator<<(long long v) { return *this += v; }
    gtstring& operator<<(unsigned long long v) { return *this += v; }
    gtstring& operator<<(float v) { return *this += v; }
    gtstring& operator<<(double v) { return *this += v; }
    gtstring& operator<<(long double v) { return *this += v; }
    gtstring& operator<<(char) = delete;
    gtstring& operator<<(wchar_t) = delete;
    gtstring& endl() {
        s_ += C('\n');
        return *this;
    }

    // --- character access: the non-const forms throw std::out_of_range, the const forms give 0 ---
    C& operator[](int i) { return s_.at(i < 0 ? npos : static_cast<size_t>(i)); }
    C& at(size_t i) { return s_.at(i); }
    C operator[](int i) const { return i >= 0 && static_cast<size_t>(i) < s_.size() ? s_[i] : C(); }
    C at(size_t i) const { return i < s_.size() ? s_[i] : C(); }

    // --- printf-style formatting; a null format or a failed formatting leaves self unchanged ------
    __attribute__((format(printf, 2, 3))) gtstring& format_v(const char* fmt, ...) requires narrow;
    gtstring& format_v(const wchar_t* fmt, ...) requires wide;
    __attribute__((format(printf, 1, 2))) static gtstring format2_v(const char* fmt, ...) requires narrow;
    static gtstring format2_v(const wchar_t* fmt, ...) requires wide;
    __attribute__((format(printf, 2, 3))) gtstring& append_format_v(const char* fmt, ...) requires narrow;
    gtstring& append_format_v(const wchar_t* fmt, ...) requires wide;

    // --- comparison in the manner of strcmp; a null pointer compares as the empty text -----------
    int cmp(const C* t) const;
    int cmp(const gtstring& t) const;
    int cmp(const string_type& t) const;
    int cmpi(const C* t) const;
    int cmpi(const gtstring& t) const;
    int cmpi(const string_type& t) const;

    // --- search -------------------------------------------------------------------------------
    size_t find(const char* text, size_t start = 0) const requires narrow;
    size_t findi(const gtstring& text, size_t start = 0) const requires narrow;
    // The last occurrence of text that starts at or before start, or npos; a null text gives npos.
    size_t rfind(const char* text, size_t start = npos) const requires narrow;

    // --- parts of the string ------------------------------------------------------------------
    gtstring mid(size_t pos, size_t len = npos) const requires narrow;
    gtstring substr(size_t pos, size_t len = npos) const requires narrow;
    gtstring mid2(size_t first, size_t end) const requires narrow;
    gtstring copy(size_t count, size_t start) const requires narrow;
    int split(std::vector<gtstring>& items, char separator) const requires narrow;
    int split(std::vector<gtstring>& items, const gtstring& separators) const requires narrow;

    // --- editing in place ---------------------------------------------------------------------
    gtstring& trim() requires narrow;  // both ends
    gtstring& trim_left() requires narrow;
    gtstring& trim_right() requires narrow;
    // Byte-wise case change under the process locale.
    gtstring& lower() requires narrow;
    gtstring& upper() requires narrow;
    // Removes up to count characters from pos; a pos at or beyond the end changes nothing.
    gtstring& erase(size_t pos, size_t count) requires narrow;
    // Puts text before pos (at the end when pos is beyond it); a null pointer changes nothing.
    gtstring& insert(size_t pos, const char* text) requires narrow;
    gtstring& rem_char(char c, int max = 0, size_t from = 0) requires narrow;
    // Regular expressions (ECMAScript); an invalid one throws std::regex_error, self unchanged.
    gtstring& replace(const string_type& what, const string_type& with, bool all = true);
    gtstring& replace_regexp(const string_type& pattern, const string_type& with,
                             std::regex_constants::match_flag_type flags = {});  // {} is match_default
    gtstring& replace2(const std::string& what, const std::string& with, size_t start, size_t count) requires narrow;
    gtstring& reverse() requires narrow;
    gtstring& prepend(const char* text) requires narrow;
    gtstring& prepend(const char* text, size_t n) requires narrow;

    // --- numbers: the caller's default when the text is not a number of the type ----------------
    int to_int(int default_value) const requires narrow;
    long long to_int64(long long default_value) const requires narrow;
    unsigned long long to_uint64(unsigned long long default_value) const requires narrow;
    double to_dbl(double default_value) const requires narrow;

    // --- ways out into standard strings, heap arrays and byte vectors -----------------------------
    std::string to_a() const;                 // narrow: a copy; wide: the low byte of each character
    std::wstring to_w() const;                // narrow: the multibyte conversion; wide: a copy
    C* to_arr() const;                        // new[] copy ending at the first null; nullptr when empty
    gtstring& from_a(const std::string& s);   // narrow: a copy; wide: the multibyte conversion
    gtstring& from_w(const std::wstring& s);  // narrow: the low bytes; wide: a copy
    static size_t len(const C* s);            // 0 for a null pointer
    bytes to_bv() const;                      // every character's low byte, nulls included
    void to_bv(bytes& out) const;             // the same, appended to out

    // --- Base64 (RFC 4648 alphabet, no line breaks); decoding keeps the prefix up to the first "="
    // or character outside the alphabet, and the encoders and decoders append to `out` -------------
    static std::string& base64_encode(std::string& out, const std::string& in) requires narrow;
    static std::string& base64_decode(std::string& out, const std::string& in) requires narrow;
    static std::string& base64_encode_bv(std::string& out, const bytes& in) requires wide;
    static bytes& base64_decode_bv2(bytes& out, bytes& in) requires wide;
    gtstring as_base64() const;                  // wide: the low bytes are encoded
    gtstring& from_base64(const gtstring& b64);  // narrow: appends the bytes; wide: assigns them as from_bv

    // --- whole files and the console ------------------------------------------------------------
    // Saves the text (narrow: up to its first null; wide: as UTF-8); a replacing save is atomic and
    // any failure, a full disk included, gives false. `encoding` has no effect on this platform.
    bool str_to_file(const string_type& path, bool append = false, int encoding = 0) const;
    // Loads the whole file (wide: decoded from UTF-8, std::range_error when it is not valid UTF-8);
    // false, self unchanged, when it cannot be read.
    bool file_to_str(const string_type& path, bool append = false);
    // Writes the text up to its first null to standard output (the wide text as UTF-8).
    const gtstring& cout(bool newline_first = false) const;

    // --- comparison operators (whole content, null characters included) -------------------------
    friend bool operator==(const gtstring& a, const gtstring& b) { return a.s_ == b.s_; }
    friend bool operator==(const gtstring& a, const C* b) { return a.s_ == (b ? b : std::basic_string_view<C>()); }
    friend bool operator==(const gtstring& a, const string_type& b) { return a.s_ == b; }
    friend auto operator<=>(const gtstring& a, const gtstring& b) { return a.s_ <=> b.s_; }
    friend gtstring operator+(const gtstring& a, const gtstring& b) { return gtstring(a.s_ + b.s_); }

protected:
    string_type s_;

private:
    template <typename T>
    static string_type decimal(T v) {
        if constexpr (narrow) return std::to_string(v);
        else return std::to_wstring(v);
    }
    // Fixed-point text with `digits` after the point (below 1 counts as 1).
    static string_type fixed(long double v, int digits);
    static string_type text_of(bool v) { return string_type(1, v ? C('1') : C('0')); }
    template <typename T>
    static string_type text_of(T v) {
        if constexpr (std::is_integral_v<T>) return decimal(v);
        else if constexpr (std::is_same_v<T, float>) return fixed(v, 6);
        else if constexpr (std::is_same_v<T, double>) return fixed(v, 15);
        else return fixed(v, 18);
    }
};

// The number of wide characters the format gives with the arguments, or -1 (error or 16 MiB+).
int _vscwprintf(const wchar_t* fmt, va_list args);

template <typename C>
struct std::hash<gtstring<C>> {
    size_t operator()(const gtstring<C>& s) const noexcept { return std::hash<std::basic_string<C>>()(s.str()); }
};
