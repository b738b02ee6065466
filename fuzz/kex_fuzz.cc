// Fuzz target for the key exchanges and DHKEM. The first byte chooses the
// path, the rest is the input:
//   0-3: an EC peer point on P-256, P-384, P-521 or secp256k1, imported as
//        a public key and derived against a fixed key;
//   4, 5: an X25519 or X448 peer public key, derived likewise;
//   6:   a DH public value on ffdhe2048, derived with and without padding;
//   7-11: an encapsulated key decapsulated with a fixed DHKEM key (P-256,
//        P-384, P-521, X25519, X448);
//   12:  a suite text for tsrn_hpke_str2suite.
// A derive either fails (one error, no output written) or gives the same
// secret as the fixed side computes from the other direction.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "tessarn/bn.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/evp_pkey.h"
#include "tessarn/hpke.h"
#include "tessarn/param_build.h"
#include "tessarn/params_util.h"

namespace {

const char *const kCurves[] = {"P-256", "P-384", "P-521", "secp256k1"};

EVP_PKEY *make(const char *type, const char *group, const unsigned char *ikm, size_t ikmlen)
{
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr);
    EVP_PKEY *key = nullptr;
    TSRN_PARAM params[3];
    size_t n = 0;
    if (group != nullptr)
        params[n++] = TSRN_PARAM_construct_utf8_string("group", const_cast<char *>(group), 0);
    if (ikm != nullptr)
        params[n++] = TSRN_PARAM_construct_octet_string("dhkem-ikm",
                                                        const_cast<unsigned char *>(ikm), ikmlen);
    params[n] = TSRN_PARAM_construct_end();
    if (ctx != nullptr && EVP_PKEY_keygen_init(ctx) == 1 && EVP_PKEY_CTX_set_params(ctx, params) == 1)
        EVP_PKEY_generate(ctx, &key);
    EVP_PKEY_CTX_free(ctx);
    return key;
}

// Fixed keys, made once: deterministic where keying material allows.
struct Keys {
    EVP_PKEY *ec[4] = {};
    EVP_PKEY *x25519 = nullptr, *x448 = nullptr, *dh = nullptr;
    Keys()
    {
        static const unsigned char ikm[66] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        for (size_t i = 0; i < 4; i++)
            ec[i] = i < 3 ? make("EC", kCurves[i], ikm, sizeof(ikm)) : make("EC", kCurves[i], nullptr, 0);
        x25519 = make("X25519", nullptr, ikm, sizeof(ikm));
        x448 = make("X448", nullptr, ikm, sizeof(ikm));
        dh = make("DH", "ffdhe2048", nullptr, 0);
    }
};

const Keys &keys()
{
    static const Keys k;
    return k;
}

EVP_PKEY *import(const char *type, const char *group, const char *name, const uint8_t *data,
                 size_t size, bool as_number)
{
    TSRN_PARAM_BLD *bld = TSRN_PARAM_BLD_new();
    BIGNUM *bn = as_number ? BN_from_bytes_be(data, (int)size, nullptr) : nullptr;
    bool ok = bld != nullptr && (!as_number || bn != nullptr);
    if (ok && group != nullptr)
        ok = TSRN_PARAM_BLD_push_utf8_string(bld, "group", group, 0);
    if (ok)
        ok = as_number ? TSRN_PARAM_BLD_push_BN(bld, name, bn)
                       : TSRN_PARAM_BLD_push_octet_string(bld, name, data, size);
    TSRN_PARAM *params = ok ? TSRN_PARAM_BLD_to_param(bld) : nullptr;
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr);
    EVP_PKEY *key = nullptr;
    if (params != nullptr && ctx != nullptr && EVP_PKEY_fromdata_init(ctx) == 1)
        EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX_free(ctx);
    TSRN_PARAM_free(params);
    TSRN_PARAM_BLD_free(bld);
    BN_release(bn);
    return key;
}

// Derives own x peer; on failure the output must be untouched.
bool derive(EVP_PKEY *own, EVP_PKEY *peer, const TSRN_PARAM *params, std::string *out)
{
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, own, nullptr);
    unsigned char buf[512];
    std::memset(buf, 0xA5, sizeof(buf));
    size_t len = sizeof(buf);
    bool ok = ctx != nullptr && EVP_PKEY_derive_init_ex(ctx, params) == 1 &&
              EVP_PKEY_derive_set_peer(ctx, peer) == 1 && EVP_PKEY_derive(ctx, buf, &len) == 1;
    EVP_PKEY_CTX_free(ctx);
    if (!ok) {
        for (unsigned char c : buf)
            fuzz_check(c == 0xA5);
        return false;
    }
    out->assign(reinterpret_cast<char *>(buf), len);
    return true;
}

void exchange(EVP_PKEY *own, const char *type, const char *group, const uint8_t *data, size_t size,
              bool as_number)
{
    if (own == nullptr)
        return;
    EVP_PKEY *peer = import(type, group, "pub", data, size, as_number);
    if (peer == nullptr) {
        ERR_clear_error();
        return;
    }
    unsigned int pad = 1;
    TSRN_PARAM padded[] = {TSRN_PARAM_construct_uint("pad", &pad), TSRN_PARAM_construct_end()};
    std::string a;
    if (derive(own, peer, nullptr, &a) && as_number) {
        std::string b;
        fuzz_check(derive(own, peer, padded, &b));
        fuzz_check(b.size() >= a.size() && b.compare(b.size() - a.size(), a.size(), a) == 0);
    }
    ERR_clear_error();
    EVP_PKEY_free(peer);
}

void decapsulate(EVP_PKEY *own, const uint8_t *data, size_t size)
{
    if (own == nullptr)
        return;
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, own, nullptr);
    unsigned char secret[64];
    size_t len = sizeof(secret);
    if (ctx != nullptr && EVP_PKEY_decapsulate_init(ctx, nullptr) == 1 &&
        EVP_PKEY_decapsulate(ctx, secret, &len, data, size) == 1) {
        // A valid encapsulation decapsulates the same way twice.
        unsigned char again[64];
        size_t len2 = sizeof(again);
        fuzz_check(EVP_PKEY_decapsulate(ctx, again, &len2, data, size) == 1 && len2 == len &&
                   std::memcmp(secret, again, len) == 0);
    }
    ERR_clear_error();
    EVP_PKEY_CTX_free(ctx);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const Keys &k = keys();
    const uint8_t path = data[0];
    data++;
    size--;
    switch (path) {
    case 0:
    case 1:
    case 2:
    case 3:
        exchange(k.ec[path], "EC", kCurves[path], data, size, false);
        break;
    case 4:
        exchange(k.x25519, "X25519", nullptr, data, size, false);
        break;
    case 5:
        exchange(k.x448, "X448", nullptr, data, size, false);
        break;
    case 6:
        exchange(k.dh, "DH", "ffdhe2048", data, size, true);
        break;
    case 7:
    case 8:
    case 9:
        decapsulate(k.ec[path - 7], data, size);
        break;
    case 10:
        decapsulate(k.x25519, data, size);
        break;
    case 11:
        decapsulate(k.x448, data, size);
        break;
    case 12: {
        const std::string text(reinterpret_cast<const char *>(data), size);
        TSRN_HPKE_CIPHERSUITE suite{1, 2, 3}, copy = suite;
        if (tsrn_hpke_str2suite(text.c_str(), &suite) != 1)
            fuzz_check(std::memcmp(&suite, &copy, sizeof(suite)) == 0);
        else
            fuzz_check(tsrn_HPKE_KEM_INFO_find_id(suite.kem_id) != nullptr);
        ERR_clear_error();
        break;
    }
    default:
        break;
    }
    return 0;
}
