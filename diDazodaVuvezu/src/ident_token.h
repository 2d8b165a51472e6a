#pragma once
// The ident token: the name under which the copier knows one MetaTrader trading account. The operator creates a
// source or a target under a token; an expert advisor that registers is looked up by the token formed from what
// it reports (MetaTrader version, account, broker company).
//
// Form: "MT4" or "MT5", the account exactly as reported, the company reduced to at most 16 characters of a-z,
// 0-9 and "_" ("NA" when nothing is left) and an 8-digit lower-case hexadecimal hash, joined by "-". The hash is
// the start of the SHA-256 of the three parts and the product tag, so a token typed by hand can be recognised as
// one the copier made. It names an account; it authenticates nobody.
//
// The functions keep no state and never fail: a malformed token parses into a record with valid false.
#include "liball/std/qv_mfc_str.h"

namespace ident_token {

struct parsed {
    int version = 0;     // the number after "MT" in the first part; 0 when there is none
    qv_mfc_str account;  // second part
    qv_mfc_str company;  // third part
    qv_mfc_str hash;     // fourth part
    bool valid = false;  // the hash part equals the hash of the first three parts as written
};

// 4 for 4; 5 for every other value (5, 54, 0, negative).
int normalize_mt_version(int version);

// The token of an account. Texts are read up to their first zero byte; a null text counts as empty.
qv_mfc_str make(int version, const qv_mfc_str& account, const qv_mfc_str& company);

// The first 8 lower-case hexadecimal digits of SHA-256("<version text>|<account>|<company>|<product tag>").
qv_mfc_str hash8(const qv_mfc_str& version_text, const qv_mfc_str& account, const qv_mfc_str& company);

// Splits a token at exactly three dashes and checks its hash; neither account nor company may hold a dash.
parsed parse(const qv_mfc_str& token);

// Whether make(version, account, company) equals the token byte for byte.
bool matches(const qv_mfc_str& token, int version, const qv_mfc_str& account, const qv_mfc_str& company);

// The built-in checks of make and parse against a token fixed in the program; true when all hold.
bool self_test();

}  // namespace ident_token
