// The RFC 9180 Appendix A setups (test/vectors/hpke/), parsed.
#ifndef TESSARN_TEST_SUPPORT_HPKE_VECTORS_H
#define TESSARN_TEST_SUPPORT_HPKE_VECTORS_H

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <string>

namespace tsrn_test {

// The array of setups; a missing or empty file fails the calling test.
inline nlohmann::json rfc9180_setups()
{
    std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR "/hpke/rfc9180-appendix-a.json"));
    EXPECT_TRUE(f.good());
    nlohmann::json setups = f.good() ? nlohmann::json::parse(f) : nlohmann::json::array();
    EXPECT_FALSE(setups.empty());
    return setups;
}

}  // namespace tsrn_test

#endif
