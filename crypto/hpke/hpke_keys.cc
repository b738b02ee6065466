// HPKE key pairs for a suite, key objects from encoded public keys, GREASE
// values, the size queries and the suite checks.
#include <cstring>

#include "hpke_local.h"
#include "tessarn/core_names.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/params.h"
#include "tessarn/rand.h"

namespace {

// Longest encoded public key of the table (P-521).
constexpr size_t kMaxPub = 133;

void raise_invalid() { ERR_raise(ERR_LIB_CRYPTO, ERR_R_PASSED_INVALID_ARGUMENT); }

// A key object of the curve with the encoded point on it.
EVP_PKEY *evp_pkey_new_raw_nist_public_key(TSRN_LIB_CTX *libctx, const char *propq,
                                           const char *group, const unsigned char *pub,
                                           size_t publen)
{
    // Parameter generation gives a key object that holds the curve but no key; the curve must be
    // there first, since the encoded point is decoded against it.
    EVP_PKEY_CTX *pctx = EVP_PKEY_CTX_new_from_name(libctx, "EC", propq);
    EVP_PKEY *pkey = nullptr;
    if (pctx == nullptr || EVP_PKEY_paramgen_init(pctx) != 1 ||
        EVP_PKEY_CTX_set_group_name(pctx, group) != 1 || EVP_PKEY_paramgen(pctx, &pkey) != 1 ||
        EVP_PKEY_set_encoded_public_key(pkey, pub, publen) != 1) {
        // pkey is already set when the point is refused, so it is freed here and the caller gets
        // null instead of an object without a key.
        EVP_PKEY_free(pkey);
        pkey = nullptr;
    }
    EVP_PKEY_CTX_free(pctx);
    return pkey;
}

// The encapsulated-key length of the suite's KEM and the tag length of its
// AEAD; false with "passed invalid argument" for an unknown identifier.
bool hpke_expansion(const TSRN_HPKE_CIPHERSUITE &suite, size_t *enclen, size_t *taglen)
{
    HpkeRows rows;
    if (!tsrn_hpke_rows(suite, &rows)) {
        raise_invalid();
        return false;
    }
    *enclen = rows.kem->Nenc;
    *taglen = rows.aead->taglen;
    return true;
}

}  // namespace

bool tsrn_hpke_rows(const TSRN_HPKE_CIPHERSUITE &suite, HpkeRows *rows)
{
    // Each look-up after the first runs only if the one before it found a row, so a failure raises
    // one error and a row in aead proves that kem and kdf are set too.
    rows->kem = tsrn_HPKE_KEM_INFO_find_id(suite.kem_id);
    rows->kdf = rows->kem == nullptr ? nullptr : tsrn_HPKE_KDF_INFO_find_id(suite.kdf_id);
    rows->aead = rows->kdf == nullptr ? nullptr : tsrn_HPKE_AEAD_INFO_find_id(suite.aead_id);
    return rows->aead != nullptr;
}

EVP_PKEY *tsrn_hpke_pub_to_pkey(const TSRN_HPKE_KEM_INFO *kem, const unsigned char *pub,
                                size_t publen, TSRN_LIB_CTX *libctx, const char *propq)
{
    if (pub == nullptr || publen == 0)
        return nullptr;
    if (kem->groupname != nullptr)
        return evp_pkey_new_raw_nist_public_key(libctx, propq, kem->groupname, pub, publen);
    return EVP_PKEY_new_raw_public(libctx, kem->keytype, propq, pub, publen);
}

// Makes a key pair for the suite's KEM, random without ikm and repeatable with it. *publen is the
// room in pub on entry and the encoded length on success. *priv is written on success only and
// then belongs to the caller.
int TSRN_HPKE_keygen(TSRN_HPKE_CIPHERSUITE suite, unsigned char *pub, size_t *publen,
                     EVP_PKEY **priv, const unsigned char *ikm, size_t ikmlen,
                     TSRN_LIB_CTX *libctx, const char *propq)
{
    HpkeRows rows;
    // ikm and ikmlen must be given together or not at all: a pointer with length 0 compares false
    // with true and is refused, as is null with length 32.
    if (pub == nullptr || publen == nullptr || *publen == 0 || priv == nullptr ||
        !tsrn_hpke_rows(suite, &rows) || (ikm == nullptr) != (ikmlen == 0) ||
        ikmlen > TSRN_HPKE_MAX_IKMLEN) {
        raise_invalid();
        return 0;
    }
    EVP_PKEY_CTX *pctx = EVP_PKEY_CTX_new_from_name(libctx, rows.kem->keytype, propq);
    EVP_PKEY *pkey = nullptr;
    TSRN_PARAM params[3];
    TSRN_PARAM *p = params;
    if (rows.kem->groupname != nullptr)
        *p++ = TSRN_PARAM_construct_utf8_string(
            TSRN_PKEY_PARAM_GROUP, const_cast<char *>(rows.kem->groupname), 0);
    if (ikm != nullptr)
        *p++ = TSRN_PARAM_construct_octet_string(TSRN_PKEY_PARAM_DHKEM_IKM, const_cast<unsigned char *>(ikm),
                                                 ikmlen);
    *p = TSRN_PARAM_construct_end();
    int ok = 0;
    if (pctx != nullptr && EVP_PKEY_keygen_init(pctx) == 1 &&
        EVP_PKEY_CTX_set_params(pctx, params) == 1 && EVP_PKEY_generate(pctx, &pkey) == 1 &&
        EVP_PKEY_get_octet_string_param(pkey, TSRN_PKEY_PARAM_ENCODED_PUB_KEY, pub, *publen, publen) == 1) {
        *priv = pkey;
        // The pair now belongs to *priv; clearing pkey keeps the free below from releasing it.
        pkey = nullptr;
        ok = 1;
    } else {
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_INTERNAL_ERROR);
    }
    EVP_PKEY_free(pkey);
    EVP_PKEY_CTX_free(pctx);
    return ok;
}

// Fills enc and ct with values shaped like a real HPKE message but with no plaintext behind them:
// enc is the public key of a fresh pair and ct is random bytes.
int TSRN_HPKE_get_grease_value(const TSRN_HPKE_CIPHERSUITE *suite_in,
                               TSRN_HPKE_CIPHERSUITE *suite_out, unsigned char *enc,
                               size_t *enclen, unsigned char *ct, size_t ctlen,
                               TSRN_LIB_CTX *libctx, const char *propq)
{
    if (enc == nullptr || enclen == nullptr || ct == nullptr || ctlen == 0 ||
        suite_out == nullptr) {
        raise_invalid();
        return 0;
    }
    TSRN_HPKE_CIPHERSUITE chosen{};
    if (suite_in != nullptr) {
        chosen = *suite_in;
    } else {
        const TSRN_HPKE_KEM_INFO *kem = tsrn_HPKE_KEM_INFO_pick_random(libctx);
        const TSRN_HPKE_KDF_INFO *kdf = tsrn_HPKE_KDF_INFO_pick_random(libctx);
        const TSRN_HPKE_AEAD_INFO *aead = tsrn_HPKE_AEAD_INFO_pick_random(libctx);
        if (kem == nullptr || kdf == nullptr || aead == nullptr) {
            ERR_raise(ERR_LIB_CRYPTO, ERR_R_INTERNAL_ERROR);
            return 0;
        }
        chosen = {kem->kem_id, kdf->kdf_id, aead->aead_id};
    }
    HpkeRows rows;
    if (!tsrn_hpke_rows(chosen, &rows)) {
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    *suite_out = chosen;
    // ct must be longer than the tag, so 17 bytes is the least for a 16-byte tag. *suite_out is
    // set by now and stays set when this or a later step fails.
    if (ctlen <= rows.aead->taglen || *enclen < rows.kem->Npk) {
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    unsigned char pub[kMaxPub];
    size_t publen = sizeof(pub);
    EVP_PKEY *priv = nullptr;
    // A real key pair makes enc a valid encoding for the KEM, which random bytes would seldom be
    // for a NIST curve. The private half is not needed and is freed at once.
    if (TSRN_HPKE_keygen(chosen, pub, &publen, &priv, nullptr, 0, libctx, propq) != 1) {
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    EVP_PKEY_free(priv);
    std::memcpy(enc, pub, publen);
    *enclen = publen;
    if (RAND_bytes_ex(libctx, ct, ctlen, 0) <= 0) {
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    return 1;
}

// Looks at the tables only; no algorithm is fetched, so a 1 does not prove that a provider offers
// it.
int TSRN_HPKE_suite_supported(TSRN_HPKE_CIPHERSUITE suite)
{
    HpkeRows rows;
    return tsrn_hpke_rows(suite, &rows) ? 1 : 0;
}

size_t TSRN_HPKE_get_public_encap_size(TSRN_HPKE_CIPHERSUITE suite)
{
    size_t enclen = 0, taglen = 0;
    return hpke_expansion(suite, &enclen, &taglen) ? enclen : 0;
}

// For 100 bytes of clear text an AES-GCM suite gives 116, and the export-only row, with tag length
// 0, gives 100. An unknown suite gives 0.
size_t TSRN_HPKE_get_ciphertext_size(TSRN_HPKE_CIPHERSUITE suite, size_t clearlen)
{
    size_t enclen = 0, taglen = 0;
    if (!hpke_expansion(suite, &enclen, &taglen))
        return 0;
    return clearlen + taglen;
}

int TSRN_HPKE_str2suite(const char *str, TSRN_HPKE_CIPHERSUITE *suite)
{
    return tsrn_hpke_str2suite(str, suite);
}
