/*
 * Checks a recursive lock that carries a text label. Whether it is held is asked from a second
 * thread, since the owning thread's own try_lock succeeds at any depth.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "liball/std/qv_mutex.h"

namespace {

// Reads the protected label, which the class itself never hands out.
struct labelled : qv_mutex {
    using qv_mutex::qv_mutex;
    std::string label() const { return name.str(); }
};

// Whether another thread could take the lock right now.
bool free_for_other_thread(const qv_mutex& m) {
    // The probing thread releases the lock itself, as only the owner may, and get() waits for it,
    // so the probe leaves the lock as it found it.
    return std::async(std::launch::async,
                      [&] {
                          if (!m.try_lock()) return false;
                          m.unlock();
                          return true;
                      })
        .get();
}

}  // namespace

TEST(QvMutex, RecursiveOwnershipMustBeUnwoundBeforeAnotherThreadGetsIt) {
    const labelled m;  // constant objects lock too
    m.lock();
    EXPECT_TRUE(m.try_lock());
    m.lock();
    EXPECT_FALSE(free_for_other_thread(m));
    m.unlock();
    m.unlock();
    // The lock was taken three times and released twice, so one level still keeps other threads
    // out.
    EXPECT_FALSE(free_for_other_thread(m));
    m.unlock();
    EXPECT_TRUE(free_for_other_thread(m));
}

TEST(QvMutex, CopyTakesOnlyTheLabelAndAssignmentTakesNothing) {
    labelled plain;
    EXPECT_EQ(plain.label(), "qv_mutex");

    labelled source(gtstring<char>("qv_type_to_ptr"));
    // The source stays locked during the copy and the assignment, which would show if ownership
    // were carried over.
    source.lock();
    labelled copy(source);
    EXPECT_EQ(copy.label(), "qv_type_to_ptr");
    EXPECT_TRUE(free_for_other_thread(copy));  // the copy is not locked although the source is

    labelled target(gtstring<char>("target"));
    target = source;
    EXPECT_EQ(target.label(), "target");
    EXPECT_TRUE(free_for_other_thread(target));
    source.unlock();

    target.classname(gtstring<char>("renamed"));
    EXPECT_EQ(target.label(), "renamed");
}

TEST(QvMutex, SerialisesThreadsThatLockIt) {
    qv_mutex m;
    long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            std::lock_guard<qv_mutex> hold(m);
            ++counter;
        }
    };
    std::thread a(work), b(work), c(work);
    a.join();
    b.join();
    c.join();
    // Three threads add 20000 each to a plain long; without mutual exclusion some increments could
    // be lost.
    EXPECT_EQ(counter, 60000);
}
