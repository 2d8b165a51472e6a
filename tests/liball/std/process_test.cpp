/*
 * These tests check the process and system helpers on Linux against sources outside the library:
 * getpid, the thread library and files under /proc. Operations that belong to a desktop are
 * expected to return fixed values. The last two tests follow the running and changed states of
 * process records, first on a single record and then on lists that either borrow or own their
 * records.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <latch>
#include <memory>
#include <string>
#include <thread>

#include "liball/std/process_info_qv.h"
#include "liball/std/process_qv.h"

TEST(Process, ThreadCountsOfOwnAndMissingProcesses) {
    const int32_t before = qv_process::nbr_threads(0);
    EXPECT_GE(before, 1);
    EXPECT_EQ(qv_process::nbr_threads(static_cast<uint32_t>(getpid())), before);
    // The first latch makes sure the extra thread is running before it is counted, and the second
    // keeps it alive until the count is done. Without them the exact difference of one would
    // depend on timing.
    std::latch started(1), done(1);
    std::thread extra([&] {
        started.count_down();
        done.wait();
    });
    started.wait();
    EXPECT_EQ(qv_process::nbr_threads(0), before + 1);
    done.count_down();
    extra.join();
    // Beyond the kernel's largest process id: no such process.
    int pid_max = 4194304;
    // If the file cannot be opened, the read leaves pid_max at the value set above. The next id up
    // is then still used for the check.
    std::ifstream("/proc/sys/kernel/pid_max") >> pid_max;
    EXPECT_EQ(qv_process::nbr_threads(static_cast<uint32_t>(pid_max) + 1), -1);
}

TEST(Process, DesktopOperationsGiveTheirFixedResults) {
    // An empty name stands for the calling process, while a name that is looked up gives 0.
    EXPECT_EQ(qv_process::process_id(""), static_cast<int32_t>(getpid()));
    EXPECT_EQ(qv_process::process_id("terminal64.exe"), 0);
    EXPECT_EQ(qv_process::create_process("/bin/true", "", 0, true), -1);
    EXPECT_EQ(qv_process::open_file_in_notepad("/etc/hostname", 0), -1);
    EXPECT_EQ(qv_process::open_explorer("/tmp"), -1);
    EXPECT_EQ(qv_process::open_url("http://127.0.0.1/"), -1);
    EXPECT_EQ(qv_process::shell_execute("open", "/tmp"), -1);
    EXPECT_EQ(qv_create_process("/bin/true", "", 0), -1);
    EXPECT_EQ(qv_create_process_in_current_dir("/bin/true", 0), -1);
    EXPECT_EQ(qv_open_file_in_notepad("/etc/hostname", 0), -1);
    EXPECT_FALSE(qv_process::process_running("init"));
    EXPECT_EQ(qv_process::process_count("init"), 0);
    const auto info = qv_process::process_info("init");
    EXPECT_EQ(info.pid, 0);
    EXPECT_TRUE(info.name.empty() && info.path.empty());
    // The list starts with two null pointers and the result is 2, so the call neither clears the
    // list nor adds to it.
    std::vector<std::shared_ptr<qv_process::short_info>> list(2);
    EXPECT_EQ(qv_process::process_list(list, ""), 2u);
}

TEST(Process, SystemFigures) {
    EXPECT_EQ(qv_system::logical_cores(), static_cast<int32_t>(std::thread::hardware_concurrency()));
    // The values start at -1, so the checks below also show that all three were written.
    int32_t major = -1, minor = -1, build = -1;
    const std::wstring text = qv_system::get_winver_info_str(&major, &minor, &build).str();
    EXPECT_EQ(text.rfind(L"Linux ", 0), 0u);
    EXPECT_GE(major, 2);
    EXPECT_GE(minor, 0);
    EXPECT_EQ(build, 0);
    // Each output pointer may be null, and the text stays the same.
    EXPECT_EQ(qv_system::get_winver_info_str(nullptr, nullptr, nullptr).str(), text);
}

TEST(Process, MemoryFiguresComeFromMemAvailable) {
    long long total = 0, avail = 0;
    std::ifstream in("/proc/meminfo");
    std::string line;
    while (std::getline(in, line)) {
        // A line that does not match leaves the variable alone, so both patterns can be tried on
        // every line.
        std::sscanf(line.c_str(), "MemTotal: %lld kB", &total);
        std::sscanf(line.c_str(), "MemAvailable: %lld kB", &avail);
    }
    ASSERT_GT(total, 0);
    // With 16000 kB in total and 12000 available, the expected share in use is 25 percent.
    const double expected = static_cast<double>(total - avail) / static_cast<double>(total) * 100.0;
    const double pct = qv_used_mem_pct();
    EXPECT_GT(pct, 0.0);
    EXPECT_LT(pct, 100.0);
    EXPECT_NEAR(pct, expected, 5.0);  // memory moves a little between the two readings

    long long t = -1, a = -1, u = -1;
    const std::string report = qv_mem_report_str().str();
    ASSERT_EQ(std::sscanf(report.c_str(), "mem-report: total phys=%lld avail-phys=%lld used phys=%lld", &t, &a, &u), 3)
        << report;
    // The total is compared exactly, so the report has to use kB like the file. Available memory
    // changes between readings and gets a margin of 5 percent of the total.
    EXPECT_EQ(t, total);
    EXPECT_EQ(u, t - a);
    EXPECT_NEAR(static_cast<double>(a), static_cast<double>(avail), total * 0.05);
}

TEST(ProcessInfo, RecordDumpAndChangeChecks) {
    qv_process_info rec("C:\\MT5", "terminal64.exe");
    rec.add_name("TERMIN~1.exe");
    // The constructor already listed the program's own name, so the added one is the second.
    EXPECT_EQ(rec.names.size(), 2u);
    rec.set_running(1);
    EXPECT_EQ(rec.dump().str(), "C:\\MT5\\terminal64.exe running=yes changed=yes 64bit=no");
    // Asking for the change also clears it: the second call returns false and the dump then says
    // changed=no.
    EXPECT_TRUE(rec.running_changed());
    EXPECT_FALSE(rec.running_changed());
    EXPECT_EQ(rec.dump().str(), "C:\\MT5\\terminal64.exe running=yes changed=no 64bit=no");
    rec.set_path("/opt/mt5");
    EXPECT_EQ(rec.path.str(), "/opt/mt5");
    rec.reset_checked();
    EXPECT_EQ(rec.running, 0);
    rec.reset();
    EXPECT_TRUE(rec.names.empty());
    EXPECT_EQ(rec.dump().str(), "");
    qv_process_info unnamed("/x", "");
    // An empty program name is not added to the list of names.
    EXPECT_TRUE(unnamed.names.empty());
}

TEST(ProcessInfo, ListPassesAndDump) {
    // The registry's records are members of other objects: the list must forget them, not delete them.
    qv_process_info a("/a", "one.exe"), b("/b", "two.exe"), nameless("/c", "");
    {
        qv_process_info_vector list(true);
        EXPECT_EQ(list.dump("|").str(), "");
        list.push_back(&a);
        list.push_back(&b);
        EXPECT_EQ(list.dump(" | ").str(),
                  "/a\\one.exe running=no changed=no 64bit=no | /b\\two.exe running=no changed=no 64bit=no");
        a.set_running(1);
        b.set_running(1);
        EXPECT_EQ(list.changed_count(), 2);
        EXPECT_EQ(list.changed_count(), 0);
        // Each pass returns how many records changed state. Both go from 1 to 0 on the first pass,
        // giving 2, and stay at 0 on the second.
        EXPECT_EQ(list.check_process_running(), 2);  // both fall back to not checked
        EXPECT_EQ(list.check_process_running(), 0);
        EXPECT_EQ(a.running, 0);
        EXPECT_EQ(list.running_processes(), 0);
        EXPECT_FALSE(list.all_checked());
        list.push_back(&nameless);
        EXPECT_EQ(list.dump("|").str().find("||"), std::string::npos);
    }
    EXPECT_EQ(a.dump().str(), "/a\\one.exe running=no changed=no 64bit=no");  // still alive
    // A list that owns its records deletes them (the leak checker sees any that stay).
    qv_process_info_vector owning(false);
    owning.push_back(new qv_process_info("/d", "d.exe"));
    owning.push_back(new qv_process_info("/e", "e.exe"));
    // An empty list counts as checked, while the list above, with records at 0, did not.
    EXPECT_TRUE(qv_process_info_vector(false).all_checked());
}
