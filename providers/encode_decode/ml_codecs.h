// Key codecs of ML-DSA and ML-KEM: the six PKCS#8 private-key layouts, the
// fixed-prefix SubjectPublicKeyInfo, the bare key writers and the text
// printers.
#ifndef TESSARN_PROVIDERS_ENCODE_DECODE_ML_CODECS_H
#define TESSARN_PROVIDERS_ENCODE_DECODE_ML_CODECS_H

#include <cstddef>
#include <cstdint>

#include "crypto/ml_dsa.h"
#include "crypto/ml_kem.h"
#include "tessarn/bio.h"

// One private-key layout of a parameter set. Offsets count from the start
// of the private-key octets; a seed tag (2 bytes) or private tag (4 bytes)
// sits right before its field when present.
struct ML_COMMON_PKCS8_FMT {
    const char *name;
    size_t total;
    int magic_len;   // leading tag bytes: 0, 2 or 4
    uint32_t magic;  // those bytes, big-endian, right-aligned
    bool seed_tag;
    size_t seed_off, seed_len;
    bool priv_tag;
    size_t priv_off, priv_len;
    size_t pub_off, pub_len;
};

constexpr int kMlCommonFormats = 6;

struct ML_COMMON_PKCS8_FMT_PREF {
    const ML_COMMON_PKCS8_FMT *fmt;  // null ends the list
    int rank;
};

// The six layouts of a set with seed size n, private size s, public size p,
// in table order: seed-priv, priv-only, oqskeypair, seed-only, bare-priv,
// bare-seed.
void tsrn_ml_common_pkcs8_formats(ML_COMMON_PKCS8_FMT out[kMlCommonFormats], size_t n, size_t s,
                                  size_t p);

// The formats enabled by a preference string (null: all, in table order),
// ranked; a new list ended by an entry without format, or null (with "ml
// dsa no format" for alg_name and the direction word) when none is enabled.
ML_COMMON_PKCS8_FMT_PREF *tsrn_ml_common_pkcs8_fmt_order(const char *alg_name,
                                                         const ML_COMMON_PKCS8_FMT *formats,
                                                         const char *direction,
                                                         const char *preference);

// PrivateKeyInfo readers: a new pre-key (seed and/or private encoding held,
// to be completed by the key manager's load) or null.
ML_DSA_KEY *tsrn_ml_dsa_d2i_PKCS8(const unsigned char *der, size_t len, int evp_type,
                                  void *provctx, const char *propq);
ML_KEM_KEY *tsrn_ml_kem_d2i_PKCS8(const unsigned char *der, size_t len, int evp_type,
                                  void *provctx, const char *propq);
// SubjectPublicKeyInfo readers: a new public key or null.
ML_DSA_KEY *tsrn_ml_dsa_d2i_PUBKEY(const unsigned char *der, size_t len, int evp_type,
                                   void *provctx, const char *propq);
ML_KEM_KEY *tsrn_ml_kem_d2i_PUBKEY(const unsigned char *der, size_t len, int evp_type,
                                   void *provctx, const char *propq);

// The private-key octets in the first enabled output layout (new memory in
// *out, or only the length when out is null); 0 on failure.
int tsrn_ml_dsa_i2d_prvkey(const ML_DSA_KEY *key, unsigned char **out, void *provctx,
                           const char *preference);
int tsrn_ml_kem_i2d_prvkey(const ML_KEM_KEY *key, unsigned char **out, void *provctx,
                           const char *preference);
// The bare public key (new memory in *out); its length or 0.
int tsrn_ml_dsa_i2d_pubkey(const ML_DSA_KEY *key, unsigned char **out);
int tsrn_ml_kem_i2d_pubkey(const ML_KEM_KEY *key, unsigned char **out);

// The 22-byte SubjectPublicKeyInfo prefix of a set (key type number); 0 for
// a number outside the two families.
int tsrn_ml_common_spki_prefix(int evp_type, unsigned char prefix[22]);

int tsrn_ml_dsa_key_to_text(BIO *out, const ML_DSA_KEY *key, int selection);
int tsrn_ml_kem_key_to_text(BIO *out, const ML_KEM_KEY *key, int selection);

#endif
