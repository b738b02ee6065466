// Helpers shared by the OCSP tests.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The bytes of a file of test/vectors/ocsp/ (empty when it is missing).
inline std::vector<unsigned char> read_file(const std::string &rel)
{
    std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR "/ocsp/") + rel, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
