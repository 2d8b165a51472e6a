#include "src/routing/links/tws_codes.h"

#include <mutex>

namespace routing::tws_codes {

namespace {

std::mutex lookup_lock;
std::function<std::optional<entry>(int)> lookup_fn;

std::optional<entry> find(int code) {
    std::function<std::optional<entry>(int)> fn;
    {
        std::lock_guard<std::mutex> g(lookup_lock);
        fn = lookup_fn;
    }
    return fn ? fn(code) : std::nullopt;
}

}  // namespace

void install(std::function<std::optional<entry>(int code)> lookup) {
    std::lock_guard<std::mutex> g(lookup_lock);
    lookup_fn = std::move(lookup);
}

int classify(int code) {
    if (auto e = find(code)) return e->cls;
    return code >= 2100 && code <= 2199 ? 1 : 2;
}

std::optional<std::string> text_of(int code) {
    if (auto e = find(code)) return e->text;
    return std::nullopt;
}

}  // namespace routing::tws_codes
