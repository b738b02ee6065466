// The password MAC of PKCS#12 containers: the PKCS#12 key derivation, the
// PBKDF2 derivation of PBMAC1 and of GOST digests, the HMAC over the
// authenticated safes, and the limit on iteration counts read from files.
#include <atomic>
#include <limits.h>
#include <stddef.h>
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/evp.h>
#include <tessarn/objects.h>
#include <tessarn/pkcs12.h>
#include <tessarn/pkcs5.h>

#include "crypto/evp.h"
#include "internal/files.h"
#include "internal/obj_nids.h"
#include "p12_local.h"

namespace {

// Computes and checks the password MAC of a container. PKCS12_verify_mac picks the digest from the
// MAC algorithm, pkcs12_gen_mac derives a key from the password and runs HMAC over the authsafes
// content, and the result is compared with the stored digest. The key comes from the PKCS#12
// derivation, from PBKDF2 with PBMAC1 parameters, or from PBKDF2 in a fixed layout for GOST
// digests. The iteration limit is process-wide state, held in an atomic so it can be changed while
// other threads parse; 0 means no limit beyond int.
std::atomic<uint64_t> g_max_iterations{0};

// The digest of an HMAC algorithm (PBMAC1's MAC and PRF), or NID_undef.
int hmac_to_md_nid(int hmac_nid)
{
    return tsrn_hmac_nid_to_md_nid(hmac_nid);
}

bool is_gost_md(int nid)
{
    return nid == NID_md_gost94 || nid == NID_md_gost12_256 || nid == NID_md_gost12_512;
}

PBMAC1PARAM *unpack_pbmac1(const X509_ALGOR *alg)
{
    return static_cast<PBMAC1PARAM *>(ASN1_TYPE_unpack_sequence(PBMAC1PARAM_it(),
                                                                alg->parameter));
}

}  // namespace

namespace tsrn_pkcs12 {

bool iteration_count_allowed(int64_t iter)
{
    const uint64_t max = g_max_iterations.load(std::memory_order_relaxed);
    // Counts below 1 are ruled out first, so the cast to unsigned cannot turn a negative count
    // into a huge one, and the INT_MAX bound lets callers cast to int. With a limit of 10000,
    // 10000 passes and 10001 is refused; with 0, counts up to 2147483647 pass.
    if (iter < 1 || iter > INT_MAX || (max != 0 && (uint64_t)iter > max)) {
        ERR_raise_data(ERR_LIB_PKCS12, ERR_R_UNSUPPORTED, "iteration count %lld not allowed",
                       (long long)iter);
        return false;
    }
    return true;
}

}  // namespace tsrn_pkcs12

extern "C" {

void PKCS12_set_max_iterations(uint64_t max_iter)
{
    g_max_iterations.store(max_iter, std::memory_order_relaxed);
}

uint64_t PKCS12_get_max_iterations(void)
{
    return g_max_iterations.load(std::memory_order_relaxed);
}

// Returns the key length, or -1 on failure. key must have room for PKCS12_MAX_MAC_LENGTH bytes,
// since the length comes from the parameters and not from the caller.
int PBMAC1_PBKDF2_HMAC(TSRN_LIB_CTX *ctx, const char *propq, const char *pass, int passlen,
                       const X509_ALGOR *macalg, unsigned char *key)
{
    int ret = -1;
    PBKDF2PARAM *pbkdf2 = nullptr;
    EVP_MD *md = nullptr;
    PBMAC1PARAM *param = unpack_pbmac1(macalg);
    int64_t iter = 0, keylen = 0;
    if (param == nullptr || param->keyDerivationFunc == nullptr
        || OBJ_obj2nid(param->keyDerivationFunc->algorithm) != NID_PBKDF2
        || (pbkdf2 = static_cast<PBKDF2PARAM *>(ASN1_TYPE_unpack_sequence(
                PBKDF2PARAM_it(), param->keyDerivationFunc->parameter)))
               == nullptr) {
        ERR_raise_data(ERR_LIB_PKCS12, ERR_R_PASSED_INVALID_ARGUMENT, "PBMAC1_get1_pbkdf2_param");
        ERR_raise(ERR_LIB_PKCS12, ERR_R_UNSUPPORTED);
        goto end;
    }
    {
        // An absent PRF means HMAC with SHA-1, the default of the PBKDF2 parameters. The braces
        // end the scope of these constants before the label, because C++ forbids a goto to jump
        // over their initialisation.
        const int prf_nid =
            pbkdf2->prf != nullptr ? OBJ_obj2nid(pbkdf2->prf->algorithm) : NID_hmacWithSHA1;
        const int md_nid = hmac_to_md_nid(prf_nid);
        md = md_nid != NID_undef ? EVP_MD_fetch(ctx, OBJ_nid2sn(md_nid), propq) : nullptr;
        if (md == nullptr) {
            ERR_raise(ERR_LIB_PKCS12, ERR_R_FETCH_FAILED);
            goto end;
        }
    }
    if (pbkdf2->salt == nullptr || pbkdf2->salt->type != V_ASN1_OCTET_STRING) {
        ERR_raise_data(ERR_LIB_PKCS12, PKCS12_R_PARSE_ERROR, "Invalid Salt");
        goto end;
    }
    // A missing or unreadable length becomes 0 and so fails the range check below, which also
    // keeps the output inside key: 32 passes, 16 does not.
    if (pbkdf2->keylength == nullptr || !ASN1_INTEGER_get_int64(&keylen, pbkdf2->keylength))
        keylen = 0;
    if (keylen < 20 || keylen > PKCS12_MAX_MAC_LENGTH) {
        ERR_raise_data(ERR_LIB_PKCS12, PKCS12_R_PARSE_ERROR,
                       "Invalid Key length (%d is not in the range 20..64)",
                       keylen < INT_MIN || keylen > INT_MAX ? -1 : (int)keylen);
        goto end;
    }
    if (!ASN1_INTEGER_get_int64(&iter, pbkdf2->iter)
        || !tsrn_pkcs12::iteration_count_allowed(iter))
        goto end;
    {
        const ASN1_OCTET_STRING *salt = pbkdf2->salt->value.octet_string;
        if (pass == nullptr) {
            pass = "";
            passlen = 0;
        } else if (passlen < 0) {
            passlen = (int)strlen(pass);
        }
        if (!PKCS5_derive_pbkdf2_ex(pass, passlen, salt->data, salt->length, (int)iter, md,
                                    (int)keylen, key, ctx, propq)) {
            ERR_raise(ERR_LIB_PKCS12, ERR_R_INTERNAL_ERROR);
            goto end;
        }
    }
    ret = (int)keylen;
end:
    EVP_MD_free(md);
    PBKDF2PARAM_free(pbkdf2);
    PBMAC1PARAM_free(param);
    return ret;
}

// p12->mac must be present. mac needs room for the digest's full output, and *maclen is written on
// success alone. With pbmac1_md_nid set and no callback the key comes from the PBMAC1 parameters,
// otherwise from the callback, the GOST layout or the PKCS#12 derivation.
int pkcs12_gen_mac(PKCS12 *p12, const char *pass, int passlen, unsigned char *mac,
                   unsigned int *maclen, int pbmac1_md_nid, int pbmac1_kdf_nid,
                   PKCS12_KEYGEN_FN *pkcs12_key_gen)
{
    PKCS7 *safes = p12->authsafes;
    if (safes == nullptr || OBJ_obj2nid(safes->type) != NID_pkcs7_data) {
        ERR_raise(ERR_LIB_PKCS12, PKCS12_R_CONTENT_TYPE_NOT_DATA);
        return 0;
    }
    if (safes->d.data == nullptr) {
        ERR_raise(ERR_LIB_PKCS12, PKCS12_R_DECODE_ERROR);
        return 0;
    }
    TSRN_LIB_CTX *libctx = safes->ctx.libctx;
    const char *propq = safes->ctx.propq;
    const ASN1_OCTET_STRING *salt = p12->mac->salt;
    // The field is optional with a default of 1, which stands when it is absent.
    int64_t iter = 1;
    if (p12->mac->iter != nullptr && !ASN1_INTEGER_get_int64(&iter, p12->mac->iter)) {
        ERR_raise(ERR_LIB_PKCS12, PKCS12_R_DECODE_ERROR);
        return 0;
    }
    if (!tsrn_pkcs12::iteration_count_allowed(iter))
        return 0;
    if (salt == nullptr || p12->mac->dinfo == nullptr || p12->mac->dinfo->algor == nullptr)
        return 0;

    char md_name[80];
    // PBMAC1's algorithm identifier names the scheme and not a digest, so the digest has to come
    // from the caller there. The text form serves both the fetch and the HMAC call.
    const ASN1_OBJECT *md_obj = pbmac1_md_nid != NID_undef ? OBJ_nid2obj(pbmac1_md_nid)
                                                           : p12->mac->dinfo->algor->algorithm;
    if (md_obj == nullptr || OBJ_obj2txt(md_name, sizeof(md_name), md_obj, 0) <= 0) {
        ERR_raise(ERR_LIB_PKCS12, PKCS12_R_UNKNOWN_DIGEST_ALGORITHM);
        return 0;
    }
    // Errors left behind by a fetch that succeeds are discarded by popping to the mark; on failure
    // they are kept under the digest error.
    ERR_set_mark();
    EVP_MD *md = EVP_MD_fetch(libctx, md_name, propq);
    if (md == nullptr) {
        ERR_clear_last_mark();
        ERR_raise(ERR_LIB_PKCS12, PKCS12_R_UNKNOWN_DIGEST_ALGORITHM);
        return 0;
    }
    ERR_pop_to_mark();
    int ret = 0;
    EVP_MD *kdf_md = nullptr;
    unsigned char key[PKCS12_MAX_MAC_LENGTH];
    unsigned char gost_out[96];
    int keylen = EVP_MD_get_size(md);
    const int md_nid = EVP_MD_get_type(md);
    size_t outlen = 0;
    // The key buffer holds one digest output; a longer digest is refused.
    if (keylen <= 0 || keylen > PKCS12_MAX_MAC_LENGTH) {
        ERR_raise(ERR_LIB_PKCS12, PKCS12_R_UNKNOWN_DIGEST_ALGORITHM);
        goto end;
    }
    if (pbmac1_md_nid == NID_undef || pkcs12_key_gen != nullptr) {
        // The environment variable, set to anything, brings back the general PKCS#12 derivation
        // for GOST digests.
        if (is_gost_md(md_nid) && tsrn_env_lookup("LEGACY_GOST_PKCS12") == nullptr) {
            const char *pw = pass != nullptr ? pass : "";
            const int pwlen = pass != nullptr ? passlen : 0;
            if (!PKCS5_derive_pbkdf2_ex(pw, pwlen, salt->data, salt->length, (int)iter, md,
                                        (int)sizeof(gost_out), gost_out, libctx, propq)) {
                ERR_raise(ERR_LIB_PKCS12, PKCS12_R_KEY_GEN_ERROR);
                goto end;
            }
            keylen = 32;
            // 96 bytes are derived and the last third, bytes 64 to 95, becomes the HMAC key.
            memcpy(key, gost_out + 64, 32);
        } else {
            const EVP_MD *use_md = md;
            if (pbmac1_kdf_nid != NID_undef) {
                char kdf_name[128];
                if (OBJ_obj2txt(kdf_name, sizeof(kdf_name), OBJ_nid2obj(pbmac1_kdf_nid), 0) <= 0
                    || (kdf_md = EVP_MD_fetch(libctx, kdf_name, propq)) == nullptr)
                    goto end;
                use_md = kdf_md;
            }
            const int r = pkcs12_key_gen != nullptr
                              ? pkcs12_key_gen(pass, passlen, salt->data, salt->length,
                                               PKCS12_MAC_ID, (int)iter, keylen, key, use_md,
                                               libctx, propq)
                              : PKCS12_key_gen_utf8_ex(pass, passlen, salt->data, salt->length,
                                                       PKCS12_MAC_ID, (int)iter, keylen, key,
                                                       md, libctx, propq);
            if (r != 1) {
                ERR_raise(ERR_LIB_PKCS12, PKCS12_R_KEY_GEN_ERROR);
                goto end;
            }
        }
    } else {
        // The key length comes from the parameters and may differ from the digest size, such as 32
        // bytes with SHA-512.
        keylen = PBMAC1_PBKDF2_HMAC(libctx, propq, pass, passlen, p12->mac->dinfo->algor, key);
        if (keylen < 0)
            goto end;
    }
    // The MAC covers the content octets of the data, without the tag and length of the octet
    // string.
    if (EVP_Q_mac(libctx, "HMAC", propq, md_name, nullptr, key, (size_t)keylen,
                  safes->d.data->data, (size_t)safes->d.data->length, mac,
                  (size_t)EVP_MD_get_size(md), &outlen)
            == nullptr
        || outlen > UINT_MAX)
        goto end;
    *maclen = (unsigned int)outlen;
    ret = 1;
end:
    // Reached by success and failure alike once the buffers exist, so key material does not stay
    // on the stack.
    TESSARN_wipe(key, sizeof(key));
    TESSARN_wipe(gost_out, sizeof(gost_out));
    EVP_MD_free(kdf_md);
    EVP_MD_free(md);
    return ret;
}

int PKCS12_verify_mac(PKCS12 *p12, const char *pass, int passlen)
{
    if (p12 == nullptr || p12->mac == nullptr) {
        ERR_raise(ERR_LIB_PKCS12, PKCS12_R_MAC_ABSENT);
        return 0;
    }
    // A null password is left null, so the derivation can tell it from an empty one.
    if (pass != nullptr && passlen < 0)
        passlen = (int)strlen(pass);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int maclen = 0;
    const X509_ALGOR *alg = p12->mac->dinfo != nullptr ? p12->mac->dinfo->algor : nullptr;
    if (alg == nullptr) {
        ERR_raise(ERR_LIB_PKCS12, PKCS12_R_MAC_GENERATION_ERROR);
        return 0;
    }
    int ok;
    if (OBJ_obj2nid(alg->algorithm) == NID_PBMAC1) {
        PBMAC1PARAM *param = unpack_pbmac1(alg);
        if (param == nullptr) {
            ERR_raise(ERR_LIB_PKCS12, ERR_R_UNSUPPORTED);
            return 0;
        }
        const int md_nid = param->messageAuthScheme != nullptr
                               ? hmac_to_md_nid(OBJ_obj2nid(param->messageAuthScheme->algorithm))
                               : NID_undef;
        PBMAC1PARAM_free(param);
        // An unknown MAC scheme gives NID_undef, and stopping here matters: passed on, it would
        // select the PKCS#12 derivation instead.
        ok = md_nid != NID_undef
             && pkcs12_gen_mac(p12, pass, passlen, mac, &maclen, md_nid, NID_undef, nullptr);
    } else {
        ok = pkcs12_gen_mac(p12, pass, passlen, mac, &maclen, NID_undef, NID_undef, nullptr);
    }
    if (!ok) {
        ERR_raise(ERR_LIB_PKCS12, PKCS12_R_MAC_GENERATION_ERROR);
        return 0;
    }
    const ASN1_OCTET_STRING *stored = p12->mac->dinfo->digest;
    // The lengths must agree before the comparison, which reads maclen bytes from stored->data.
    if (stored == nullptr || (unsigned int)stored->length != maclen)
        return 0;
    // Compares in constant time, so timing does not tell how many leading bytes matched.
    return CRYPTO_memcmp(mac, stored->data, maclen) == 0 ? 1 : 0;
}

}  // extern "C"
