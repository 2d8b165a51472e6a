/*
 * Looks up interface texts in embedded PO catalogues, each parsed on the first use of its language
 * and kept until the program ends. The tr functions go through lookup() and catalog(), and fall
 * back to the English text when there is no translation. The rest maps language codes and system
 * locales to lang values and fills numbered placeholders.
 */
#include <array>
#include <cctype>
#include <cstring>
#include <mutex>

#include "src/config/i18n.h"
#include "src/config/i18n_catalogues.h"

namespace i18n {

namespace {

// Indexed by lang, so the order must follow the enum.
const char* const k_codes[] = {"en", "de", "fr", "es", "it", "ru", "nl", "pt", "zh-Hans", "ja"};

// Slot 0 stays empty: English is the source text and has no catalogue.
std::array<catalogue, 10> g_catalogues;
std::array<std::once_flag, 10> g_once;

// Null for English, none and anything else outside 1 to 9. call_once lets several threads ask for
// a language at once, and a parse that throws is tried again on the next call.
const catalogue* catalog(int l) {
    if (l < 1 || l > 9) return nullptr;
    std::call_once(g_once[size_t(l)], [l] {
        const embedded_po& po = embedded_catalogue(l);
        g_catalogues[size_t(l)] = po::parse(reinterpret_cast<const char*>(po.data), po.size);
    });
    return &g_catalogues[size_t(l)];
}

// The pointer stays valid because a catalogue is not changed after parsing.
const char* lookup(int l, const std::string& key) {
    const catalogue* c = catalog(l);
    if (!c) return nullptr;
    auto it = c->find(key);
    return it == c->end() ? nullptr : it->second.c_str();
}

}  // namespace

lang current() {
    // A thread value of 0 is a real choice of English; only a negative one means unset.
    int l = detail::t_lang >= 0 ? detail::t_lang : detail::current_storage();
    return static_cast<lang>(l);
}

const char* code_of(lang l) { return l >= 0 && l <= 9 ? k_codes[l] : ""; }

const char* tr(const char* text) {
    if (!text) return "";
    if (const char* t = *text ? lookup(current(), text) : nullptr) return t;
    // An untranslated key with a context, such as "menu\x04Open", gives just "Open".
    if (const char* sep = std::strchr(text, '\x04')) return sep + 1;
    return text;
}

const char* tr_in(lang l, const char* text) {
    if (!text) return "";
    if (!*text) return text;
    const char* t = lookup(l, text);
    return t ? t : text;
}

const char* trc(const char* context, const char* text) {
    if (!text) return "";
    if (!context) return text;
    const char* t = lookup(current(), std::string(context) + '\x04' + text);
    return t ? t : text;
}

const catalogue& entries(lang l) {
    static const catalogue empty;
    const catalogue* c = catalog(l);
    return c ? *c : empty;
}

// Replaces #1, #2 and so on by values[0], values[1]. The search resumes behind the inserted value,
// so a value that contains its own placeholder cannot loop forever.
std::string fill(std::string text, const std::string* values, int count) {
    if (count <= 0 || !values) return text;
    for (int k = 1; k <= count; ++k) {
        const std::string ph = "#" + std::to_string(k);
        const std::string& v = values[k - 1];
        for (size_t pos = text.find(ph); pos != std::string::npos; pos = text.find(ph, pos + v.size()))
            text.replace(pos, ph.size(), v);
    }
    return text;
}

// Ignores case and blanks, so " ZH-hans" gives zh_hans. Unknown codes give en, whereas
// from_os_locale gives none.
lang from_code(const std::string& code) {
    auto norm = [](const std::string& s) {
        std::string out;
        for (char c : s)
            if (!std::isspace(static_cast<unsigned char>(c))) out += char(std::tolower(static_cast<unsigned char>(c)));
        return out;
    };
    const std::string n = norm(code);
    for (int l = 0; l <= 9; ++l)
        if (n == norm(k_codes[l])) return static_cast<lang>(l);
    if (n == "german" || n == "deutsch") return de;
    return en;
}

// "de_AT.UTF-8" becomes "de-at", whose primary part "de" gives de.
lang from_os_locale(const std::string& locale) {
    std::string n;
    for (char c : locale) {
        if (c == '.' || c == '@') break;
        n += c == '_' ? '-' : char(std::tolower(static_cast<unsigned char>(c)));
    }
    const std::string primary = n.substr(0, n.find('-'));
    if (primary == "zh") {
        if (n.find('-') == std::string::npos) return zh_hans;
        // Only simplified Chinese has a catalogue, so "zh_TW" gives none while "zh_CN" gives
        // zh_hans.
        for (const char* t : {"-hant", "-tw", "-hk", "-mo"})
            if (n.find(t) != std::string::npos) return none;
        return zh_hans;
    }
    static const std::pair<const char*, lang> k_two[] = {{"en", en}, {"de", de}, {"fr", fr}, {"es", es}, {"it", it},
                                                         {"ru", ru}, {"nl", nl}, {"pt", pt}, {"ja", ja}};
    for (const auto& [tag, l] : k_two)
        if (primary == tag) return l;
    return none;
}

}  // namespace i18n
