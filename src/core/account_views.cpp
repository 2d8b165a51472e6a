/*
 * Holds one process-wide list behind a mutex; the setter overwrites it and the getter returns a
 * copy the caller may change freely.
 */
#include "src/core/account_views.h"

#include <mutex>

namespace core::trading {

namespace {

std::vector<core::views::target_view> g_acc;
std::mutex g_amtx;

}  // namespace

void account_set_view(const std::vector<core::views::target_view>& views) {
    std::lock_guard<std::mutex> hold(g_amtx);
    g_acc = views;
}

std::vector<core::views::target_view> account_view() {
    std::lock_guard<std::mutex> hold(g_amtx);
    return g_acc;
}

}  // namespace core::trading
