#pragma once
// A list that owns the strings its elements point to.
#include <list>

#include "liball/std/qv_mfc_str.h"

class CStrList : public std::list<qv_mfc_str*> {
public:
    CStrList() = default;
    // Owning raw pointers: a copy would delete every string twice.
    CStrList(const CStrList&) = delete;
    CStrList& operator=(const CStrList&) = delete;
    virtual ~CStrList() { delete_all(); }

    // Adds a copy of the text at the end (pb) or the front (pf); a null pointer adds nothing.
    void pb(const char* text);
    void pf(const char* text);
    void delete_all();
};
