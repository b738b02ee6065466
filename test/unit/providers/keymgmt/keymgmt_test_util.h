// Helpers of the key-manager tests: a library context with the default
// provider, parameter arrays built from readable values, exported arrays
// captured as text, and the error queue's newest reason and data.
#ifndef TESSARN_TEST_PROVIDERS_KEYMGMT_TEST_UTIL_H
#define TESSARN_TEST_PROVIDERS_KEYMGMT_TEST_UTIL_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../default_provider_fixture.h"
#include "crypto/evp_pkey.h"
#include "tessarn/bn.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/param_build.h"
#include "tessarn/params.h"
#include "tessarn/params_util.h"
#include "tessarn/proverr.h"

namespace kmtest {

using Bytes = std::vector<unsigned char>;

// Arrays made by the parameter builder must go back through TSRN_PARAM_free, not delete.
// unique_ptr does not call the deleter for a null pointer.
struct ParamsDeleter {
    void operator()(TSRN_PARAM *p) const { TSRN_PARAM_free(p); }
};
using ParamsPtr = std::unique_ptr<TSRN_PARAM, ParamsDeleter>;

// Builds parameter arrays; big numbers are given in hexadecimal. Keys may
// repeat (every entry is kept in order), and every build makes a fresh
// array from the object's own copies of the values.
class Params {
  public:
    Params() = default;
    // The big numbers are the only values held by raw pointer, so they are released here, once for
    // each entry.
    ~Params()
    {
        for (Entry &e : entries_)
            BN_release(e.bn);
    }
    // A copy would share the BIGNUM pointers and both destructors would release them. Deleting the
    // copy operations leaves no move either, so a Params is handed around by reference.
    Params(const Params &) = delete;
    Params &operator=(const Params &) = delete;
    Params &bn(const char *key, const std::string &hex)
    {
        Entry e{key, kBn, "", 0, 0, nullptr};
        EXPECT_GT(BN_hex2bn(&e.bn, hex.c_str()), 0) << key;
        entries_.push_back(e);
        return *this;
    }
    Params &i(const char *key, int v) { return add({key, kInt, "", v, 0, nullptr}); }
    Params &u(const char *key, unsigned v) { return add({key, kUint, "", 0, v, nullptr}); }
    Params &str(const char *key, const std::string &v)
    {
        return add({key, kStr, v, 0, 0, nullptr});
    }
    // The bytes are kept in a std::string with an explicit length, so zero bytes inside the value
    // survive.
    Params &oct(const char *key, const Bytes &v)
    {
        return add({key, kOct, std::string(v.begin(), v.end()), 0, 0, nullptr});
    }
    // Can be called repeatedly, since it only reads the entries. A failed push is recorded as a
    // test failure, but the loop carries on with the remaining entries.
    ParamsPtr build() const
    {
        TSRN_PARAM_BLD *bld = TSRN_PARAM_BLD_new();
        for (const Entry &e : entries_) {
            switch (e.kind) {
            case kBn:
                EXPECT_TRUE(TSRN_PARAM_BLD_push_BN(bld, e.key, e.bn));
                break;
            case kInt:
                EXPECT_TRUE(TSRN_PARAM_BLD_push_int(bld, e.key, e.i));
                break;
            case kUint:
                EXPECT_TRUE(TSRN_PARAM_BLD_push_uint(bld, e.key, e.u));
                break;
            case kStr:
                EXPECT_TRUE(TSRN_PARAM_BLD_push_utf8_string(bld, e.key, e.s.data(), e.s.size()));
                break;
            case kOct:
                EXPECT_TRUE(TSRN_PARAM_BLD_push_octet_string(bld, e.key, e.s.data(), e.s.size()));
                break;
            }
        }
        // The array has to be made before the builder is freed, because the builder holds the
        // pushed values until then.
        ParamsPtr out(TSRN_PARAM_BLD_to_param(bld));
        TSRN_PARAM_BLD_free(bld);
        return out;
    }

  private:
    enum Kind { kBn, kInt, kUint, kStr, kOct };
    // kind decides which one of s, i, u and bn counts; the others keep their defaults. Copying an
    // Entry copies only the bn pointer, and the enclosing Params remains its owner. key is not
    // copied either, so it should be a literal or something else that outlives the object.
    struct Entry {
        const char *key;
        Kind kind;
        std::string s;
        int i = 0;
        unsigned u = 0;
        BIGNUM *bn = nullptr;
    };
    Params &add(const Entry &e)
    {
        entries_.push_back(e);
        return *this;
    }
    std::vector<Entry> entries_;
};

// An exported array as key -> text: integers in decimal, big numbers in
// upper-case hexadecimal, strings as they are, octet strings in hex.
using Exported = std::map<std::string, std::string>;

// Writes two digits for each byte, high half first: 0x4F gives 4 from the shift and 15 from the
// mask, hence "4F". unhex() turns the text back into bytes.
inline std::string hex_of(const unsigned char *p, size_t n)
{
    static const char *d = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

// The text is copied into a std::string first, because the library's buffer is released before
// returning.
inline std::string bn_hex(const BIGNUM *b)
{
    char *t = BN_to_hex_text(b);
    std::string s = t == nullptr ? "" : t;
    TSRN_free(t);
    return s;
}

// Walks the array up to the entry with a null key; a null array gives an empty map.
inline Exported capture(const TSRN_PARAM *params)
{
    Exported out;
    for (const TSRN_PARAM *p = params; p != nullptr && p->key != nullptr; p++) {
        std::string v;
        switch (p->data_type) {
        case TSRN_PARAM_INTEGER: {
            int64_t x = 0;
            EXPECT_TRUE(TSRN_PARAM_get_int64(p, &x)) << p->key;
            v = std::to_string(x);
            break;
        }
        // Unsigned values of any width go through a BIGNUM, so even a small unsigned number is
        // captured in hexadecimal, unlike the signed case above.
        case TSRN_PARAM_UNSIGNED_INTEGER: {
            BIGNUM *b = nullptr;
            EXPECT_TRUE(TSRN_PARAM_get_BN(p, &b)) << p->key;
            v = bn_hex(b);
            BN_release(b);
            break;
        }
        case TSRN_PARAM_UTF8_STRING:
            // The length comes from data_bytes, so the text needs no terminator.
            v.assign(static_cast<const char *>(p->data), p->data_bytes);
            break;
        default:
            v = hex_of(static_cast<const unsigned char *>(p->data), p->data_bytes);
        }
        // Checked before the assignment, because the map would silently replace the earlier value.
        EXPECT_EQ(out.count(p->key), 0u) << "exported twice: " << p->key;
        out[p->key] = v;
    }
    return out;
}

// calls lets a test check how often the callback ran, and setting answer to 0 makes the callback
// report failure to the exporter. values holds the latest call only.
struct ExportCapture {
    Exported values;
    int calls = 0;
    int answer = 1;
};

inline int capture_cb(const TSRN_PARAM params[], void *arg)
{
    auto *c = static_cast<ExportCapture *>(arg);
    c->calls++;
    c->values = capture(params);
    return c->answer;
}

// The map already iterates in key order. The overload for raw arrays sorts its result, so the two
// lists can be compared directly.
inline std::vector<std::string> keys_of(const Exported &e)
{
    std::vector<std::string> k;
    for (const auto &kv : e)
        k.push_back(kv.first);
    return k;
}

inline std::vector<std::string> keys_of(const TSRN_PARAM *list)
{
    std::vector<std::string> k;
    for (const TSRN_PARAM *p = list; p != nullptr && p->key != nullptr; p++)
        k.push_back(p->key);
    std::sort(k.begin(), k.end());
    return k;
}

// Reason and data text of the newest error; the queue is emptied.
struct LastError {
    // Both stay zero when the queue was empty.
    int lib = 0, reason = 0;
    std::string data;
};

inline LastError take_error()
{
    LastError e;
    const char *data = nullptr;
    int flags = 0;
    // Peeking leaves the entry in place, so data remains valid until it has been copied below;
    // clearing the queue first would leave the pointer dangling.
    unsigned long code = ERR_peek_last_error_all(nullptr, nullptr, nullptr, &data, &flags);
    if (code != 0) {
        e.lib = ERR_GET_LIB(code);
        e.reason = ERR_GET_REASON(code);
        if (data != nullptr && (flags & ERR_TXT_STRING) != 0)
            e.data = data;
    }
    ERR_clear_error();
    return e;
}

// A fetched key manager with its provider-side calls at hand.
class KeymgmtTest : public DefaultProviderTest {
  protected:
    // The fixture owns the result, so tests must not free it. EXPECT is used because a gtest
    // ASSERT cannot appear in a function that returns a value; callers go on with null after a
    // failure.
    EVP_KEYMGMT *fetch(const char *name)
    {
        EVP_KEYMGMT *km = EVP_KEYMGMT_fetch(libctx, name, nullptr);
        EXPECT_NE(km, nullptr) << name;
        fetched_.push_back(km);
        return km;
    }
    // Managers are released before the base class tears down, since they were fetched from its
    // libctx. Keys must already have been freed by the tests.
    void TearDown() override
    {
        for (EVP_KEYMGMT *km : fetched_)
            EVP_KEYMGMT_free(km);
        ERR_clear_error();
        DefaultProviderTest::TearDown();
    }
    // Generates through the high-level API with the given settings.
    EVP_PKEY *keygen(const char *type, const TSRN_PARAM *params, bool paramgen = false)
    {
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(libctx, type, nullptr);
        EVP_PKEY *pkey = nullptr;
        EXPECT_NE(ctx, nullptr) << type;
        // The order matters: init first, then settings, then generation. A failed init or refused
        // setting returns null without recording a failure, so callers must check the result,
        // which they then own.
        if (ctx != nullptr &&
            (paramgen ? EVP_PKEY_paramgen_init(ctx) : EVP_PKEY_keygen_init(ctx)) == 1 &&
            (params == nullptr || EVP_PKEY_CTX_set_params(ctx, params) == 1)) {
            EXPECT_EQ(EVP_PKEY_generate(ctx, &pkey), 1) << type;
        }
        EVP_PKEY_CTX_free(ctx);
        return pkey;
    }
    Exported export_pkey(const EVP_PKEY *pkey, int selection)
    {
        ExportCapture c;
        EXPECT_EQ(EVP_PKEY_export(pkey, selection, capture_cb, &c), 1);
        return c.values;
    }
    // Generation through the key manager with selection and settings for
    // gen_init and, when given, for a later gen_set_params.
    void *gen(EVP_KEYMGMT *km, int selection, const TSRN_PARAM *init,
              const TSRN_PARAM *later = nullptr)
    {
        void *g = evp_keymgmt_gen_init(km, selection, init);
        EXPECT_NE(g, nullptr);
        if (g == nullptr)
            return nullptr;
        if (later != nullptr) {
            EXPECT_EQ(evp_keymgmt_gen_set_params(km, g, later), 1);
        }
        // No expectation is placed on the key, so tests can provoke a refusal. The context is
        // cleaned up either way, and the key outlives it.
        void *key = evp_keymgmt_gen(km, g, nullptr, nullptr);
        evp_keymgmt_gen_cleanup(km, g);
        return key;
    }
    Exported export_kd(EVP_KEYMGMT *km, void *kd, int selection)
    {
        ExportCapture c;
        // Success is expected here, so a test for a refused export has to call
        // evp_keymgmt_export_data itself with its own ExportCapture.
        EXPECT_EQ(evp_keymgmt_export_data(km, kd, selection, capture_cb, &c), 1);
        return c.values;
    }
    // The key object of a provider key and its key manager.
    static void *keydata(const EVP_PKEY *pkey) { return pkey->keydata; }

  private:
    // Holds one entry for each fetch() call, even for a repeated name, so each fetch is matched by
    // one free.
    std::vector<EVP_KEYMGMT *> fetched_;
};

}  // namespace kmtest

#endif
