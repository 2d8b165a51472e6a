#pragma once
// Moving a file that cannot be used (an unparsable configuration, users file or key store) out of the way
// under a new name, so that the next save writes a fresh file and the operator's content is never lost.
#include "liball/std/gtstring.h"

// Renames path to "<path>.broken-YYYYMMDD-HHMMSS" (with "-2", "-3" … when taken) in the same folder and
// answers the new name; an empty text when nothing is there or the rename failed (reason in error).
gtstring<char> set_file_aside(const gtstring<char>& path, gtstring<char>* error = nullptr);
