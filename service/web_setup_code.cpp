// The first-user setup code: the file web_setup_code.txt beside web_users.json, and the setup that turns the code
// into the first operator.
#include <openssl/crypto.h>

#include <filesystem>
#include <fstream>

#include "service/web_auth.h"
#include "src/config/i18n.h"
#include "src/config/platform.h"
#include "src/core/main_log.h"
#include "src/core/zorbex_log.h"

namespace web {
namespace {

// Only the first line counts; a file the operator wrote is not read past this.
constexpr std::size_t k_max_read = 4096;

bool code_digits(const std::string& s) {
    if (s.size() != 12) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace

std::string auth::setup_file() const {
    return (std::filesystem::path(users_file_).parent_path() / "web_setup_code.txt").string();
}

std::string auth::stored_setup_code() const {
    if (users_file_.empty()) return {};
    std::ifstream in(setup_file(), std::ios::binary);
    if (!in) return {};
    std::string head(k_max_read, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    const std::string line = head.substr(0, head.find('\n'));
    const std::size_t colon = line.rfind(':');
    if (colon == std::string::npos) return {};
    std::string code = line.substr(colon + 1);
    const std::size_t first = code.find_first_not_of(" \t");
    code.erase(0, first == std::string::npos ? code.size() : first);
    const std::size_t last = code.find_last_not_of(" \r");
    code.erase(last == std::string::npos ? 0 : last + 1);
    return code_digits(code) ? code : std::string();
}

// The code is a credential: the file is private to the service's user from its first byte.
void auth::sync_setup_file() {
    if (users_file_.empty()) return;
    const std::string file = setup_file();
    if (setup_code_.empty()) {
        std::error_code ec;
        std::filesystem::remove(file, ec);
        return;
    }
    const std::string text = "Vantolux web frontend - first-user setup code: " + setup_code_ +
                             "\nValid until the first user is created; this file is then deleted.\n";
    if (!platform::write_private_file(file, text))
        zorbex_log::printa(core::main_log(), 1, "load", true, "web users: %s could not be written", file);
}

std::string auth::setup(const std::string& code, const std::string& name, const std::string& password,
                        const std::string& address) {
    lock hold(mtx_);
    const int64_t now = clock_();
    prune(now);
    if (limited(address, now)) return "locked";
    if (!user_records_.empty() || setup_code_.empty()) return i18n::mark("setup is done already");
    if (code.size() != setup_code_.size() || CRYPTO_memcmp(code.data(), setup_code_.data(), code.size()) != 0) {
        count_failure(address, {}, now);
        return i18n::mark("wrong setup code");
    }
    // The code check and the creation hold the lock together, so two setups with the right code make one operator.
    std::string why = refusal_of(name, password, role::operator_);
    if (!why.empty()) return why;
    return set_user_held(name, password, role::operator_);
}

}  // namespace web
