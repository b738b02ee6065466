// Fuzz target for the RSA block checks: random blocks go to the PKCS#1 v1.5
// type 1 and type 2 checks (explicit, implicit rejection, TLS premaster), the
// OAEP check and the X9.31 check, and random payloads through each add and
// its check. The output buffer is exactly tlen bytes, so a write past it is
// caught; every length returned must fit the block format's bounds.
// Mode 7 sends the block as a ciphertext or a signature through the
// provider's decryption (each padding, implicit rejection on and off) and
// verification calls with a fixed 1024-bit key: every refusal leaves an
// error, and implicit rejection and the TLS unwrap never fail on a
// ciphertext of the modulus length below n.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "tessarn/bn.h"
#include "tessarn/err.h"
#include "tessarn/evp_pkey.h"
#include "tessarn/param_build.h"
#include "tessarn/params_util.h"
#include "tessarn/rsa.h"

namespace {

using Bytes = std::vector<unsigned char>;

// r is -1 or a length within [0, limit].
void check_len(int r, int limit)
{
    fuzz_check(r == -1 || (r >= 0 && r <= limit));
}

// A 1024-bit key (Wycheproof rsa_oaep_misc_test.json), imported once into
// the default provider.
EVP_PKEY *fuzz_key()
{
    static EVP_PKEY *const pkey = [] {
        static const char *const parts[][2] = {
    {"n",
     "d0941e63a980fa92fb25ed4c7b3307f827023034ae7f1a7491f0699ca7607285"
     "e62ad8e994bac21b8b6e305e334f4874067d28e304230dca7f0e85f7ce595770"
     "b6e054c9f844ba86c0696eeba0769d8d4a347e8fe85c724ac1c44994af18a39e"
     "719f721f1bc50c46a39e6c075fcd1649f01f22608ce7dc6955502258336987d9"},
    {"e",
     "10001"},
    {"d",
     "11bd1919097e45413910048e91b7393528ef2215a6e5fb24611180cfe079bebf"
     "a5bfacdf2fa592f2c800c4e70c06d0ff021ac49e8af866b8bb25cb6db3ec4bf7"
     "ec1d807100ad8f1a7fa5a8c695a92df4dfe61003aec5d4395d70502ed747798e"
     "2c6709b3040c3b64386d790296d9badd93ea0abb905aab7fb31ba37b7cbdc181"},
    {"rsa-factor1",
     "e882d12d5f0be26a80359f13c08210bdcbf759dfee695313efa8886919659b06"
     "4e3c656a267af6275ed1af89a5dfe9e25b31a02bafbd59445b7507a22989a681"},
    {"rsa-factor2",
     "e5a65cfa668bd857d59135a78c18c8adb7c222368e9d74abad8e83299f7ac3c2"
     "ad7aa44ddb05deea6d9b20dbaf09a8615284a17c72d3723240334685ea7e2559"},
    {"rsa-exponent1",
     "a327c8e8f19d4150428f5e055a3ceaca846a19e30d45534ad60d894b56caf9b1"
     "bf0c9a8d965b0a882dfd2e1485154ee5cbe052e8d4f525c2d5fa9554b1992a01"},
    {"rsa-exponent2",
     "91f17ceb411a247e056287f79787f498b9cc2d1400e43dce10b91dcfe8e30adf"
     "80820d42d12b54f4247dce8eee193421cd602e843930f944c81a0dfa730081d9"},
    {"rsa-coefficient1",
     "75915a454770b49082423761244ccec65a6e48ae9966344b675610facad9162f"
     "a5bd1cc5108c322c2fb3c144f807773a2c7d097f63e5c8d3bd8ce8efac2ade04"},
        };
        TSRN_PARAM_BLD *bld = TSRN_PARAM_BLD_new();
        BIGNUM *bns[8] = {};
        for (int i = 0; i < 8; i++) {
            BN_hex2bn(&bns[i], parts[i][1]);
            TSRN_PARAM_BLD_push_BN(bld, parts[i][0], bns[i]);
        }
        TSRN_PARAM *params = TSRN_PARAM_BLD_to_param(bld);
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
        EVP_PKEY *key = nullptr;
        if (EVP_PKEY_fromdata_init(ctx) != 1 || EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_KEYPAIR, params) != 1)
            key = nullptr;
        EVP_PKEY_CTX_free(ctx);
        TSRN_PARAM_free(params);
        TSRN_PARAM_BLD_free(bld);
        for (BIGNUM *b : bns)
            BN_release(b);
        return key;
    }();
    return pkey;
}

// One provider call: op chooses the padding and the operation.
void provider_call(unsigned op, const unsigned char *in, size_t inlen)
{
    EVP_PKEY *pkey = fuzz_key();
    fuzz_check(pkey != nullptr);
    constexpr size_t k = 128;
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, pkey, nullptr);
    fuzz_check(ctx != nullptr);
    int pad = 1;
    unsigned implicit = 1, version = 0x0303;
    char digest[] = "SHA2-256", mode_pss[] = "pss", mode_x931[] = "x931";
    TSRN_PARAM params[4];
    size_t np = 0;
    const bool decrypt = op < 5;
    switch (op) {
    case 0: break;                          // PKCS#1 v1.5, implicit rejection
    case 1: implicit = 0; break;            // explicit rejection
    case 2: pad = 3; break;                 // none
    case 3: pad = 4; break;                 // OAEP, SHA-1
    case 4: pad = 7; break;                 // TLS unwrap
    case 5: break;                          // PKCS#1 v1.5 signature
    case 6: params[np++] = TSRN_PARAM_construct_utf8_string("pad-mode", mode_pss, 0); break;
    case 7: params[np++] = TSRN_PARAM_construct_utf8_string("pad-mode", mode_x931, 0); break;
    default: pad = 3; break;                // raw, no digest
    }
    if (decrypt) {
        params[np++] = TSRN_PARAM_construct_int("pad-mode", &pad);
        params[np++] = TSRN_PARAM_construct_uint("implicit-rejection", &implicit);
        params[np++] = TSRN_PARAM_construct_uint("tls-client-version", &version);
    } else if (op < 8) {
        params[np++] = TSRN_PARAM_construct_utf8_string("digest", digest, 0);
    } else {
        params[np++] = TSRN_PARAM_construct_int("pad-mode", &pad);
    }
    params[np] = TSRN_PARAM_construct_end();
    const bool init = decrypt ? EVP_PKEY_decrypt_init_ex(ctx, params) == 1
                              : EVP_PKEY_verify_init(ctx) == 1 && EVP_PKEY_CTX_set_params(ctx, params) == 1;
    fuzz_check(init);
    Bytes out(k + 1, 0xa5);
    size_t outlen = k;
    int r;
    if (decrypt) {
        r = EVP_PKEY_decrypt(ctx, out.data(), &outlen, in, inlen);
        // Nothing is written past the stated size.
        fuzz_check(out[k] == 0xa5);
        if (r == 1)
            fuzz_check(outlen <= (pad == 7 ? 48 : k));
        // Implicit rejection and the TLS unwrap answer every ciphertext of
        // the modulus length that lies below n.
        const bool below_n = inlen == k && in[0] < 0xc0;
        if ((op == 0 || op == 4) && below_n)
            fuzz_check(r == 1);
    } else {
        // A 32-byte digest, the first bytes of the input or zeros.
        unsigned char tbs[k] = {};
        const size_t tbslen = op < 8 ? 32 : k;
        std::memcpy(tbs, in, std::min(inlen, tbslen));
        r = EVP_PKEY_verify(ctx, in, inlen, tbs, tbslen);
    }
    if (r != 1)
        fuzz_check(ERR_peek_error() != 0);
    EVP_PKEY_CTX_free(ctx);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3 || size > 4096 + 3)
        return 0;
    const unsigned mode = data[0] % 8;
    const int tlen_cut = data[1];
    const unsigned char *block = data + 2;
    const int num = (int)(size - 2);
    const int tlen = num > tlen_cut ? num - tlen_cut : 1;
    Bytes to(tlen);
    const unsigned char kdk[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9};

    switch (mode) {
    case 0: {
        // Type 1, with and without the leading zero byte.
        const int r = RSA_padding_check_PKCS1_type_1(to.data(), tlen, block, num, num);
        check_len(r, num < 11 ? -1 : std::min(tlen, num - 11));
        if (num > 1)
            check_len(RSA_padding_check_PKCS1_type_1(to.data(), tlen, block + 1, num - 1, num),
                      std::min(tlen, num - 11));
        break;
    }
    case 1: {
        const int r = RSA_padding_check_PKCS1_type_2(to.data(), tlen, block, num, num);
        check_len(r, std::min(tlen, num - 11));
        break;
    }
    case 2: {
        // Implicit rejection: a length on every valid call, the same twice.
        Bytes again(tlen);
        const int r = tsrn_rsa_padding_check_PKCS1_type_2(nullptr, to.data(), tlen, block, num,
                                                          num, kdk);
        const int r2 = tsrn_rsa_padding_check_PKCS1_type_2(nullptr, again.data(), tlen, block,
                                                           num, num, kdk);
        fuzz_check(r == r2);
        if (num >= 11) {
            fuzz_check(r >= 0 && r <= std::min(tlen, num - 11));
            // Under injected allocation failures a call may still fail.
            if (r >= 0)
                fuzz_check(std::memcmp(to.data(), again.data(), (size_t)r) == 0);
        } else {
            fuzz_check(r == -1);
        }
        break;
    }
    case 3: {
        const int r = tsrn_rsa_padding_check_PKCS1_type_2_TLS(nullptr, to.data(), tlen, block, num,
                                                              (block[0] << 8) | block[1 % num], 0x0303);
        fuzz_check(r == -1 || (r == 48 && tlen >= 48 && num >= 59));
        break;
    }
    case 4: {
        // OAEP with SHA-1 or SHA-256, an optional label.
        const EVP_MD *md = (tlen_cut & 1) ? EVP_sha256() : EVP_sha1();
        const int h = (tlen_cut & 1) ? 32 : 20;
        const unsigned char label[] = "fuzz";
        const int r = RSA_padding_check_PKCS1_OAEP_mgf1(to.data(), tlen, block, num, num,
                                                        (tlen_cut & 2) ? label : nullptr,
                                                        (tlen_cut & 2) ? 4 : 0, md, nullptr);
        check_len(r, std::min(tlen, num - 2 * h - 2));
        break;
    }
    case 5: {
        const int r = RSA_padding_check_X931(to.data(), tlen, block, num, num);
        check_len(r, std::min(tlen, num - 2));
        break;
    }
    case 6: {
        // Add, then check: the payload comes back unchanged.
        const int flen = tlen_cut % (num + 1);
        const int k = num;
        Bytes em(k), out(k);
        if (RSA_padding_add_PKCS1_type_1(em.data(), k, block, flen) == 1)
            fuzz_check(RSA_padding_check_PKCS1_type_1(out.data(), k, em.data(), k, k) == flen &&
                       std::memcmp(out.data(), block, flen) == 0);
        if (tsrn_rsa_padding_add_PKCS1_type_2_ex(nullptr, em.data(), k, block, flen) == 1)
            fuzz_check(RSA_padding_check_PKCS1_type_2(out.data(), k, em.data(), k, k) == flen &&
                       std::memcmp(out.data(), block, flen) == 0);
        if (tsrn_rsa_padding_add_PKCS1_OAEP_mgf1_ex(nullptr, em.data(), k, block, flen, nullptr, 0,
                                                    nullptr, nullptr) == 1)
            fuzz_check(RSA_padding_check_OAEP_default(out.data(), k, em.data(), k, k) == flen &&
                       std::memcmp(out.data(), block, flen) == 0);
        if (RSA_padding_add_X931(em.data(), k, block, flen) == 1)
            fuzz_check(RSA_padding_check_X931(out.data(), k, em.data(), k, k) == flen &&
                       std::memcmp(out.data(), block, flen) == 0);
        break;
    }
    case 7:
        provider_call((unsigned)tlen_cut % 9, block, (size_t)num);
        break;
    }
    ERR_clear_error();
    return 0;
}
