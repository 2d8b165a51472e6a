#pragma once
// The text of web_users.json: one object whose "users" array holds {"name", "role", "salt", "hash", "iter"} per
// user, written pretty with four blanks of indentation and no final line feed.
#include <string>
#include <vector>

#include "service/web_auth.h"

namespace web {

std::string users_file_text(const std::vector<auth::user_rec>& users);

// False when the text is not strict JSON (no byte-order mark) holding an object with a "users" array: the file cannot be used. Else the
// usable elements in order; an element that is no object, lacks a string "name" or "hash", or has a role other than
// "viewer" or "operator" (absent: viewer), a salt that is no string (absent: empty) or an "iter" that is no 32-bit
// integer (absent: 210000) is skipped. Duplicate names are kept as they are.
bool parse_users_file(const std::string& text, std::vector<auth::user_rec>& users);

}  // namespace web
