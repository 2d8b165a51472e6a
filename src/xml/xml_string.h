#pragma once
// The byte-string type of the XML handler, the crypter and their helpers: the base library's text type.
#include <string>

#include "liball/std/gtstring.h"

using xml_string = gtstring<char>;
