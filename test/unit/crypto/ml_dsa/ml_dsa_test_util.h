// Helpers of the ML-DSA tests: hex, owning key handles, vector files and the
// processor paths the tests force.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cap_override.h"
#include "crypto/ml_dsa.h"
#include "tessarn/err.h"

namespace mldsa_test {

using Bytes = std::vector<unsigned char>;

// Turns vector files and hex into bytes, and bytes into ML-DSA keys and signatures. A test parses
// JSON with load, decodes its fields with unhex and maps the parameter-set name to a type number.
// It then builds a key from a seed, a private key or a public key. The handles free their key when
// they go out of scope, and failures come back as a null handle or an empty vector for the test to
// assert on.
inline Bytes unhex(const std::string &s)
{
    Bytes out(s.size() / 2);
    for (size_t i = 0; i < out.size(); i++)
        out[i] = (unsigned char)std::stoul(s.substr(2 * i, 2), nullptr, 16);
    return out;
}

struct KeyFree {
    void operator()(ML_DSA_KEY *k) const { tsrn_ml_dsa_key_free(k); }
};
using Key = std::unique_ptr<ML_DSA_KEY, KeyFree>;

constexpr int kTypes[] = {1457, 1458, 1459};

// Compares the name with each set's own parameter entry; 0, which is not in kTypes, means no set
// matched.
inline int type_of(const std::string &name)
{
    for (int t : kTypes)
        if (name == tsrn_ml_dsa_params_by_type(t)->name)
            return t;
    return 0;
}

inline Key new_key(int type) { return Key(tsrn_ml_dsa_key_new(nullptr, nullptr, type)); }

// The seed must be stored before generation, which then works from it. If either step fails, the
// handle frees the half-built key and the caller gets null.
inline Key key_from_seed(int type, const Bytes &seed)
{
    Key k = new_key(type);
    if (!k || !tsrn_ml_dsa_set_prekey(k.get(), 0, 0, seed.data(), seed.size(), nullptr, 0)
        || !tsrn_ml_dsa_generate_key(k.get()))
        return nullptr;
    return k;
}

inline Key key_from_sk(int type, const Bytes &sk)
{
    Key k = new_key(type);
    if (!k || !tsrn_ml_dsa_sk_decode(k.get(), sk.data(), sk.size()))
        return nullptr;
    return k;
}

inline Key key_from_pk(int type, const Bytes &pk)
{
    Key k = new_key(type);
    if (!k || !tsrn_ml_dsa_pk_decode(k.get(), pk.data(), pk.size()))
        return nullptr;
    return k;
}

inline Bytes pub(const ML_DSA_KEY *k)
{
    const unsigned char *p = tsrn_ml_dsa_key_get_pub(k);
    return Bytes(p, p + tsrn_ml_dsa_key_get_pub_len(k));
}

inline Bytes priv(const ML_DSA_KEY *k)
{
    const unsigned char *p = tsrn_ml_dsa_key_get_priv(k);
    return Bytes(p, p + tsrn_ml_dsa_key_get_priv_len(k));
}

// The buffer starts at the key's full signature length and is cut to the length reported. A failed
// call gives an empty vector, so a comparison with an expected signature fails too.
inline Bytes sign(const ML_DSA_KEY *k, const Bytes &msg, const Bytes &rnd, int encode = 1,
                  const Bytes &ctx = {}, int msg_is_mu = 0)
{
    Bytes sig(tsrn_ml_dsa_key_get_sig_len(k));
    size_t len = 0;
    if (!tsrn_ml_dsa_sign(k, msg_is_mu, msg.data(), msg.size(), ctx.data(), ctx.size(), rnd.data(),
                          rnd.size(), encode, sig.data(), &len, sig.size()))
        return {};
    sig.resize(len);
    return sig;
}

inline int verify(const ML_DSA_KEY *k, const Bytes &msg, const Bytes &sig, int encode = 1,
                  const Bytes &ctx = {}, int msg_is_mu = 0)
{
    return tsrn_ml_dsa_verify(k, msg_is_mu, msg.data(), msg.size(), ctx.data(), ctx.size(), encode,
                              sig.data(), sig.size());
}

inline nlohmann::json load(const std::string &rel)
{
    std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR) + "/" + rel);
    EXPECT_TRUE(f.good()) << rel;
    return nlohmann::json::parse(f);
}

// The processor paths: what this machine selects, and everything portable.
struct Path {
    const char *name;
    bool portable;
};
constexpr Path kPaths[] = {{"selected", false}, {"portable", true}};

// The effect belongs to the caller's scope object, which must outlive the calls under test. For
// "selected" nothing is cleared.
inline void force(TsrnCapScope &scope, const Path &p)
{
    if (p.portable)
        scope.clear_all();
}

} // namespace mldsa_test
