#include "liball/std/gtstring.h"

template class gtstring<char>;
template class gtstring<wchar_t>;
