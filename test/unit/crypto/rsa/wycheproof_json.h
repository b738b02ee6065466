// Reading a Wycheproof vector file of test/vectors/wycheproof.
#pragma once

#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace rsatest {

inline nlohmann::json load_wycheproof(const std::string &name)
{
    std::ifstream in(std::string(TESSARN_TEST_VECTORS_DIR "/wycheproof/") + name);
    EXPECT_TRUE(in.good()) << name;
    return nlohmann::json::parse(in);
}

}  // namespace rsatest
