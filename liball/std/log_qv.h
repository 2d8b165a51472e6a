#pragma once
// qv_log: one log file with a level filter, a line prefix and an optional mirror into another log.
// Lines go through an spdlog logger on a rotating file (64 MiB, one backup), synchronously or on the
// shared asynchronous log thread.
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <mutex>
#include <sstream>

#include "liball/std/gtstring.h"
#include "liball/std/log_later.h"

namespace spdlog {
class logger;
namespace details {
class thread_pool;
}
namespace level {
enum level_enum : int;
}
}  // namespace spdlog

#define QV_LOG_PRINTF(fmt_idx, first_arg) __attribute__((format(printf, fmt_idx, first_arg)))

class qv_log {
public:
    // Prefix flags.
    static constexpr unsigned prefix_time = 0x01;
    static constexpr unsigned prefix_file = 0x02;
    static constexpr unsigned prefix_function = 0x04;
    static constexpr unsigned prefix_line = 0x08;
    static constexpr unsigned prefix_thread = 0x10;
    static constexpr unsigned prefix_level = 0x20;

    static constexpr uint64_t default_rotation_size = 67108864;  // 64 MiB
    static constexpr int64_t default_retry_delay_ms = 30000;

    // open_mode 1 deletes the file first and rotates at open; any other mode appends.
    qv_log(const gtstring<char>& file_name, bool close_flag, int open_mode, unsigned prefix_flags, int level);
    virtual ~qv_log();
    qv_log(const qv_log&) = delete;
    qv_log& operator=(const qv_log&) = delete;

    // Virtual setter: points the log at another file (appending); an empty name changes nothing.
    virtual bool filename(const gtstring<char>& name, bool flag);
    gtstring<char> filename() const;

    // Process-wide switches.
    static void set_async(bool on);
    static bool async();
    static std::shared_ptr<spdlog::details::thread_pool> async_pool();
    static spdlog::level::level_enum qv_to_spdlevel(int level);
    static gtstring<char> make_prefix_a(unsigned prefix_flags, char separator, const char* file, const char* function,
                                        int line, int level);
    static gtstring<wchar_t> make_prefix_w(unsigned prefix_flags, wchar_t separator, const char* file,
                                           const char* function, int line, int level);
    static std::atomic<uint64_t> s_logger_id;

    // Narrow writers.
    bool loga_v(int level, const char* file, const char* function, int line, const char* format, ...)
        QV_LOG_PRINTF(6, 7);
    // A line formatted already, as loga_v writes it without a file or line.
    bool loga_text(int level, const char* function, std::string message);
    // Lines as loga_text writes them, whose texts `make` makes later, on the asynchronous log thread, from the values
    // it holds (copies: it runs after the caller returned). The level is tested now and each line gets the prefix it
    // would get now. Made at once when the log is synchronous or mirrors the level (the mirror copies them now).
    bool loga_later(int level, const char* function, log_later::maker make);
    bool log_directa(const char* format, ...) QV_LOG_PRINTF(2, 3);
    bool log_directa_ll(int level, const char* format, ...) QV_LOG_PRINTF(3, 4);
    qv_log& printfa(const char* file, const char* function, int line, const char* format, ...) QV_LOG_PRINTF(5, 6);
    qv_log& print_final_a(const gtstring<char>& text);
    qv_log& print_ostream_a(std::ostringstream& stream);
    qv_log& print_gtstring_a(const gtstring<char>& text);

    // Wide writers: formatted with the wide printf functions and written as UTF-8; never mirrored.
    bool logw_v(int level, const char* file, const char* function, int line, const wchar_t* format, ...);
    bool log_directw(const wchar_t* format, ...);
    bool log_directw_ll(int level, const wchar_t* format, ...);
    qv_log& printfw(const char* file, const char* function, int line, const wchar_t* format, ...);
    qv_log& print_final_w(const gtstring<wchar_t>& text);
    qv_log& print_ostream_w(std::wostringstream& stream);
    qv_log& print_gtstring_w(const gtstring<wchar_t>& text);

    // Copies lines up to `level` into `target`, with `tag` before the function name; the log itself switches off.
    void mirror_to(const std::shared_ptr<qv_log>& target, const gtstring<char>& tag, int level);

    // File management.
    void close_log();
    bool delete_log();
    bool clear_log();
    bool move_file(const gtstring<char>& folder);
    bool open_log(int mode);
    bool try_init_spdlogger();
    bool init_spdlogger(bool rotate_at_open);
    void open_in_editor();

    // Level, close flag and prefix flags: read and written whole, without the lock.
    void log_level(int level) { level_.store(level); }
    int log_level() const { return level_.load(); }
    void close_flag(bool flag) { close_flag_.store(flag); }
    bool close_flag() const { return close_flag_.load(); }
    bool close_flag_at_creation() const { return close_flag_created_; }
    void prefix_flags(unsigned flags) { prefix_flags_.store(flags); }
    unsigned prefix_flags() const { return prefix_flags_.load(); }
    bool is_open() const;

    // Size at which the file becomes the backup; takes effect at the next open. Tests use small sizes.
    void rotation_size(uint64_t bytes);
    // Pause after a failed open before a leveled writer tries again.
    void retry_delay_ms(int64_t ms);

    // Kept for the older interface of the library; they do nothing on this platform.
    int limit_log(uint64_t size) { return 0; }
    qv_log& end() { return *this; }
    int get_last_error() const { return 0; }
    gtstring<char> get_error_str_a(int code) const { return {}; }
    gtstring<wchar_t> get_error_str_w(int code) const { return {}; }
    gtstring<char> get_error_str(int code) const { return {}; }
    bool log_dependents_a(const gtstring<char>& text, int n) { return true; }
    bool log_dependents_w(const gtstring<wchar_t>& text, int n) { return true; }

protected:
    gtstring<char> file_name_;  // guarded by lock_

private:
    bool open_for_leveled_write();                           // the retry-time rule of the leveled writers; lock held
    bool open_for_direct_write();                            // opens on every call while closed; lock held
    void write_raw(int spd_level, const std::string& text);  // lock held, logger open
    void mirror_line_a(int level, const char* function, const std::string& message);
    bool write_wide_line(int spd_level, const std::wstring& text);  // lock held; false when empty
    // The leveled writers: the level test (unless test_level is false), the pause after a failed open, then a
    // prefixed (and mirrored) line, or a time-stamped direct line.
    bool leveled_a(int level, bool test_level, bool timed, const char* file, const char* function, int line,
                   const char* format, va_list ap);
    bool leveled_text_a(int level, bool test_level, bool timed, const char* file, const char* function, int line,
                        std::string message);
    bool leveled_w(int level, bool test_level, bool prefixed, const char* file, const char* function, int line,
                   const wchar_t* format, va_list ap);

    std::atomic<int> level_;
    std::atomic<unsigned> prefix_flags_;
    char separator_ = '|';
    wchar_t wseparator_ = L'|';
    std::atomic<bool> close_flag_;
    const bool close_flag_created_;
    std::weak_ptr<qv_log> mirror_;
    gtstring<char> mirror_tag_;
    int mirror_level_ = 2;
    std::shared_ptr<spdlog::logger> logger_;
    std::shared_ptr<spdlog::details::thread_pool> pool_;
    int64_t retry_at_ms_ = 0;
    uint64_t rotation_size_ = default_rotation_size;
    int64_t retry_delay_ms_ = default_retry_delay_ms;
    mutable std::recursive_mutex lock_;
};

// Drops the logger from spdlog's registry by name and resets the pointer; does not flush.
void release_spdlogger(std::shared_ptr<spdlog::logger>& logger);
// UTF-8 of a wide text; null or empty gives an empty text.
gtstring<char> qv_wcs_to_narrow(const wchar_t* text);
