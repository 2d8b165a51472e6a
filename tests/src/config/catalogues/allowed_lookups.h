#pragma once
// The places that hand a lookup a text that is neither a literal nor marked, by file and argument as written: the
// wrappers that pass their caller's text on (their callers are checked), the tables whose entries are marked where
// they are written, and outside texts that pass through untranslated (a library's or a peer's message).
#include <set>
#include <string>
#include <utility>

namespace catalogue_check {

const std::set<std::pair<std::string, std::string>>& allowed_lookups();

}  // namespace catalogue_check
