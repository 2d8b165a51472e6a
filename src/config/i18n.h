#pragma once
// Translation of user-facing texts into the interface language. Log lines are never translated.
#include <string>
#include <unordered_map>

#include "src/core/thread_language.h"

namespace i18n {

enum lang : int { en = 0, de = 1, fr = 2, es = 3, it = 4, ru = 5, nl = 6, pt = 7, zh_hans = 8, ja = 9, none = 10 };

using catalogue = std::unordered_map<std::string, std::string>;

const char* tr(const char* text);
// Marks an English text that is kept (in a table, a constant) and translated where it is shown, so that the
// extraction of the translation template finds it. Does nothing at run time.
constexpr const char* mark(const char* text) { return text; }
const char* tr_in(lang l, const char* text);
const char* trc(const char* context, const char* text);
const catalogue& entries(lang l);
std::string fill(std::string text, const std::string* values, int count);
lang from_code(const std::string& code);
lang from_os_locale(const std::string& locale);
const char* code_of(lang l);

// The effective language of the calling thread: its own when set, else the process-wide one.
lang current();

namespace po {
catalogue parse(const char* data, size_t size);
namespace detail {
bool read_quoted(const char*& cursor, const char* end, std::string& out);
}
}  // namespace po

}  // namespace i18n
