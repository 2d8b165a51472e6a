/*
 * Answers who and where the process is, from system files, the user database, the host name and
 * environment variables. Lookups that find nothing give an empty string, except that
 * os_language_iso639 falls back to "en".
 */
#include <pwd.h>
#include <unistd.h>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "src/config/platform.h"

namespace platform {

namespace {
std::string first_line_trimmed(const char* file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) return {};
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    return line;
}

// The order of names is the precedence, and a variable set to an empty value is passed over like
// an unset one.
std::string first_set(std::initializer_list<const char*> names) {
    for (const char* n : names) {
        const char* v = getenv(n);
        if (v && *v) return v;
    }
    return {};
}
}  // namespace

std::string machine_id() {
    std::string id = first_line_trimmed("/etc/machine-id");
    // The second file is read when the first is missing, unreadable or has a blank first line.
    if (id.empty()) id = first_line_trimmed("/var/lib/dbus/machine-id");
    return id;
}

std::string user_name() {
    passwd pw{};
    passwd* res = nullptr;
    std::vector<char> buf(4096);
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &res) != 0 || !res || !res->pw_name) return {};
    // pw_name points into buf, so the name is copied into the returned string before buf is freed.
    return res->pw_name;
}

std::string computer_name() {
    char buf[256] = {};
    // The last byte of the zeroed buffer is never offered, so even a cut-off name stays
    // terminated.
    if (gethostname(buf, 255) != 0) return {};
    return buf;
}

std::string env_var(const char* name) {
    if (!name) return {};
    const char* v = getenv(name);
    return v ? v : "";
}

std::string os_ui_locale() { return first_set({"LC_ALL", "LC_MESSAGES", "LANG"}); }

std::string os_language_iso639() {
    std::string v = os_ui_locale();
    if (v.empty() || v == "C" || v == "POSIX") return "en";
    std::string code;
    // Takes the leading letters in lower case: "de_DE.UTF-8" stops at the underscore and gives
    // "de".
    for (char c : v) {
        if (!std::isalpha(static_cast<unsigned char>(c))) break;
        code += char(std::tolower(static_cast<unsigned char>(c)));
    }
    return code.empty() ? "en" : code;
}

int os_language_id() { return 0; }

uint32_t window_colour(bool dark) { return dark ? 0x000000u : 0xFFFFFFu; }

bool protect_secret(const std::string& plain, std::string& stored, unsigned long& flags) {
    stored = plain;
    flags = 0;
    return true;
}

bool unprotect_secret(const std::string& stored, std::string& plain, unsigned long& flags) {
    plain = stored;
    flags = 0;
    return true;
}

void fatal_message(const char* title, const char* text) {
    // Null becomes an empty string because printing a null pointer with %s is undefined.
    fprintf(stderr, "%s: %s\n", title ? title : "", text ? text : "");
}

}  // namespace platform
