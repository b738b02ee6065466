// Helpers of the key-exchange tests: keys from raw values and from
// generation, one derive through the high-level calls, and the Wycheproof
// files.
#ifndef TESSARN_TEST_PROVIDERS_EXCHANGE_EXCH_TEST_UTIL_H
#define TESSARN_TEST_PROVIDERS_EXCHANGE_EXCH_TEST_UTIL_H

#include <nlohmann/json.hpp>

#include <fstream>

#include "../keymgmt/keymgmt_test_util.h"

namespace exchtest {

using kmtest::Bytes;
using kmtest::Exported;
using kmtest::LastError;
using kmtest::Params;
using kmtest::ParamsPtr;
using kmtest::take_error;

// Gives the key-exchange tests their common steps: hex to bytes and back, loading a vector file,
// and making keys, contexts and secrets through the EVP calls. fromdata and generate return owned
// keys, derive_ctx binds own key, settings and peer in that order, and derive adds the length
// query and the derivation. unhex reads two digits at a time and drops an odd last one, so "0a1"
// gives the single byte 0x0a.
inline Bytes unhex(const std::string &h)
{
    Bytes b;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        b.push_back((unsigned char)std::stoi(h.substr(i, 2), nullptr, 16));
    return b;
}

inline std::string hex(const Bytes &b)
{
    return kmtest::hex_of(b.data(), b.size());
}

inline nlohmann::json wycheproof(const char *name)
{
    std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR "/wycheproof/") + name);
    // Does not stop the test: a missing file is named here, and the parse that follows then
    // throws.
    EXPECT_TRUE(f.good()) << name;
    return nlohmann::json::parse(f);
}

struct PkeyDeleter {
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
struct CtxDeleter {
    void operator()(EVP_PKEY_CTX *p) const { EVP_PKEY_CTX_free(p); }
};
using CtxPtr = std::unique_ptr<EVP_PKEY_CTX, CtxDeleter>;

class ExchangeTest : public kmtest::KeymgmtTest {
  protected:
    PkeyPtr fromdata(const char *type, int selection, const Params &p)
    {
        ParamsPtr pp = p.build();
        CtxPtr ctx(EVP_PKEY_CTX_new_from_name(libctx, type, nullptr));
        EVP_PKEY *pkey = nullptr;
        // A refusal returns null without failing the test, so callers can treat it as an expected
        // outcome.
        if (ctx == nullptr || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
            EVP_PKEY_fromdata(ctx.get(), &pkey, selection, pp.get()) != 1)
            return nullptr;
        return PkeyPtr(pkey);
    }
    PkeyPtr generate(const char *type, const Params &p)
    {
        ParamsPtr pp = p.build();
        return PkeyPtr(keygen(type, pp.get()));
    }
    // A derive context for own and peer (validated as a peer), with params.
    CtxPtr derive_ctx(EVP_PKEY *own, EVP_PKEY *peer, const TSRN_PARAM *params = nullptr)
    {
        CtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(libctx, own, nullptr));
        // The settings go in before the peer, so they are in force when it is bound.
        if (ctx == nullptr || EVP_PKEY_derive_init_ex(ctx.get(), params) != 1)
            return nullptr;
        if (peer != nullptr && EVP_PKEY_derive_set_peer(ctx.get(), peer) != 1)
            return nullptr;
        return ctx;
    }
    // The secret, or an empty vector when any step fails; *ok reports it.
    Bytes derive(EVP_PKEY *own, EVP_PKEY *peer, const TSRN_PARAM *params = nullptr,
                 bool *ok = nullptr)
    {
        CtxPtr ctx = derive_ctx(own, peer, params);
        size_t len = 0;
        bool good = ctx != nullptr && EVP_PKEY_derive(ctx.get(), nullptr, &len) == 1;
        // Allocates what the query reported, so this helper suits exchanges with a definite size
        // and not one that answers SIZE_MAX.
        Bytes out(len);
        good = good && EVP_PKEY_derive(ctx.get(), out.data(), &len) == 1;
        // The second call may change len, so the vector is cut to what was written, or emptied on
        // failure.
        out.resize(good ? len : 0);
        if (ok != nullptr)
            *ok = good;
        return out;
    }
};

// Selections of key parts.
inline constexpr int kAll = TSRN_KEYMGMT_SELECT_ALL;
// The group goes along with the public value, which cannot be interpreted without it.
inline constexpr int kPublic = TSRN_KEYMGMT_SELECT_PUBLIC_KEY | TSRN_KEYMGMT_SELECT_DOMAIN_PARAMETERS;

}  // namespace exchtest

#endif
