/*
 * Adds heap copies of texts to the owning list and frees them together.
 */
#include "liball/std/cstr_list.h"

#include <memory>

void CStrList::pb(const char* text) {
    if (!text) return;
    auto s = std::make_unique<qv_mfc_str>(text);
    // Until the list holds the pointer, s owns the string and frees it if the insertion throws.
    push_back(s.get());
    s.release();
}

void CStrList::pf(const char* text) {
    if (!text) return;
    auto s = std::make_unique<qv_mfc_str>(text);
    push_front(s.get());
    s.release();
}

void CStrList::delete_all() {
    for (qv_mfc_str* s : *this) delete s;
    clear();
}
