// Runs a program with extra environment settings and collects its exit code,
// standard output and standard error.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct ProgramResult {
    int code = -1;
    std::string out;
    std::string err;
};

ProgramResult run_program(const std::string &path, const std::vector<std::string> &args,
                          const std::vector<std::pair<std::string, std::string>> &env = {});

// The lines of text, without their line ends.
std::vector<std::string> lines_of(const std::string &text);
