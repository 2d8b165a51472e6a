// Process-wide cache of locale objects by name; entries live until the process ends.
#include <boost/locale/generator.hpp>

#include "liball/std/file_qv.h"

std::map<gtstring<char>, std::locale*>& qv_file::__locale_map = *new std::map<gtstring<char>, std::locale*>;
std::recursive_mutex qv_file::__mutex_locale;

const std::locale* qv_file::locale(const gtstring<char>& name) {
    std::lock_guard<std::recursive_mutex> lock(__mutex_locale);
    if (__locale_map.empty()) {
        try {
            boost::locale::generator gen;
            __locale_map.emplace(gtstring<char>(), new std::locale(gen("")));
        } catch (...) {
            // no default locale: the map stays empty and a later call tries again
        }
    }
    auto it = __locale_map.find(name);
    if (it != __locale_map.end()) return it->second;
    try {
        boost::locale::generator gen;
        std::locale* made = new std::locale(gen(name.str()));
        __locale_map.emplace(name, made);
        return made;
    } catch (...) {
        auto def = __locale_map.find(gtstring<char>());
        // Without even a default locale the classic "C" locale is the only honest answer.
        return def != __locale_map.end() ? def->second : &std::locale::classic();
    }
}
