// Shared helpers of the SLH-DSA tests: owning handles for keys and hash
// contexts, hex and JSON loading, and one-call signing and verification.
#ifndef TESSARN_TEST_SLH_DSA_TEST_UTIL_H
#define TESSARN_TEST_SLH_DSA_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "../../../../crypto/slh_dsa/slh_dsa_local.h"
#include "crypto/slh_dsa.h"
#include "tessarn/err.h"

namespace slhdsa_test {

using Bytes = std::vector<uint8_t>;

// Takes two characters per byte, so "0aff" gives {0x0a, 0xff}; an empty string gives an empty
// vector. The size is halved rounding down, which leaves an odd last digit out.
inline Bytes hex(const std::string &s)
{
    Bytes out(s.size() / 2);
    for (size_t i = 0; i < out.size(); i++)
        out[i] = static_cast<uint8_t>(std::stoul(s.substr(2 * i, 2), nullptr, 16));
    return out;
}

struct KeyFree {
    void operator()(SLH_DSA_KEY *k) const { tsrn_slh_dsa_key_free(k); }
};
using Key = std::unique_ptr<SLH_DSA_KEY, KeyFree>;

struct CtxFree {
    void operator()(SLH_DSA_HASH_CTX *c) const { tsrn_slh_dsa_hash_ctx_free(c); }
};
using Ctx = std::unique_ptr<SLH_DSA_HASH_CTX, CtxFree>;

// The key holds no key material yet; gen_key and key_from fill it in. A null result is recorded as
// a test failure but still returned, so the caller runs on.
inline Key new_key(const std::string &name)
{
    Key k(tsrn_slh_dsa_key_new(nullptr, nullptr, name.c_str()));
    EXPECT_NE(k, nullptr) << name;
    return k;
}

// Signing and verification take this context and no separate key, so it is what ties them to the
// key.
inline Ctx new_ctx(const SLH_DSA_KEY *key)
{
    Ctx c(tsrn_slh_dsa_hash_ctx_new(key));
    EXPECT_NE(c, nullptr);
    return c;
}

// A key generated from a fixed 3n-byte entropy pattern.
inline Key gen_key(const std::string &name, uint8_t seed = 1)
{
    Key k = new_key(name);
    const size_t n = tsrn_slh_dsa_key_get_n(k.get());
    Bytes ent(3 * n);
    // The sum wraps modulo 256: with seed 1 the bytes run 1, 8, 15, and byte 37 is 260 - 256 = 4.
    // The same set and seed give the same entropy on each run.
    for (size_t i = 0; i < ent.size(); i++)
        ent[i] = static_cast<uint8_t>(seed + 7 * i);
    Ctx c = new_ctx(k.get());
    EXPECT_EQ(tsrn_slh_dsa_generate_key(c.get(), k.get(), nullptr, ent.data(), ent.size()), 1);
    return k;
}

inline Key key_from(const std::string &name, const Bytes &raw, bool priv)
{
    Key k = new_key(name);
    if (priv)
        EXPECT_EQ(tsrn_slh_dsa_set_priv(k.get(), raw.data(), raw.size()), 1);
    else
        EXPECT_EQ(tsrn_slh_dsa_set_pub(k.get(), raw.data(), raw.size()), 1);
    return k;
}

// A null add_rand asks for the deterministic signature. With encode 0 the message is signed as
// given and ctx has no effect.
inline Bytes sign(const SLH_DSA_KEY *key, const Bytes &msg, const Bytes &ctx = {},
                  const uint8_t *add_rand = nullptr, int encode = 1)
{
    Ctx c = new_ctx(key);
    Bytes sig(tsrn_slh_dsa_key_get_sig_len(key));
    size_t len = 0;
    EXPECT_EQ(tsrn_slh_dsa_sign(c.get(), msg.data(), msg.size(), ctx.data(), ctx.size(), add_rand,
                                encode, sig.data(), &len, sig.size()),
              1);
    EXPECT_EQ(len, sig.size());
    return sig;
}

// Returns the raw result without an expectation, so a test can ask for 0 and then inspect the
// error queue.
inline int verify(const SLH_DSA_KEY *key, const Bytes &msg, const Bytes &sig,
                  const Bytes &ctx = {}, int encode = 1)
{
    Ctx c = new_ctx(key);
    return tsrn_slh_dsa_verify(c.get(), msg.data(), msg.size(), ctx.data(), ctx.size(), encode,
                               sig.data(), sig.size());
}

inline nlohmann::json load_json(const std::string &rel)
{
    // The path is relative to the vectors directory fixed at build time. If the file is missing,
    // the failed expectation names it before the parser throws on the unreadable stream.
    std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR) + "/" + rel);
    EXPECT_TRUE(f.good()) << rel;
    return nlohmann::json::parse(f);
}

// Expected results of a prompt/expectedResults pair, by (tgId, tcId).
inline std::map<std::pair<int, int>, nlohmann::json> load_results(const std::string &rel)
{
    std::map<std::pair<int, int>, nlohmann::json> out;
    const auto doc = load_json(rel);
    for (const auto &g : doc["testGroups"])
        for (const auto &t : g["tests"])
            out[{g["tgId"].get<int>(), t["tcId"].get<int>()}] = t;
    return out;
}

// The queue holds exactly one error, of this library and reason; it is
// emptied.
inline bool one_error(int lib, int reason)
{
    // ERR_get_error removes the oldest entry, so an empty queue afterwards proves it was the only
    // one.
    unsigned long e = ERR_get_error();
    const bool ok = e != 0 && ERR_GET_LIB(e) == lib && ERR_GET_REASON(e) == reason
                    && ERR_peek_error() == 0;
    ERR_clear_error();
    return ok;
}

// No error is on the queue.
inline bool no_error()
{
    const bool ok = ERR_peek_error() == 0;
    // Emptied on failure too, so leftovers cannot upset the next check.
    ERR_clear_error();
    return ok;
}

inline const std::vector<std::string> &all_sets()
{
    static const std::vector<std::string> sets = [] {
        std::vector<std::string> v;
        // The table ends at an entry whose name is null. The list is built on the first call and
        // shared afterwards.
        for (const SLH_DSA_PARAMS *p = tsrn_slh_dsa_params_table; p->name != nullptr; p++)
            v.push_back(p->name);
        return v;
    }();
    return sets;
}

inline bool is_small_set(const std::string &name)
{
    return name.back() == 's';
}

} // namespace slhdsa_test

#endif
