// Helpers of the X25519, X448, Ed25519 and Ed448 tests: hex strings, the
// Wycheproof files and seeded random inputs.
#pragma once

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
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

// Runs a Wycheproof EdDSA file: every "valid" signature verifies, every
// "invalid" one does not ("acceptable" may go either way). verify gets the
// public key, message and signature of each case; returns the case count.
inline int eddsa_wycheproof(const char *name,
                            const std::function<int(const Bytes &, const Bytes &, const Bytes &)> &verify)
{
    const auto doc = wycheproof(name);
    int n = 0;
    for (const auto &g : doc["testGroups"]) {
        const Bytes pub = hex(g["publicKey"]["pk"]);
        for (const auto &t : g["tests"]) {
            const std::string result = t["result"];
            const int ok = verify(pub, hex(t["msg"]), hex(t["sig"]));
            if (result != "acceptable") {
                EXPECT_EQ(ok, result == "valid") << "tcId " << t["tcId"] << " " << t["comment"];
            }
            n++;
        }
    }
    return n;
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
