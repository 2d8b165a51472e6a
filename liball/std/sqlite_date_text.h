#pragma once
// Dates and times as the databases store them: "%Y-%m-%d %H:%M:%S", optionally with ".%f" (microseconds).
#include "liball/std/date_time_qv.h"
#include "liball/std/gtstring.h"

namespace qv_sqlite {

// Empty for a value that holds no date and time.
gtstring<char> sql_datetime_text(const qv_date_time& t, bool with_fraction);
// Not-a-date-time when the text is not exactly a valid "%Y-%m-%d %H:%M:%S".
qv_date_time sql_datetime_parse(const gtstring<char>& text);

}  // namespace qv_sqlite
