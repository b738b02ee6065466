/*
 * Forks, executes a program with its standard output and error sent to two temporary files, waits
 * for it to end and then reads both files back. Because the output goes to files and not pipes,
 * the child cannot block on a full pipe while the parent sits in waitpid, so waiting first and
 * reading afterwards works for output of any normal size. A caller can pass the captured text to
 * lines_of to check it line by line.
 */
#include "run_program.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "temp_path.h"

namespace {

std::string read_all(int fd)
{
    std::string s;
    // Parent and child share one file offset, which stands at the end of the child's output until
    // it is rewound.
    lseek(fd, 0, SEEK_SET);
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof(buf))) > 0)
        s.append(buf, static_cast<size_t>(n));
    close(fd);
    return s;
}

int temp_file()
{
    std::string name = temp_template("testutil_run");
    int fd = mkstemp(name.data());
    // The name goes at once; the data lives until the last descriptor closes.
    unlink(name.c_str());
    return fd;
}

}  // namespace

ProgramResult run_program(const std::string &path, const std::vector<std::string> &args,
                          const std::vector<std::pair<std::string, std::string>> &env)
{
    ProgramResult r;
    int out = temp_file(), err = temp_file();
    if (out < 0 || err < 0)
        return r;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out, 1);
        dup2(err, 2);
        // The framework's own settings come only from the test.
        for (const char *v : {"TESSARN_TEST_RAND_ORDER", "TESSARN_TEST_RAND_SEED",
                              "HARNESS_TSRN_LEVEL", "TESSARN_TEST_MFAIL_DISABLE",
                              "TESSARN_TEST_MFAIL_SKIP_ALL", "TESSARN_TEST_MFAIL_SKIP_SLOW",
                              "TESSARN_TEST_MFAIL_POINT", "TESSARN_TEST_MFAIL_START",
                              "TESSARN_TEST_MFAIL_COUNT", "TESSARN_TEST_MFAIL_COUNT_ONLY",
                              "TESSARN_TEST_MFAIL_SLOW"})
            unsetenv(v);
        // Must follow the unsetting, so that a test can set one of those same names.
        for (const auto &[k, v] : env)
            setenv(k.c_str(), v.c_str(), 1);
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(path.c_str()));
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        // Reached only when execv fails; _exit avoids flushing stdio buffers copied from the
        // parent.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by signal 9 gives 137.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = read_all(out);
    r.err = read_all(err);
    return r;
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        v.push_back(line);
    return v;
}
