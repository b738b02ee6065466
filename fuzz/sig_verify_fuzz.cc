// Fuzz target for signature verification and SM2 decryption through the
// default provider's signature and asymmetric-cipher entries, with fixed
// keys. The first byte chooses the path:
//   0: ECDSA P-256, DER signature; 1: ECDSA P-256, r||s (64 bytes) turned
//      into DER here;
//   2: DSA 1024/160, DER signature; 3: DSA, r||s (40 bytes);
//   4: Ed25519; 5: Ed448 (the second byte: a context length);
//   6: SM2 signature over a message (Z with the default ID);
//   7: SM2 decryption of the rest.
// For 0, 2 and 6 the second byte is the signature length; the message
// follows the signature. A verification answers 1, 0 or a negative value
// and leaves the error queue as it found it only when it says 1 or 0 on a
// signature of the right form; a decryption that fails leaves an error and
// writes nothing but zeros.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "crypto/ecx.h"
#include "crypto/evp_pkey.h"
#include "fuzz_check.h"
#include "internal/provider.h"
#include "tessarn/bn.h"
#include "tessarn/crypto.h"
#include "tessarn/dsa.h"
#include "tessarn/ec.h"
#include "tessarn/ecdsa.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes unhex(const char *h)
{
    Bytes out;
    for (size_t i = 0; h[i] != '\0' && h[i + 1] != '\0'; i += 2) {
        auto nib = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
        out.push_back((uint8_t)(nib(h[i]) << 4 | nib(h[i + 1])));
    }
    return out;
}

BIGNUM *bn(const char *h)
{
    BIGNUM *b = nullptr;
    BN_hex2bn(&b, h);
    return b;
}

EC_KEY *ec_key(int nid, const char *priv_hex)
{
    EC_KEY *k = EC_KEY_new_by_curve_name(nid);
    BIGNUM *d = bn(priv_hex);
    const EC_GROUP *g = EC_KEY_get0_group(k);
    EC_POINT *pub = EC_POINT_new(g);
    EC_POINT_mul(g, pub, d, nullptr, nullptr, nullptr);
    EC_KEY_set_private_key(k, d);
    EC_KEY_set_public_key(k, pub);
    EC_POINT_free(pub);
    BN_release(d);
    return k;
}

ECX_KEY *ecx_key(ECX_KEY_KIND kind, const char *priv_hex)
{
    const Bytes priv = unhex(priv_hex);
    ECX_KEY *k = tsrn_ecx_key_new(nullptr, kind, 1, nullptr);
    std::memcpy(tsrn_ecx_key_allocate_privkey(k), priv.data(), priv.size());
    tsrn_ecx_public_from_private(k);
    return k;
}

struct Keys {
    EC_KEY *p256, *sm2;
    DSA *dsa;
    ECX_KEY *ed25519, *ed448;
    EVP_SIGNATURE *ecdsa, *dsa_sig, *ed25519_sig, *ed448_sig, *sm2_sig;
    EVP_ASYM_CIPHER *sm2_enc;
};

// RFC 6979 A.2.5's P-256 key, the first NIST CAVP DSA SigVer key, RFC 8032's
// first Ed25519 and Ed448 keys and an SM2 key of the same scalar as P-256.
const Keys &keys()
{
    static const Keys k = [] {
        Keys r{};
        const char *d = "C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721";
        r.p256 = ec_key(415, d);
        r.sm2 = ec_key(1172, d);
        r.dsa = DSA_create();
        DSA_adopt_domain(r.dsa,
                         bn("dc5bf3a88b2d99e4c95cdd7a0501cc38630d425cf5c390af3429cff1f35147b795caea92"
                            "3f0d3577158f8a0c89dabd1962c2c453306b5d70cacfb01430aceb54e5a5fa6f9340d3bd"
                            "2da612fceeb76b0ec1ebfae635a56ab141b108e00dc76eefe2edd0c514c21c457457c390"
                            "65dba9d0ecb7569c247172d8438ad2827b60435b"),
                         bn("e956602b83d195dbe945b3ac702fc61f81571f1d"),
                         bn("d7eb9ca20a3c7a079606bafc4c9261ccaba303a5dc9fe9953f197dfe548c234895baa77f"
                            "441ee6a2d97b909cbbd26ff7b869d24cae51b5c6edb127a4b5d75cd8b46608bfa148249d"
                            "ffdb59807c5d7dde3fe3080ca3a2d28312142becb1fa8e24003e21c7287108174b95d5bc"
                            "711e1c8d9b1076784f5dc37a964a5e51390da713"));
        DSA_adopt_keys(r.dsa,
                       bn("6240ea0647117c38fe705106d56db578f3e10130928452d4f3587881b8a2bc6873a8befc"
                          "3237f20914e2a91c7f07a928ee22adeed23d74ab7f82ea11f70497e578f7a9b4cbd6f102"
                          "26222b0b4da2ea1e49813d6bb9882fbf675c0846bb80cc891857b89b0ef1beb6cce3378a"
                          "9aab5d66ad4cb9277cf447dfe1e64434749432fb"),
                       bn("1d93010c29ecfc432188942f46f19f44f0e1bb5d"));
        r.ed25519 = ecx_key(ECX_KIND_ED25519,
                            "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
        r.ed448 = ecx_key(ECX_KIND_ED448,
                          "6c82a562cb808d10d632be89c8513ebf6c929f34ddfa8c9f63c9960ef6e348a3528c8a3f"
                          "cc2f044e39a3fc5b94492f8f032e7549a20098f95b");
        r.ecdsa = EVP_SIGNATURE_fetch(nullptr, "ECDSA", nullptr);
        r.dsa_sig = EVP_SIGNATURE_fetch(nullptr, "DSA", nullptr);
        r.ed25519_sig = EVP_SIGNATURE_fetch(nullptr, "ED25519", nullptr);
        r.ed448_sig = EVP_SIGNATURE_fetch(nullptr, "ED448", nullptr);
        r.sm2_sig = EVP_SIGNATURE_fetch(nullptr, "SM2", nullptr);
        r.sm2_enc = EVP_ASYM_CIPHER_fetch(nullptr, "SM2", nullptr);
        ERR_clear_error();
        return r;
    }();
    return k;
}

// r||s of two equal halves as DER; empty when it cannot be built.
Bytes raw_to_der(const uint8_t *p, size_t half)
{
    ECDSA_SIG *s = ECDSA_SIG_new();
    BIGNUM *r = BN_from_bytes_be(p, (int)half, nullptr);
    BIGNUM *sv = BN_from_bytes_be(p + half, (int)half, nullptr);
    // The record takes both values only when it is given both.
    if (s == nullptr || r == nullptr || sv == nullptr || !ECDSA_SIG_set0(s, r, sv)) {
        BN_release(r);
        BN_release(sv);
        ECDSA_SIG_free(s);
        return {};
    }
    unsigned char *der = nullptr;
    int n = i2d_ECDSA_SIG(s, &der);
    Bytes out;
    if (n > 0)
        out.assign(der, der + n);
    TSRN_free(der);
    ECDSA_SIG_free(s);
    return out;
}

// Digest-verify with the plain row: the answer of the final.
int digest_verify(EVP_SIGNATURE *s, void *key, const char *md, const Bytes &sig,
                  const uint8_t *msg, size_t len)
{
    if (s == nullptr)
        return -1;
    void *ctx = s->newctx(tsrn_provider_get0_provctx(s->prov), nullptr);
    if (ctx == nullptr)
        return -1;
    int r = -1;
    if (s->digest_verify_init(ctx, md, key, nullptr) == 1 && s->digest_verify_update(ctx, msg, len) == 1)
        r = s->digest_verify_final(ctx, sig.data(), sig.size());
    s->freectx(ctx);
    return r;
}

// One-shot verification of the message with a pure EdDSA row.
int eddsa_verify(EVP_SIGNATURE *s, void *key, const uint8_t *ctxstr, size_t ctxlen,
                 const uint8_t *sig, size_t siglen, const uint8_t *msg, size_t len)
{
    if (s == nullptr)
        return -1;
    void *ctx = s->newctx(tsrn_provider_get0_provctx(s->prov), nullptr);
    if (ctx == nullptr)
        return -1;
    TSRN_PARAM p[] = {TSRN_PARAM_construct_octet_string("context-string",
                                                        const_cast<uint8_t *>(ctxstr), ctxlen),
                      TSRN_PARAM_construct_end()};
    int r = -1;
    if (s->verify_message_init(ctx, key, ctxlen > 0 ? p : nullptr) == 1)
        r = s->verify(ctx, sig, siglen, msg, len);
    s->freectx(ctx);
    return r;
}

void sm2_decrypt(const uint8_t *in, size_t len)
{
    const Keys &k = keys();
    EVP_ASYM_CIPHER *c = k.sm2_enc;
    if (c == nullptr)
        return;
    void *ctx = c->newctx(tsrn_provider_get0_provctx(c->prov));
    if (ctx == nullptr)
        return;
    size_t need = 0;
    if (c->decrypt_init(ctx, k.sm2, nullptr) == 1 && c->decrypt(ctx, nullptr, &need, 0, in, len) == 1
        && need <= len) {
        Bytes out(need + 1, 0);
        size_t got = 0;
        if (c->decrypt(ctx, out.data(), &got, need, in, len) == 1) {
            fuzz_check(got <= need);
        } else {
            fuzz_check(ERR_peek_error() != 0);
            for (uint8_t b : out)
                fuzz_check(b == 0);
        }
    }
    c->freectx(ctx);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const Keys &k = keys();
    const uint8_t sel = data[0] % 8;
    const uint8_t arg = data[1];
    data += 2;
    size -= 2;
    int r = 0;
    switch (sel) {
    case 0:
    case 2:
    case 6: {
        const size_t siglen = arg <= size ? arg : size;
        const Bytes sig(data, data + siglen);
        EVP_SIGNATURE *s = sel == 0 ? k.ecdsa : sel == 2 ? k.dsa_sig : k.sm2_sig;
        void *key = sel == 0 ? (void *)k.p256 : sel == 2 ? (void *)k.dsa : (void *)k.sm2;
        const char *md = sel == 0 ? "SHA2-256" : sel == 2 ? "SHA1" : "SM3";
        r = digest_verify(s, key, md, sig, data + siglen, size - siglen);
        break;
    }
    case 1:
    case 3: {
        const size_t half = sel == 1 ? 32 : 20;
        if (size < 2 * half)
            return 0;
        const Bytes sig = raw_to_der(data, half);
        r = digest_verify(sel == 1 ? k.ecdsa : k.dsa_sig, sel == 1 ? (void *)k.p256 : (void *)k.dsa,
                          sel == 1 ? "SHA2-256" : "SHA1", sig, data + 2 * half, size - 2 * half);
        break;
    }
    case 4:
        if (size < 64)
            return 0;
        r = eddsa_verify(k.ed25519_sig, k.ed25519, nullptr, 0, data, 64, data + 64, size - 64);
        break;
    case 5: {
        const size_t ctxlen = arg <= size ? arg : size;
        if (size - ctxlen < 114)
            return 0;
        r = eddsa_verify(k.ed448_sig, k.ed448, data, ctxlen, data + ctxlen, 114,
                         data + ctxlen + 114, size - ctxlen - 114);
        break;
    }
    case 7:
        sm2_decrypt(data, size);
        break;
    }
    fuzz_check(r >= -1 && r <= 1);
    ERR_clear_error();
    return 0;
}
