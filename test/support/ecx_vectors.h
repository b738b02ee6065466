// Helpers of the X25519, X448, Ed25519 and Ed448 tests: hex strings, the
// Wycheproof files and seeded random inputs.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace ecx_test {

using Bytes = std::vector<uint8_t>;

inline Bytes hex(const std::string &s)
{
    Bytes out(s.size() / 2);
    for (size_t i = 0; i < out.size(); i++)
        out[i] = (uint8_t)std::stoi(s.substr(2 * i, 2), nullptr, 16);
    return out;
}

inline std::string tohex(const uint8_t *p, size_t n)
{
    static const char *d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

inline std::string tohex(const Bytes &b)
{
    return tohex(b.data(), b.size());
}

inline nlohmann::json wycheproof(const char *name)
{
    std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR "/wycheproof/") + name);
    return nlohmann::json::parse(f);
}

// Deterministic pseudo-random bytes for differential tests.
class Rng {
public:
    explicit Rng(uint64_t seed) : g_(seed) {}
    Bytes bytes(size_t n)
    {
        Bytes b(n);
        for (auto &x : b)
            x = (uint8_t)g_();
        return b;
    }
    size_t below(size_t n) { return (size_t)(g_() % n); }

private:
    std::mt19937_64 g_;
};

}  // namespace ecx_test
