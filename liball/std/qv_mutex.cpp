/*
 * Forwards locking to a std::recursive_mutex, so a thread that already holds the object can lock
 * it again in nested calls, and others get in only after as many unlocks.
 */
#include "liball/std/qv_mutex.h"

qv_mutex::qv_mutex() : name("qv_mutex") {}

qv_mutex::qv_mutex(const gtstring<char>& name) : name(name) {}

qv_mutex::qv_mutex(const qv_mutex& other) : name(other.name) {}

qv_mutex& qv_mutex::operator=(const qv_mutex&) { return *this; }

qv_mutex::~qv_mutex() = default;

void qv_mutex::cleanup() {}

void qv_mutex::classname(const gtstring<char>& new_name) {
    std::lock_guard<std::recursive_mutex> hold(mutex);
    name = new_name;
}

void qv_mutex::lock() const { mutex.lock(); }

bool qv_mutex::try_lock() const { return mutex.try_lock(); }

void qv_mutex::unlock() const { mutex.unlock(); }
