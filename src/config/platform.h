#pragma once
// Calls into the operating system beyond files and sockets. Every service is a free function without state,
// reports failure by its result and never throws.
#include <cstdint>
#include <ctime>
#include <string>

namespace platform {

// Clocks and calendar.
uint64_t tick_ms64();
uint32_t tick_ms32();
uint64_t monotonic_us();
bool local_tm(time_t seconds, std::tm& out);
bool utc_tm(time_t seconds, std::tm& out);
int utc_offset_minutes_now();
void local_now(std::tm& out, int& milliseconds);

// Identity and environment.
std::string machine_id();
std::string user_name();
std::string computer_name();
std::string env_var(const char* name);
std::string os_ui_locale();
std::string os_language_iso639();
int os_language_id();
uint32_t window_colour(bool dark);

// Secrets and private files.
bool protect_secret(const std::string& plain, std::string& stored, unsigned long& flags);
bool unprotect_secret(const std::string& stored, std::string& plain, unsigned long& flags);
bool write_private_file(const std::string& path, const std::string& content);
// Makes a store's file readable by its owner alone before a database is opened on it: a missing file is created
// empty and 0600, an existing one (and its -wal and -shm companions) loses every group and other right. A symbolic
// link is not followed. False when the file cannot be made or its rights cannot be set.
bool make_private_file(const std::string& path);
// Makes an existing file that holds a secret readable by its owner alone, whoever wrote it (a restored backup, a
// file taken over from an older layout): it loses every group and other right. A missing file stays missing; a
// symbolic link is not followed. False when it exists and its rights cannot be set.
bool keep_private_file(const std::string& path);

// Console, desktop and processes.
void set_console_title(const std::string& title);
bool console_interactive();
bool has_desktop(std::string& reason);
bool pick_folder(const std::string& start, const std::string& title, std::string& chosen, std::string& error);
bool shell_open(const char* target);
bool open_url_detached(const char* url);
bool play_sound(const char* file, bool, bool);
void stop_sound();
int start_process(const char* program, const char* arguments, unsigned long);
bool acquire_instance_lock(const std::string& folder);
bool restart_self();
void fatal_message(const char* title, const char* text);

}  // namespace platform
