// web_audit.log: one line per thing done through the web frontend, and the console's user commands.
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string_view>

#include "service/web_api.h"
#include "service/web_server.h"

namespace web {

namespace {

constexpr off_t k_rotate_bytes = 10 << 20;
// What a field of the client's keeps: a line stays short, so that refused requests with long names, hosts or
// origins cannot push the real history out of the rotated files.
constexpr std::size_t k_client_text_max = 200;
constexpr std::string_view k_cut_mark = "...";

std::mutex g_audit_mtx;
std::string g_audit_file;

// A field cannot forge another field or line: control characters become blanks everywhere, "|" in the fields
// before the last (the reader splits at the first four).
std::string field(const std::string& text, bool last) {
    std::string out = text;
    for (char& c : out) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
        else if (c == '|' && !last) c = '/';
    }
    return out;
}

}  // namespace

std::string audit_clip(const std::string& text) {
    if (text.size() <= k_client_text_max) return text;
    std::size_t keep = k_client_text_max - k_cut_mark.size();
    // Not inside a UTF-8 character: the reader shows the line as text.
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xc0) == 0x80) --keep;
    return text.substr(0, keep) + std::string(k_cut_mark);
}

void set_audit_file(const std::string& path) {
    std::lock_guard<std::mutex> lk(g_audit_mtx);
    g_audit_file = path;
}

bool is_audit_file(const std::string& path) {
    std::string file;
    {
        std::lock_guard<std::mutex> lk(g_audit_mtx);
        file = g_audit_file;
    }
    if (file.empty() || path.empty()) return false;
    std::error_code ec;
    const std::filesystem::path given = std::filesystem::weakly_canonical(path, ec);
    if (ec) return false;
    for (const std::string& own : {file, file + ".1"}) {
        const std::filesystem::path p = std::filesystem::weakly_canonical(own, ec);
        if (!ec && p == given) return true;
    }
    return false;
}

void audit(const std::string& user, const std::string& address, const std::string& action, const std::string& result) {
    try {
        std::lock_guard<std::mutex> lk(g_audit_mtx);
        if (g_audit_file.empty()) return;
        // One older file is kept: the log never grows without bound.
        struct stat info {};
        if (::stat(g_audit_file.c_str(), &info) == 0 && info.st_size > k_rotate_bytes)
            std::rename(g_audit_file.c_str(), (g_audit_file + ".1").c_str());
        std::FILE* f = std::fopen(g_audit_file.c_str(), "ab");
        if (!f) return;
        const std::time_t now = std::time(nullptr);
        struct tm local {};
        char stamp[32] = "";
        if (localtime_r(&now, &local)) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
        const std::string line = std::string(stamp) + "|" + field(audit_clip(user.empty() ? "-" : user), false) +
                                 "|" + field(audit_clip(address), false) + "|" + field(audit_clip(action), false) +
                                 "|" + field(result, true) + "\n";
        std::fwrite(line.data(), 1, line.size(), f);
        std::fclose(f);
    } catch (...) {
    }
}

std::vector<std::string> audit_lines(size_t max) {
    std::lock_guard<std::mutex> lk(g_audit_mtx);
    std::deque<std::string> held;
    if (!g_audit_file.empty()) {
        std::ifstream in(g_audit_file, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            held.push_back(std::move(line));
            if (held.size() > 2000) held.erase(held.begin(), held.begin() + 1000);
        }
    }
    std::vector<std::string> out;
    for (auto it = held.rbegin(); it != held.rend() && out.size() < max; ++it) out.push_back(*it);
    return out;
}

std::vector<std::pair<std::string, std::string>> console_users() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [name, r] : state().auth.users()) out.emplace_back(name, role_name(r));
    return out;
}

std::string console_new_password(const std::string& name, std::string& password) {
    password.clear();
    const std::string fresh = auth::random_hex(6);
    const std::string error = state().auth.reset_password(name, fresh);
    if (error == "unknown user") return "there is no user " + name;
    audit("console", "console", "console_new_password " + name, error.empty() ? "ok" : error);
    if (error.empty()) password = fresh;
    return error;
}

}  // namespace web
