// Helpers of the classical signature tests: keys from parameter arrays,
// digest-sign and digest-verify through the high-level calls, the provider
// entries of a fetched signature for the message paths the high-level calls
// do not reach, hex, and Wycheproof and CAVP readers.
#ifndef TESSARN_TEST_PROVIDERS_SIGNATURE_CLASSIC_SIG_TEST_UTIL_H
#define TESSARN_TEST_PROVIDERS_SIGNATURE_CLASSIC_SIG_TEST_UTIL_H

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "../keymgmt/keymgmt_test_util.h"
#include "crypto/evp_pkey.h"
#include "internal/provider.h"
#include "tessarn/evp.h"
#include "tessarn/evp_pkey.h"

namespace sigtest {

using kmtest::Bytes;
using kmtest::LastError;
using kmtest::Params;
using kmtest::ParamsPtr;
using kmtest::take_error;

// Supports signature tests at three levels. SigTest imports keys with fromdata() and then signs or
// verifies either through a digest context, or through a key context from sig_init() handed to
// pkey_sign(). ProvSig goes below both and holds a provider-level context whose entries a test
// calls itself. The signing helpers return empty bytes on failure instead of failing the test, so
// a test of a refused operation can use them too. The free functions read vector files and convert
// their strings and digest names.
inline Bytes unhex(const std::string &h)
{
    Bytes out;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return out;
}

inline std::string hex(const Bytes &b)
{
    return kmtest::hex_of(b.data(), b.size());
}

// Copies the characters as they are, without a terminator: "abc" gives three bytes.
inline Bytes bytes(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

// Uses one draw per byte and keeps its low eight bits. The generator is taken by reference and
// moves on by n draws, so a fixed seed and a fixed order of calls reproduce the data.
inline Bytes random_bytes(std::mt19937 &rng, size_t n)
{
    Bytes b(n);
    for (auto &c : b)
        c = static_cast<unsigned char>(rng());
    return b;
}

inline nlohmann::json load_json(const std::string &rel)
{
    std::ifstream in(std::string(TESSARN_TEST_VECTORS_DIR "/") + rel);
    // Records the path when the file cannot be opened. The parse below then throws on the
    // unreadable stream, so no empty document is returned.
    EXPECT_TRUE(in.good()) << rel;
    return nlohmann::json::parse(in);
}

// Wycheproof digest names as the digest fetch knows them.
inline std::string md_name(const std::string &w)
{
    static const std::map<std::string, std::string> m = {
        {"SHA-1", "SHA1"},         {"SHA-224", "SHA2-224"},     {"SHA-256", "SHA2-256"},
        {"SHA-384", "SHA2-384"},   {"SHA-512", "SHA2-512"},     {"SHA3-224", "SHA3-224"},
        {"SHA3-256", "SHA3-256"},  {"SHA3-384", "SHA3-384"},    {"SHA3-512", "SHA3-512"},
        {"SHA-512/224", "SHA2-512/224"}, {"SHA-512/256", "SHA2-512/256"},
        {"SHAKE128", "SHAKE128"},  {"SHAKE256", "SHAKE256"},
    };
    auto it = m.find(w);
    // A name not in the table is passed through unchanged, leaving it to the digest fetch to
    // accept or refuse it.
    return it == m.end() ? w : it->second;
}

struct PkeyDeleter {
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
struct MdCtxDeleter {
    void operator()(EVP_MD_CTX *p) const { EVP_MD_CTX_free(p); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxDeleter>;
struct PkeyCtxDeleter {
    void operator()(EVP_PKEY_CTX *p) const { EVP_PKEY_CTX_free(p); }
};
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter>;
struct SigDeleter {
    void operator()(EVP_SIGNATURE *p) const { EVP_SIGNATURE_free(p); }
};
using Signature = std::unique_ptr<EVP_SIGNATURE, SigDeleter>;

// A test with the default provider in a library context of its own.
class SigTest : public DefaultProviderTest {
  protected:
    void TearDown() override
    {
        ERR_clear_error();
        DefaultProviderTest::TearDown();
    }

    // Builds a key from parameters; selection states which parts of the key they supply. The
    // caller owns the result, and pkey starts null, so a call that sets nothing yields an empty
    // Pkey.
    Pkey fromdata(const char *type, const Params &p, int selection)
    {
        PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(libctx, type, nullptr));
        EVP_PKEY *pkey = nullptr;
        const ParamsPtr arr = p.build();
        EXPECT_EQ(EVP_PKEY_fromdata_init(ctx.get()), 1);
        EXPECT_EQ(EVP_PKEY_fromdata(ctx.get(), &pkey, selection, arr.get()), 1) << type;
        return Pkey(pkey);
    }

    // Digest-sign of msg in one call; empty on failure.
    Bytes digest_sign(EVP_PKEY *pkey, const char *md, const Bytes &msg,
                      const TSRN_PARAM *params = nullptr)
    {
        MdCtx ctx(EVP_MD_CTX_new());
        // The call with a null output only asks for the size. The second call receives that size
        // in len and replaces it with the length written.
        size_t len = 0;
        if (EVP_DigestSignInit_ex(ctx.get(), nullptr, md, libctx, nullptr, pkey, params) != 1
            || EVP_DigestSign(ctx.get(), nullptr, &len, msg.data(), msg.size()) != 1)
            return {};
        Bytes sig(len);
        if (EVP_DigestSign(ctx.get(), sig.data(), &len, msg.data(), msg.size()) != 1)
            return {};
        // Some signatures, such as DER-encoded ECDSA ones, can be shorter than the size first
        // reported. The unused tail must go, or verification would see extra bytes.
        sig.resize(len);
        return sig;
    }

    int digest_verify(EVP_PKEY *pkey, const char *md, const Bytes &msg, const Bytes &sig,
                      const TSRN_PARAM *params = nullptr)
    {
        MdCtx ctx(EVP_MD_CTX_new());
        // -100 marks a failed initialisation, so a test can tell a refused key, digest or
        // parameter from a signature that was checked and did not match.
        if (EVP_DigestVerifyInit_ex(ctx.get(), nullptr, md, libctx, nullptr, pkey, params) != 1)
            return -100;
        return EVP_DigestVerify(ctx.get(), sig.data(), sig.size(), msg.data(), msg.size());
    }

    // A key-operation context initialised for signing or verifying with
    // the named signature row.
    PkeyCtx sig_init(EVP_PKEY *pkey, const char *alg, bool sign,
                     const TSRN_PARAM *params = nullptr)
    {
        PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(libctx, pkey, nullptr));
        Signature s(EVP_SIGNATURE_fetch(libctx, alg, nullptr));
        EXPECT_NE(s, nullptr) << alg;
        // Passes the fetched signature explicitly, so alg decides the operation instead of a
        // default for the key type. A refused init gives null without recording a failure, which
        // lets tests check for rejected parameters; an unknown alg is recorded above.
        int r = sign ? EVP_PKEY_sign_init_ex2(ctx.get(), s.get(), params)
                     : EVP_PKEY_verify_init_ex2(ctx.get(), s.get(), params);
        if (r != 1)
            return nullptr;
        return ctx;
    }

    // ctx must have been initialised for signing, as by sig_init() with sign set to true. It signs
    // in the same two steps as digest_sign(), asking for the size first and trimming to the length
    // written.
    Bytes pkey_sign(EVP_PKEY_CTX *ctx, const Bytes &tbs)
    {
        size_t len = 0;
        if (EVP_PKEY_sign(ctx, nullptr, &len, tbs.data(), tbs.size()) != 1)
            return {};
        Bytes sig(len);
        if (EVP_PKEY_sign(ctx, sig.data(), &len, tbs.data(), tbs.size()) != 1)
            return {};
        sig.resize(len);
        return sig;
    }

    Bytes md(const char *name, const Bytes &msg)
    {
        // 64 bytes hold the longest fixed-length digests, SHA2-512 and SHA3-512. The digest call
        // is not told the buffer size, so a longer output would need a larger buffer here.
        Bytes out(64);
        size_t n = 0;
        EXPECT_EQ(EVP_Q_digest(libctx, name, nullptr, msg.data(), msg.size(), out.data(), &n), 1);
        out.resize(n);
        return out;
    }
};

// The provider side of a fetched signature row, for calling its entries
// directly (message signing and verification, parameters, duplication).
class ProvSig {
  public:
    // A failed fetch is recorded and leaves both pointers null, so check ctx() before calling an
    // entry with it. The null second argument to newctx gives no property query.
    ProvSig(TSRN_LIB_CTX *libctx, const char *alg) : s_(EVP_SIGNATURE_fetch(libctx, alg, nullptr))
    {
        EXPECT_NE(s_, nullptr) << alg;
        if (s_ != nullptr)
            ctx_ = s_->newctx(tsrn_provider_get0_provctx(s_->prov), nullptr);
    }
    ~ProvSig()
    {
        // The context is freed through an entry of s_, so this has to come before the signature
        // itself is released.
        if (ctx_ != nullptr)
            s_->freectx(ctx_);
        EVP_SIGNATURE_free(s_);
    }
    // The object owns both pointers, and a copy would free them a second time.
    ProvSig(const ProvSig &) = delete;
    ProvSig &operator=(const ProvSig &) = delete;
    // Both accessors lend their pointer. The caller must not free it or keep it beyond this
    // object's lifetime.
    EVP_SIGNATURE *sig() const { return s_; }
    void *ctx() const { return ctx_; }
    // The key object the provider holds for pkey.
    static void *keydata(EVP_PKEY *pkey) { return pkey->keydata; }

  private:
    EVP_SIGNATURE *s_ = nullptr;
    void *ctx_ = nullptr;
};

using SignFinalFn = int(void *, unsigned char *, size_t *, size_t);
using UpdateFn = int(void *, const unsigned char *, size_t);
using VerifyFinalFn = int(void *);

// "algorithm-id" of a signature context as bytes; empty when it fails.
inline Bytes algorithm_id(EVP_PKEY_CTX *ctx)
{
    // The buffer's size is the limit: an identifier that does not fit makes the query fail and the
    // result empty.
    unsigned char buf[256];
    TSRN_PARAM p[] = {TSRN_PARAM_construct_octet_string("algorithm-id", buf, sizeof(buf)),
                      TSRN_PARAM_construct_end()};
    if (EVP_PKEY_CTX_get_params(ctx, p) != 1)
        return {};
    // return_size holds the length the provider wrote, so the unused rest of the buffer is left
    // out.
    return Bytes(buf, buf + p[0].return_size);
}

}  // namespace sigtest

#endif
