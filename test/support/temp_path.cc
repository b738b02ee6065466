/*
 * Builds a mkstemp-style template path; an empty TMPDIR counts as unset.
 */
#include "temp_path.h"

#include <gtest/gtest.h>

#include <cstdlib>

std::string temp_template(const char *stem)
{
    std::string dir;
    if (const char *env = std::getenv("TMPDIR"); env != nullptr && env[0] != '\0')
        dir = env;
    else
        dir = ::testing::TempDir();
    // Adds a slash only if missing, so "/tmp" and "/tmp/" give the same path.
    if (dir.back() != '/')
        dir += '/';
    return dir + stem + "XXXXXX";
}
