// Test data shared by the revocation tests.
#pragma once

#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The PKITS certificates and CRLs.
inline constexpr char kCertDir[] = TESSARN_TEST_VECTORS_DIR "/pkits/certs";
inline constexpr char kCrlDir[] = TESSARN_TEST_VECTORS_DIR "/pkits/crls";

// 2020-01-01 00:00:00 UTC: inside the validity of every PKITS certificate
// and CRL but the ones whose tests are about dates.
inline constexpr time_t kCheckTime = 1577836800;

inline std::vector<unsigned char> read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}
