// Helpers shared by the thread tests.
#ifndef TESSARN_TEST_THREAD_TEST_UTIL_H
#define TESSARN_TEST_THREAD_TEST_UTIL_H

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace thread_test {

// The scheduler state letter of one of our threads ('R' running, 'S'
// sleeping, ...), or 0 when it cannot be read.
inline char task_state(pid_t tid)
{
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    if (!std::getline(f, line))
        return 0;
    auto pos = line.rfind(')');
    if (pos == std::string::npos || pos + 2 >= line.size())
        return 0;
    return line[pos + 2];
}

// Polls until the thread is asleep in the kernel; false if it never is
// within a generous bound (a thread that spins is never seen asleep).
inline bool wait_until_sleeping(pid_t tid)
{
    for (int i = 0; i < 5000; i++) {
        if (task_state(tid) == 'S')
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Polls a condition with a generous bound.
template <class F> bool eventually(F f)
{
    for (int i = 0; i < 10000; i++) {
        if (f())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

}  // namespace thread_test

#endif
