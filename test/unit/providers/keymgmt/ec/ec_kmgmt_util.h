// Helpers shared by the EC and ECX key management tests.
#pragma once

#include <string>

#include "../keymgmt_test_util.h"

inline constexpr int kPriv = TSRN_KEYMGMT_SELECT_PRIVATE_KEY;
inline constexpr int kPub = TSRN_KEYMGMT_SELECT_PUBLIC_KEY;

inline kmtest::Bytes unhex(const std::string &h)
{
    kmtest::Bytes b;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        b.push_back((unsigned char)std::stoi(h.substr(i, 2), nullptr, 16));
    return b;
}
