/*
 * Formats log lines and hands them to an spdlog logger over a rotating file. A leveled call tests
 * its level, takes lock_, opens the logger if it is closed, puts a prefix or a time before the
 * message and passes it to write_raw; a prefixed narrow line may then be copied to a mirror log.
 * The print methods skip both the level test and the pause after a failed open. File operations
 * release the logger before they touch the file. lock_ is recursive because these methods call
 * each other while holding it.
 */
#include "liball/std/log_qv.h"

#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "liball/std/date_time_qv.h"
#include "liball/std/file_qv.h"
#include "liball/std/log_format.h"
#include "liball/std/qv_thread_name.h"
#include "liball/std/qvstr.h"

namespace {

// After the weekday, date and time with microseconds come the one-letter spdlog level and the
// text; the text already carries the prefix built by make_prefix_a or make_prefix_w.
constexpr const char* line_pattern = "%a %Y-%m-%d %H:%M:%S.%f|%L|%v";
// Counts queued messages, not bytes. It applies only when async_pool has to create the pool
// itself.
constexpr size_t pool_queue_size = 8192;

// Consulted when a logger is opened, so a logger that is already open keeps its mode until the
// next init_spdlogger.
std::atomic<bool> s_async{false};

struct shared_pool {
    std::mutex mtx;
    std::shared_ptr<spdlog::details::thread_pool> pool;
};
// A function-local static is built on first use, so a log constructed during static initialization
// elsewhere finds it ready.
shared_pool& pool_state() {
    static shared_pool state;
    return state;
}

// Per thread, because the mirrored call runs on the caller's own stack; other threads go on
// mirroring meanwhile.
thread_local bool in_mirror = false;

// The steady clock keeps the retry pause unaffected by changes to the system time.
int64_t monotonic_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

const char* level_name_a(int level) {
    static const char* const names[] = {"system", "error", "warning", "important", "msg", "detail", "verbose"};
    return level >= 0 && level <= 6 ? names[level] : "unknown loglevel";
}
const wchar_t* level_name_w(int level) {
    static const wchar_t* const names[] = {L"system",  L"error",  L"warning", L"important",
                                           L"message", L"detail", L"verbose"};
    return level >= 0 && level <= 6 ? names[level] : L"unknown loglevel";
}

}  // namespace

// Gives each logger a fresh name, since spdlog's registry refuses a name that is already
// registered.
std::atomic<uint64_t> qv_log::s_logger_id{0};

// Both steps are needed: the registry holds a reference of its own, so resetting the pointer alone
// would leave the logger and its file open.
void release_spdlogger(std::shared_ptr<spdlog::logger>& logger) {
    if (!logger) return;
    try {
        spdlog::drop(logger->name());
    } catch (...) {
    }
    logger.reset();
}

gtstring<char> qv_wcs_to_narrow(const wchar_t* text) {
    if (!text || !*text) return {};
    return qvstr::wstring_to_utf8_b(gtstring<wchar_t>(text));
}

// ---- process-wide switches ----

void qv_log::set_async(bool on) { s_async.store(on); }
bool qv_log::async() { return s_async.load(); }

// An empty result means synchronous logging, and init_spdlogger picks the logger type by it. The
// mutex keeps two first callers from each creating a pool.
std::shared_ptr<spdlog::details::thread_pool> qv_log::async_pool() {
    if (!s_async.load()) return {};
    shared_pool& st = pool_state();
    std::lock_guard<std::mutex> g(st.mtx);
    if (!st.pool) {
        // A pool the program has already set up is adopted; init_thread_pool would replace it for
        // everyone.
        st.pool = spdlog::thread_pool();
        if (!st.pool) {
            spdlog::init_thread_pool(pool_queue_size, 1);
            st.pool = spdlog::thread_pool();
        }
    }
    return st.pool;
}

// Level 3 and any value outside 0 to 6 become info. Levels 4 and 5 share debug, so only the prefix
// can tell them apart.
spdlog::level::level_enum qv_log::qv_to_spdlevel(int level) {
    switch (level) {
        case 0: return spdlog::level::critical;
        case 1: return spdlog::level::err;
        case 2: return spdlog::level::warn;
        case 4:
        case 5: return spdlog::level::debug;
        case 6: return spdlog::level::trace;
        default: return spdlog::level::info;
    }
}

gtstring<char> qv_log::make_prefix_a(unsigned flags, char separator, const char* file, const char* function, int line,
                                     int level) {
    std::string text;
    text.reserve(((flags & prefix_time) ? 32 : 0) + ((flags & prefix_file) ? 20 : 0) +
                 ((flags & prefix_function) ? 30 : 0) + ((flags & prefix_line) ? 6 : 0) +
                 ((flags & prefix_thread) ? 6 : 0) + 1);
    auto field = [&](const std::string& value) {
        if (!text.empty()) text += separator;
        text += value;
    };
    if (flags & prefix_time) field(qv_date_time::format_idx_a(nullptr, 12, true).str());
    if (flags & prefix_file) field(file ? file : "");
    if (flags & prefix_function) field(function ? function : "");
    if (flags & prefix_line) field(std::to_string(line));
    if (flags & prefix_thread) field(std::to_string(static_cast<int32_t>(qv_thread_id::id())));
    // A negative level drops the field, while one above 6 prints "unknown loglevel".
    if ((flags & prefix_level) && level >= 0) field(level_name_a(level));
    if (!text.empty()) text += separator;
    return gtstring<char>(std::move(text));
}

gtstring<wchar_t> qv_log::make_prefix_w(unsigned flags, wchar_t separator, const char* file, const char* function,
                                        int line, int level) {
    std::wstring text;
    auto field = [&](const std::wstring& value) {
        if (!text.empty()) text += separator;
        text += value;
    };
    if (flags & prefix_time) field(log_format::widen(qv_date_time::format_idx_a(nullptr, 12, true).c_str()));
    if (flags & prefix_file) field(log_format::widen(file));
    if (flags & prefix_line) field(std::to_wstring(line));
    if (flags & prefix_thread) field(std::to_wstring(static_cast<int32_t>(qv_thread_id::id())));
    if ((flags & prefix_level) && level >= 0) field(level_name_w(level));
    if (flags & prefix_function) field(log_format::widen(function));
    if (!text.empty()) text += separator;
    return gtstring<wchar_t>(std::move(text));
}

// ---- construction ----

qv_log::qv_log(const gtstring<char>& file_name, bool close_flag, int open_mode, unsigned prefix_flags, int level)
    : file_name_(file_name),
      level_(level),
      prefix_flags_(prefix_flags),
      close_flag_(close_flag),
      close_flag_created_(close_flag) {
    // Without a name the log stays closed, and opening fails until filename() supplies one.
    if (file_name_.empty()) return;
    std::lock_guard<std::recursive_mutex> g(lock_);
    // The file is deleted before the sink opens it. A failed open is not reported here;
    // retry_at_ms_ is still 0, so the first writer tries again at once.
    if (open_mode == 1) {
        qv_file::del(file_name_);
        init_spdlogger(true);
    } else {
        init_spdlogger(false);
    }
}

qv_log::~qv_log() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (logger_) {
        try {
            // release_spdlogger does not flush, so this has to come first. Exceptions are
            // swallowed because a destructor must not let them out.
            logger_->flush();
        } catch (...) {
        }
        release_spdlogger(logger_);
    }
    // Drops only this log's reference; pool_state() keeps its own, so other logs can go on using
    // the pool.
    pool_.reset();
}

// Replaces any current logger by a new one on file_name_. The old one is released first, so that
// this log does not hold two sinks on the same file. False means the log is closed, because the
// name is empty or spdlog threw.
bool qv_log::init_spdlogger(bool rotate_at_open) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    release_spdlogger(logger_);
    if (file_name_.empty()) return false;
    try {
        // Lines handed on unformatted (loga_later) are made by this sink, on the thread that writes the file.
        auto sink = log_later::sink_over(
            std::make_shared<spdlog::sinks::rotating_file_sink_mt>(file_name_.str(), rotation_size_, 1, rotate_at_open));
        const std::string name = "qv_" + std::to_string(s_logger_id.fetch_add(1));
        // Kept as a member because async_logger holds only a weak reference to its pool.
        // loga_later also reads it to learn whether this logger is asynchronous.
        pool_ = async_pool();
        std::shared_ptr<spdlog::logger> logger;
        if (pool_)
            logger = std::make_shared<spdlog::async_logger>(name, sink, pool_, spdlog::async_overflow_policy::block);
        else logger = std::make_shared<spdlog::logger>(name, sink);
        logger->set_pattern(line_pattern, spdlog::pattern_time_type::local);
        logger->set_level(spdlog::level::trace);  // the log filters by itself
        // Levels 0, 1 and 2 map to warn or above and are flushed at once; the others may stay in a
        // buffer for a while.
        logger->flush_on(spdlog::level::warn);
        try {
            // The log writes through logger_, not through the registry, so a failed registration
            // does not stop it.
            spdlog::register_logger(logger);
        } catch (...) {
        }
        logger_ = std::move(logger);
        return true;
    } catch (...) {
        logger_.reset();
        return false;
    }
}

bool qv_log::is_open() const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return logger_ != nullptr;
}

void qv_log::rotation_size(uint64_t bytes) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    // Zero selects the default size instead of a limit of no bytes.
    rotation_size_ = bytes ? bytes : default_rotation_size;
}

void qv_log::retry_delay_ms(int64_t ms) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    // A pause already running keeps its end, since retry_at_ms_ was computed from the earlier
    // value.
    retry_delay_ms_ = ms;
}

bool qv_log::open_for_leveled_write() { return logger_ || try_init_spdlogger(); }

// Neither reads nor changes retry_at_ms_. Once it succeeds, leveled writers pass as well, because
// they look at logger_ first.
bool qv_log::open_for_direct_write() { return logger_ || init_spdlogger(false); }

// Braces in the text stay as they are, since nothing is formatted here. Exceptions end here too,
// so a true result from the writers means the line was handed over, not that it reached the disk.
void qv_log::write_raw(int spd_level, const std::string& text) {
    try {
        // The text as it stands: formatting it through "{}" copied it once more for nothing.
        logger_->log(static_cast<spdlog::level::level_enum>(spd_level),
                     spdlog::string_view_t(text.data(), text.size()));
    } catch (...) {
    }
}

// Keeps a log that cannot be opened from trying again on every line. A failure at 100000 ms with a
// delay of 30000 sets retry_at_ms_ to 130000: a call at 129999 returns false without touching the
// file, one at 130000 tries again.
bool qv_log::try_init_spdlogger() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    const int64_t now = monotonic_ms();
    if (now < retry_at_ms_) return false;
    if (init_spdlogger(false)) {
        retry_at_ms_ = 0;
        return true;
    }
    retry_at_ms_ = now + retry_delay_ms_;
    return false;
}

// ---- writers ----
// Each variadic entry only gathers its arguments; the work is done by the va_list forms below.

#define QV_LOG_FORWARD(call) \
    va_list ap;              \
    va_start(ap, format);    \
    auto result = call;      \
    va_end(ap);              \
    return result

namespace {
std::string time_text() { return qv_date_time::format_idx_a(nullptr, 12, true).str(); }
}  // namespace

// The level is tested before formatting, so a filtered line costs no formatting. With level_ at 2,
// level 2 passes and level 3 is refused. Formatting is done before leveled_text_a takes the lock.
bool qv_log::leveled_a(int level, bool test_level, bool timed, const char* file, const char* function, int line,
                       const char* format, va_list ap) {
    if (test_level && level > level_.load()) return false;
    std::string message;
    if (!log_format::narrow(message, format, ap)) return false;
    return leveled_text_a(level, test_level, timed, file, function, line, std::move(message));
}

bool qv_log::leveled_text_a(int level, bool test_level, bool timed, const char* file, const char* function, int line,
                            std::string message) {
    // Tested here as well because loga_text arrives without passing through leveled_a.
    if (test_level && level > level_.load()) return false;
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (!open_for_leveled_write()) return false;
    // A timed line gets the time and a space in place of the prefix, and returns before the mirror
    // step.
    if (timed) {
        write_raw(test_level ? qv_to_spdlevel(level) : spdlog::level::info, time_text() + " " + message);
        return true;
    }
    write_raw(qv_to_spdlevel(level),
              make_prefix_a(prefix_flags_.load(), separator_, file, function, line, level).str() + message);
    // The mirror gets the bare message, because the target puts its own prefix before it.
    mirror_line_a(level, function, message);
    return true;
}

// Unlike the narrow form, it formats with the lock held and the log open. An empty message is
// refused if no prefix fills the line, since write_wide_line rejects empty text.
bool qv_log::leveled_w(int level, bool test_level, bool prefixed, const char* file, const char* function, int line,
                       const wchar_t* format, va_list ap) {
    if (test_level && level > level_.load()) return false;
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (!open_for_leveled_write()) return false;
    std::wstring message;
    if (!log_format::wide(message, format, ap)) return false;
    if (prefixed)
        message = make_prefix_w(prefix_flags_.load(), wseparator_, file, function, line, level).str() + message;
    return write_wide_line(test_level ? qv_to_spdlevel(level) : spdlog::level::info, message);
}

bool qv_log::loga_v(int level, const char* file, const char* function, int line, const char* format, ...) {
    QV_LOG_FORWARD(leveled_a(level, true, false, file, function, line, format, ap));
}

bool qv_log::loga_text(int level, const char* function, std::string message) {
    return leveled_text_a(level, true, false, "", function, 0, std::move(message));
}

// Defers the making of the text to the sink when it can. True means the maker was run or handed
// on, even if it yields no lines.
bool qv_log::loga_later(int level, const char* function, log_later::maker make) {
    if (level > level_.load() || !make) return false;
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (!open_for_leveled_write()) return false;
    // The same conditions as in mirror_line_a: with mirror_level_ 2 and a living target, level 2
    // is made now and level 3 is deferred. A mirror needs the finished text while the caller is
    // still here.
    if (!pool_ || (level >= 0 && level <= mirror_level_ && !mirror_.expired())) {
        std::vector<std::string> lines;
        make(lines);
        for (std::string& line : lines) leveled_text_a(level, true, false, "", function, 0, std::move(line));
        return true;
    }
    // Built now because the time and thread id must be those of the caller, not of the log thread.
    std::string prefix = std::move(make_prefix_a(prefix_flags_.load(), separator_, "", function, 0, level).str());
    // What keep returns passes through the logger as ordinary text; the sink that init_spdlogger
    // wraps with sink_over turns it into lines.
    write_raw(qv_to_spdlevel(level), log_later::keep(std::move(make), std::move(prefix)));
    return true;
}

// The 3 has no effect here: without the level test the line goes out as info, and a timed line has
// no prefix to show a level.
bool qv_log::log_directa(const char* format, ...) { QV_LOG_FORWARD(leveled_a(3, false, true, "", "", 0, format, ap)); }

bool qv_log::log_directa_ll(int level, const char* format, ...) {
    QV_LOG_FORWARD(leveled_a(level, true, true, "", "", 0, format, ap));
}

bool qv_log::logw_v(int level, const char* file, const char* function, int line, const wchar_t* format, ...) {
    QV_LOG_FORWARD(leveled_w(level, true, true, file, function, line, format, ap));
}

// Adds no time text of its own, unlike log_directa; only the time of line_pattern appears.
bool qv_log::log_directw(const wchar_t* format, ...) {
    QV_LOG_FORWARD(leveled_w(3, false, false, "", "", 0, format, ap));
}

bool qv_log::log_directw_ll(int level, const wchar_t* format, ...) {
    QV_LOG_FORWARD(leveled_w(level, true, false, "", "", 0, format, ap));
}

// The direct writers open on every call while the file is closed, without the pause of the leveled ones.

qv_log& qv_log::printfa(const char* file, const char* function, int line, const char* format, ...) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    std::string message;
    va_list ap;
    va_start(ap, format);
    // The order matters: nothing is formatted if the log cannot be opened. va_end runs in either
    // case.
    const bool ok = open_for_direct_write() && log_format::narrow(message, format, ap);
    va_end(ap);
    if (ok && !message.empty())
        write_raw(spdlog::level::info,
                  make_prefix_a(prefix_flags_.load(), separator_, file, function, line, level_.load()).str() + message);
    return *this;
}

qv_log& qv_log::printfw(const char* file, const char* function, int line, const wchar_t* format, ...) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    std::wstring message;
    va_list ap;
    va_start(ap, format);
    const bool ok = open_for_direct_write() && log_format::wide(message, format, ap);
    va_end(ap);
    if (ok && !message.empty())
        write_wide_line(
            spdlog::level::info,
            make_prefix_w(prefix_flags_.load(), wseparator_, file, function, line, level_.load()).str() + message);
    return *this;
}

// Writes the text without a prefix. An empty text still gives a line here, whereas print_final_w
// drops it.
qv_log& qv_log::print_final_a(const gtstring<char>& text) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (open_for_direct_write()) write_raw(spdlog::level::info, text.str());
    return *this;
}

qv_log& qv_log::print_gtstring_a(const gtstring<char>& text) { return print_final_a(text); }

qv_log& qv_log::print_ostream_a(std::ostringstream& stream) {
    print_final_a(gtstring<char>(stream.str()));
    // The stream is emptied even if the log could not be opened, so the caller can reuse it
    // without repeating old text; clear() resets its error flags.
    stream.str(std::string());
    stream.clear();
    return *this;
}

// The text is passed as a pointer without a length, so anything after an embedded null character
// is not written.
bool qv_log::write_wide_line(int spd_level, const std::wstring& text) {
    const std::string narrow = qv_wcs_to_narrow(text.c_str()).str();
    if (narrow.empty()) return false;
    write_raw(spd_level, narrow);
    return true;
}

qv_log& qv_log::print_final_w(const gtstring<wchar_t>& text) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (open_for_direct_write()) write_wide_line(spdlog::level::info, text.str());
    return *this;
}

qv_log& qv_log::print_gtstring_w(const gtstring<wchar_t>& text) { return print_final_w(text); }

qv_log& qv_log::print_ostream_w(std::wostringstream& stream) {
    print_final_w(gtstring<wchar_t>(stream.str()));
    stream.str(std::wstring());
    stream.clear();
    return *this;
}

// ---- mirror ----

void qv_log::mirror_to(const std::shared_ptr<qv_log>& target, const gtstring<char>& tag, int level) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    // Naming the log itself, or passing a null target, switches mirroring off.
    if (target.get() == this) {
        mirror_.reset();
        return;
    }
    // A weak reference: mirroring does not keep the target alive and stops once the target is
    // destroyed.
    mirror_ = target;
    mirror_tag_ = tag;
    mirror_level_ = level;
}

// Called with lock_ held, after the line was written here. The target applies its own level
// filter, so a line may pass here and still be refused there.
void qv_log::mirror_line_a(int level, const char* function, const std::string& message) {
    if (level < 0 || level > mirror_level_) return;
    const std::shared_ptr<qv_log> target = mirror_.lock();
    if (!target || target.get() == this) return;
    if (in_mirror) return;  // a mirrored line is never mirrored again
    // If A mirrors to B and B back to A, B's own mirror step runs inside this call, finds the flag
    // set and returns, which ends the ring.
    in_mirror = true;
    std::string tag = mirror_tag_.str();
    // Tag "net" and function "run" become "net@run", passed as the function name, so it shows only
    // if the target's prefix includes the function.
    if (function && *function) tag += std::string("@") + function;
    target->loga_text(level, tag.c_str(), message);
    in_mirror = false;
}

// ---- file management ----

gtstring<char> qv_log::filename() const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return file_name_;
}

bool qv_log::filename(const gtstring<char>& name, bool flag) {
    if (name.empty()) return false;
    std::lock_guard<std::recursive_mutex> g(lock_);
    release_spdlogger(logger_);
    file_name_ = name;
    init_spdlogger(false);
    // True means the name was accepted, not that the new file could be opened.
    return true;
}

// The name is kept, so the next writer opens the file again.
void qv_log::close_log() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (!logger_) return;
    try {
        logger_->flush();
    } catch (...) {
    }
    release_spdlogger(logger_);
}

// The log stays closed afterwards, and the next writer creates a new file.
bool qv_log::delete_log() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    release_spdlogger(logger_);
    return qv_file::del(file_name_) == 1;
}

bool qv_log::clear_log() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    release_spdlogger(logger_);
    if (!file_name_.empty()) {
        // Mode "w" cuts the file to zero length; "e" is the glibc flag that keeps the descriptor
        // from being inherited across exec.
        if (FILE* f = std::fopen(file_name_.c_str(), "we")) std::fclose(f);
    }
    // The result tells whether the log is open again, not whether the file was emptied.
    return init_spdlogger(false);
}

bool qv_log::move_file(const gtstring<char>& folder) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    release_spdlogger(logger_);
    const gtstring<char> old_name = file_name_;
    // The new path is kept whatever rename returns, so logging goes on in the new folder; the
    // result tells whether the old file was moved.
    file_name_ = qv_file::append_to_dir(folder, qv_file::file_part(old_name));
    const bool moved = qv_file::rename(old_name, file_name_);
    init_spdlogger(false);
    return moved;
}

bool qv_log::open_log(int mode) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    // Opens without regard to the retry pause, so an explicit request is tried at once.
    if (!logger_) init_spdlogger(false);
    return logger_ != nullptr;
}

void qv_log::open_in_editor() {
    // Opening a file in an editor has no meaning for a headless service.
}
