#pragma once
// What the global state needs of the configuration handler: the local document (config.json) with its settings and
// the configuration database it owns.
#include <cstdint>
#include <memory>
#include <string>

class zorbex_config_database;

class globals_local_config {
public:
    virtual ~globals_local_config() = default;
    // A missing member or one of another type answers the default.
    virtual int64_t get_int(const char* path, int64_t def) = 0;
    virtual bool get_bool(const char* path, bool def) = 0;
    virtual std::string get_str(const char* path, const std::string& def) = 0;
    // Stores the value, creating missing members; writing the file is the handler's business.
    virtual void set_int(const char* path, int64_t value) = 0;
    virtual void set_bool(const char* path, bool value) = 0;
    // The configuration database; empty when there is none.
    virtual std::shared_ptr<zorbex_config_database> dbshd() = 0;
};

class globals_config {
public:
    virtual ~globals_config() = default;
    // The local document, or none when no config.json is loaded.
    virtual std::shared_ptr<globals_local_config> local() = 0;
    // A number of the compiled-in defaults document; def when it has none there.
    virtual double default_number(const char* path, double def) { return def; }
};
