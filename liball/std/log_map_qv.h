#pragma once
// qv_log_map: the program's logs under 64-bit ids, created as files below one base folder, with the level, the
// close flag and the prefix flags of all logs changed at once.
#include <atomic>
#include <cstdarg>
#include <memory>

#include "liball/std/gtstring.h"
#include "liball/std/log_qv.h"
#include "liball/std/qv_type_to_shared_ptr.h"

class qv_log_map : public qv_type_to_shared_ptr<long long, qv_log> {
public:
    // Fixed ids of the program's own logs; MetaTrader instances use hashed ids of their own.
    static constexpr long long id_main = 1;
    static constexpr long long id_orders = 2;
    static constexpr long long id_install = 4;
    static constexpr long long id_ticket_info = 16;
    static constexpr long long id_mti_common = 32;
    static constexpr long long id_tmp = 2048;

    // flag2 and flag3 have no effect.
    qv_log_map(const gtstring<char>& base_folder, int level, bool close_flag, bool flag2, bool flag3,
               unsigned prefix_flags);
    ~qv_log_map() override;

    // The log of the id, created in base/subfolder/name when missing. A negative id takes the next free one;
    // level -1 and a negative flag take the map's defaults. Name and subfolder may come from outside: a name
    // or folder part that is empty, "." or "..", absolute or holding NUL gives no log.
    std::shared_ptr<qv_log> create_logger(long long id, const gtstring<char>& name, const gtstring<char>& subfolder,
                                          int level, int flag);
    gtstring<char> topfolder() const;
    // Moves every log file into the new folder; answers the number of logs, 0 when the folder is the same.
    int move_topfolder(const gtstring<char>& folder, bool delete_old);

    // An id of 0 or less means every log.
    int loglevel(long long id, int level);
    int close_on_end_write(long long id, bool flag, bool restore);
    int delete_log(long long id);
    bool set_param_all(int level, bool close_flag, bool flag2, bool flag3, unsigned prefix_flags);
    void open_in_editor(long long id);
    void open_logfolder();
    void create_summary_log() {}
    void create_errors_log() {}

    // Writers with the map's prefix flags and separator; each answers whether a line was written.
    bool loga_v(long long id, int level, const char* file, const char* function, int line, const char* format, ...)
        QV_LOG_PRINTF(7, 8);
    bool log_directa(long long id, const char* format, ...) QV_LOG_PRINTF(3, 4);
    bool logw_v(long long id, int level, const char* file, const char* function, int line, const wchar_t* format, ...);
    bool log_directw(long long id, const wchar_t* format, ...);

    int default_level() const { return default_level_.load(); }

private:
    bool write_a(long long id, int level, bool test_level, bool prefixed, const char* file, const char* function,
                 int line, const char* format, va_list ap);
    bool write_w(long long id, int level, bool test_level, bool prefixed, const char* file, const char* function,
                 int line, const wchar_t* format, va_list ap);

    gtstring<char> base_folder_;
    std::atomic<int> default_level_;
    std::atomic<bool> default_close_;
    std::atomic<unsigned> prefix_flags_;
    char separator_ = '|';
    wchar_t wseparator_ = L'|';
};
