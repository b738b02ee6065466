// AlgorithmIdentifiers of the signatures the provider produces and the maps
// from fetched digests to object-table numbers.
#include "crypto/der_algid.h"

#include <cstring>

#include "crypto/ml_dsa.h"
#include "crypto/slh_dsa.h"
#include "tessarn/err.h"
#include "tessarn/proverr.h"
#include "tessarn/rsaerr.h"

namespace {


// Complete DER encodings (tag, length, content) with their lengths.
struct Precomp {
    // Not owned. Most entries point at the static arrays below, but write_nist_sig_algid points
    // this at a local array, so a Precomp must not outlive the bytes it names.
    const unsigned char *der;
    // Counts the tag and length bytes as well as the content: ed25519 has 5 here although its
    // content is 3 bytes long.
    size_t len;
};

// Each OID becomes a constexpr array, so sizeof gives its full length at compile time. In the
// three macros below the length byte 0x09 covers eight fixed bytes plus n, so n has to stay below
// 128, where an arc still fits in one byte.
#define OID(name, ...) constexpr unsigned char name[] = {__VA_ARGS__}
// 2.16.840.1.101.3.4.3.n (signature algorithms) and .4.2.n (hashes)
#define NIST_SIG(name, n) OID(name, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x03, n)
#define NIST_HASH(name, n) OID(name, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, n)
// 1.2.840.113549.1.1.n
#define PKCS1(name, n) OID(name, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, n)

OID(dsa_with_sha1, 0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x38, 0x04, 0x03);
NIST_SIG(dsa_with_sha224, 1);
NIST_SIG(dsa_with_sha256, 2);
NIST_SIG(dsa_with_sha384, 3);
NIST_SIG(dsa_with_sha512, 4);
NIST_SIG(dsa_with_sha3_224, 5);
NIST_SIG(dsa_with_sha3_256, 6);
NIST_SIG(dsa_with_sha3_384, 7);
NIST_SIG(dsa_with_sha3_512, 8);
OID(ecdsa_with_sha1, 0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x01);
OID(ecdsa_with_sha224, 0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03, 0x01);
OID(ecdsa_with_sha256, 0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03, 0x02);
OID(ecdsa_with_sha384, 0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03, 0x03);
OID(ecdsa_with_sha512, 0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03, 0x04);
NIST_SIG(ecdsa_with_sha3_224, 9);
NIST_SIG(ecdsa_with_sha3_256, 10);
NIST_SIG(ecdsa_with_sha3_384, 11);
NIST_SIG(ecdsa_with_sha3_512, 12);
OID(ed25519, 0x06, 0x03, 0x2B, 0x65, 0x70);
OID(ed448, 0x06, 0x03, 0x2B, 0x65, 0x71);
OID(sm2_with_sm3, 0x06, 0x08, 0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x83, 0x75);
PKCS1(rsa_encryption, 1);
PKCS1(md2_with_rsa, 2);
PKCS1(md4_with_rsa, 3);
PKCS1(md5_with_rsa, 4);
PKCS1(sha1_with_rsa, 5);
PKCS1(mgf1, 8);
PKCS1(rsassa_pss, 10);
PKCS1(sha256_with_rsa, 11);
PKCS1(sha384_with_rsa, 12);
PKCS1(sha512_with_rsa, 13);
PKCS1(sha224_with_rsa, 14);
PKCS1(sha512_224_with_rsa, 15);
PKCS1(sha512_256_with_rsa, 16);
OID(mdc2_with_rsa, 0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x0E);
OID(ripemd160_with_rsa, 0x06, 0x06, 0x2B, 0x24, 0x03, 0x03, 0x01, 0x02);
NIST_SIG(sha3_224_with_rsa, 13);
NIST_SIG(sha3_256_with_rsa, 14);
NIST_SIG(sha3_384_with_rsa, 15);
NIST_SIG(sha3_512_with_rsa, 16);
OID(sha1, 0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A);
NIST_HASH(sha256, 1);
NIST_HASH(sha384, 2);
NIST_HASH(sha512, 3);
NIST_HASH(sha224, 4);
NIST_HASH(sha512_224, 5);
NIST_HASH(sha512_256, 6);

// The argument must be one of the arrays themselves. With a pointer, sizeof would give the size of
// the pointer instead of the encoding.
#define P(x) Precomp{x, sizeof(x)}

// Pairs the number of a digest with an identifier. In the signature tables nid is the digest that
// was used, not the number of the signature algorithm.
struct NidOid {
    int nid;
    Precomp oid;
};

// SHA2-512/224 and SHA2-512/256 have numbers in kShaList but no row here or in kEcdsa, so the DSA
// and ECDSA writers return 0 for them.
constexpr NidOid kDsa[] = {
    {TSRN_NID_SHA1, P(dsa_with_sha1)},         {TSRN_NID_SHA224, P(dsa_with_sha224)},
    {TSRN_NID_SHA256, P(dsa_with_sha256)},     {TSRN_NID_SHA384, P(dsa_with_sha384)},
    {TSRN_NID_SHA512, P(dsa_with_sha512)},     {TSRN_NID_SHA3_224, P(dsa_with_sha3_224)},
    {TSRN_NID_SHA3_256, P(dsa_with_sha3_256)}, {TSRN_NID_SHA3_384, P(dsa_with_sha3_384)},
    {TSRN_NID_SHA3_512, P(dsa_with_sha3_512)},
};

constexpr NidOid kEcdsa[] = {
    {TSRN_NID_SHA1, P(ecdsa_with_sha1)},         {TSRN_NID_SHA224, P(ecdsa_with_sha224)},
    {TSRN_NID_SHA256, P(ecdsa_with_sha256)},     {TSRN_NID_SHA384, P(ecdsa_with_sha384)},
    {TSRN_NID_SHA512, P(ecdsa_with_sha512)},     {TSRN_NID_SHA3_224, P(ecdsa_with_sha3_224)},
    {TSRN_NID_SHA3_256, P(ecdsa_with_sha3_256)}, {TSRN_NID_SHA3_384, P(ecdsa_with_sha3_384)},
    {TSRN_NID_SHA3_512, P(ecdsa_with_sha3_512)},
};

// Has no rows for MD5-SHA1 and SM3, although kRsaLegacyList knows both.
// tsrn_digest_rsa_sign_get_md_nid can therefore return a number for which no RSA identifier can be
// written.
constexpr NidOid kRsa[] = {
    {TSRN_NID_MD2, P(md2_with_rsa)},
    {TSRN_NID_MD5, P(md5_with_rsa)},
    {TSRN_NID_SHA1, P(sha1_with_rsa)},
    {TSRN_NID_MDC2, P(mdc2_with_rsa)},
    {TSRN_NID_RIPEMD160, P(ripemd160_with_rsa)},
    {TSRN_NID_MD4, P(md4_with_rsa)},
    {TSRN_NID_SHA256, P(sha256_with_rsa)},
    {TSRN_NID_SHA384, P(sha384_with_rsa)},
    {TSRN_NID_SHA512, P(sha512_with_rsa)},
    {TSRN_NID_SHA224, P(sha224_with_rsa)},
    {TSRN_NID_SHA512_224, P(sha512_224_with_rsa)},
    {TSRN_NID_SHA512_256, P(sha512_256_with_rsa)},
    {TSRN_NID_SHA3_224, P(sha3_224_with_rsa)},
    {TSRN_NID_SHA3_256, P(sha3_256_with_rsa)},
    {TSRN_NID_SHA3_384, P(sha3_384_with_rsa)},
    {TSRN_NID_SHA3_512, P(sha3_512_with_rsa)},
};

// The hashes RSASSA-PSS parameters may name (for the hash and for MGF1).
constexpr NidOid kPssHashes[] = {
    {TSRN_NID_SHA1, P(sha1)},         {TSRN_NID_SHA224, P(sha224)},
    {TSRN_NID_SHA256, P(sha256)},     {TSRN_NID_SHA384, P(sha384)},
    {TSRN_NID_SHA512, P(sha512)},     {TSRN_NID_SHA512_224, P(sha512_224)},
    {TSRN_NID_SHA512_256, P(sha512_256)},
};

// The array size is deduced from the argument, so the loop covers exactly the given table. The
// result points into that table and is null when no row matches.
template <size_t N>
const Precomp *find_oid(const NidOid (&table)[N], int nid)
{
    for (const auto &row : table)
        if (row.nid == nid)
            return &row.oid;
    return nullptr;
}

// SEQUENCE { oid [, NULL] } written end first, optionally inside [tag].
int write_algid(WPACKET *pkt, int tag, const Precomp &oid, bool null_param)
{
    // As the packet fills backwards, the NULL is written before the OID so that it follows the OID
    // in the finished bytes. A PKCS1 OID of 11 bytes with the 2-byte NULL gives a SEQUENCE with 13
    // bytes of content. The chain stops at the first failing step and may leave the packet partly
    // written.
    return tsrn_der_begin_sequence(pkt, tag)
           && (!null_param || tsrn_der_put_null(pkt, DER_NO_CONTEXT))
           && tsrn_der_put_precompiled(pkt, DER_NO_CONTEXT, oid.der, oid.len)
           && tsrn_der_end_sequence(pkt, tag);
}

// Looks the digest up before writing, so an unknown one returns 0 with the packet untouched. No
// NULL is added, because DSA and ECDSA identifiers carry no parameters.
template <size_t N>
int write_by_nid(WPACKET *pkt, int tag, const NidOid (&table)[N], int mdnid)
{
    const Precomp *oid = find_oid(table, mdnid);
    return oid != nullptr && write_algid(pkt, tag, *oid, false);
}

// The lookup returns the first row whose name the digest answers to. A digest added here gets a
// number at once, but its signatures can be encoded only after the OID tables gain a row too.
constexpr TSRN_DIGEST_NID kShaList[] = {
    {"SHA1", TSRN_NID_SHA1},           {"SHA2-224", TSRN_NID_SHA224},
    {"SHA2-256", TSRN_NID_SHA256},     {"SHA2-384", TSRN_NID_SHA384},
    {"SHA2-512", TSRN_NID_SHA512},     {"SHA2-512/224", TSRN_NID_SHA512_224},
    {"SHA2-512/256", TSRN_NID_SHA512_256}, {"SHA3-224", TSRN_NID_SHA3_224},
    {"SHA3-256", TSRN_NID_SHA3_256},   {"SHA3-384", TSRN_NID_SHA3_384},
    {"SHA3-512", TSRN_NID_SHA3_512},
};

constexpr TSRN_DIGEST_NID kRsaLegacyList[] = {
    {"MD5", TSRN_NID_MD5},   {"MD5-SHA1", TSRN_NID_MD5_SHA1}, {"MD2", TSRN_NID_MD2},
    {"MD4", TSRN_NID_MD4},   {"MDC2", TSRN_NID_MDC2},         {"RIPEMD160", TSRN_NID_RIPEMD160},
    {"SM3", TSRN_NID_SM3},
};

// The salt length that RSASSA-PSS parameters imply when the field is absent, in bytes.
constexpr int kDefaultSaltLen = 20;

}  // namespace

// Returns 0 both for a null digest and for one that is not in the list, so callers cannot tell the
// two apart. Matching goes through EVP_MD_is_a and not by comparing strings.
int tsrn_digest_md_to_nid(const EVP_MD *md, const TSRN_DIGEST_NID *list, size_t count)
{
    if (md == nullptr)
        return 0;
    for (size_t i = 0; i < count; i++)
        if (EVP_MD_is_a(md, list[i].name))
            return list[i].nid;
    return 0;
}

int tsrn_digest_get_sha_nid(const EVP_MD *md)
{
    return tsrn_digest_md_to_nid(md, kShaList, sizeof(kShaList) / sizeof(kShaList[0]));
}

// Tries the SHA names first and the older digests only if none of them matched. 0 means that
// neither list knows the digest.
int tsrn_digest_rsa_sign_get_md_nid(const EVP_MD *md)
{
    int nid = tsrn_digest_get_sha_nid(md);
    if (nid == 0)
        nid = tsrn_digest_md_to_nid(md, kRsaLegacyList,
                                    sizeof(kRsaLegacyList) / sizeof(kRsaLegacyList[0]));
    return nid;
}

int tsrn_DER_w_algorithmIdentifier_DSA_with_MD(WPACKET *pkt, int tag, const void *, int mdnid)
{
    return write_by_nid(pkt, tag, kDsa, mdnid);
}

int tsrn_DER_w_algorithmIdentifier_ECDSA_with_MD(WPACKET *pkt, int tag, const void *, int mdnid)
{
    return write_by_nid(pkt, tag, kEcdsa, mdnid);
}

int tsrn_DER_w_algorithmIdentifier_MDWithRSAEncryption(WPACKET *pkt, int tag, int mdnid)
{
    const Precomp *oid = find_oid(kRsa, mdnid);
    // A digest without an RSA identifier gives -1, while a failed packet write gives 0. The DSA
    // and ECDSA writers return 0 in both cases. A caller that only tests for nonzero would take -1
    // for success.
    if (oid == nullptr)
        return -1;
    // PKCS #1 v1.5 signature identifiers carry an explicit NULL parameter, unlike the DSA, ECDSA
    // and EdDSA ones.
    return write_algid(pkt, tag, *oid, true);
}

int tsrn_DER_w_algorithmIdentifier_ED25519(WPACKET *pkt, int tag, const void *)
{
    return write_algid(pkt, tag, P(ed25519), false);
}

int tsrn_DER_w_algorithmIdentifier_ED448(WPACKET *pkt, int tag, const void *)
{
    return write_algid(pkt, tag, P(ed448), false);
}

int tsrn_DER_w_algorithmIdentifier_SM2_with_MD(WPACKET *pkt, int tag, const void *, int mdnid)
{
    // The digest is compared first, so anything other than SM3 returns 0 before the packet is
    // touched.
    return mdnid == TSRN_NID_SM3 && write_algid(pkt, tag, P(sm2_with_sm3), false);
}

// Unrestricted means no record at all or one with all five fields zero. A record with salt_len 0
// but a hash set still counts as a restriction.
static bool pss_unrestricted(const TSRN_RSA_PSS_RESTRICTION *pss)
{
    return pss == nullptr
           || (pss->hash_nid == 0 && pss->mgf_nid == 0 && pss->mgf1_hash_nid == 0
               && pss->salt_len == 0 && pss->trailer_field == 0);
}

// Example: SHA-256 for both hashes and a salt of 32 writes field 2, then field 1, then field 0.
// With SHA-1 for both and a salt of 20 every field is a default and the result is an empty
// SEQUENCE.
int tsrn_DER_w_RSASSA_PSS_params(WPACKET *pkt, int tag, const TSRN_RSA_PSS_RESTRICTION *pss)
{
    // There is nothing to encode for an unrestricted key, and the result is the same 0 as for a
    // failure. Callers have to test pss_unrestricted first if they want to treat that case as
    // success.
    if (pss_unrestricted(pss))
        return 0;
    // The length is cast to uint32_t further down, where -1 would turn into 4294967295.
    if (pss->salt_len < 0) {
        ERR_raise(ERR_LIB_RSA, RSA_R_INVALID_SALT_LENGTH);
        return 0;
    }
    if (pss->trailer_field != 1) {
        ERR_raise(ERR_LIB_RSA, RSA_R_INVALID_TRAILER);
        return 0;
    }
    // Both hashes are resolved before the first write, so an unsupported one leaves the packet
    // untouched. SHA-1 needs its row as well, even though its OID is then left out as the default.
    // This failure returns 0 without raising an error.
    const Precomp *hash = find_oid(kPssHashes, pss->hash_nid);
    const Precomp *mgf1_hash = find_oid(kPssHashes, pss->mgf1_hash_nid);
    if (hash == nullptr || pss->mgf_nid != TSRN_NID_MGF1 || mgf1_hash == nullptr)
        return 0;
    // Fields equal to their defaults are left out; the trailer field is
    // always the default 1.  Written last field first.
    return tsrn_der_begin_sequence(pkt, tag)
           && (pss->salt_len == kDefaultSaltLen
               || tsrn_der_put_uint32(pkt, 2, static_cast<uint32_t>(pss->salt_len)))
           && (pss->mgf1_hash_nid == TSRN_NID_SHA1
               || (tsrn_der_begin_sequence(pkt, 1) && write_algid(pkt, DER_NO_CONTEXT, *mgf1_hash, true)
                   && tsrn_der_put_precompiled(pkt, DER_NO_CONTEXT, mgf1, sizeof(mgf1))
                   && tsrn_der_end_sequence(pkt, 1)))
           && (pss->hash_nid == TSRN_NID_SHA1 || write_algid(pkt, 0, *hash, true))
           && tsrn_der_end_sequence(pkt, tag);
}

int tsrn_DER_w_algorithmIdentifier_RSA(WPACKET *pkt, int tag, int rsa_type,
                                       const TSRN_RSA_PSS_RESTRICTION *pss)
{
    switch (rsa_type) {
    case TSRN_RSA_TYPE_RSA:
        return write_algid(pkt, tag, P(rsa_encryption), false);
    // An unrestricted PSS key gets the OID alone, with the parameters absent. For a restricted key
    // the parameters are written before the OID so that they end up after it.
    case TSRN_RSA_TYPE_RSASSAPSS:
        return tsrn_der_begin_sequence(pkt, tag)
               && (pss_unrestricted(pss) || tsrn_DER_w_RSASSA_PSS_params(pkt, DER_NO_CONTEXT, pss))
               && tsrn_der_put_precompiled(pkt, DER_NO_CONTEXT, rsassa_pss, sizeof(rsassa_pss))
               && tsrn_der_end_sequence(pkt, tag);
    default:
        return 0;
    }
}

// Checks that the key type allows the operation and reports its direction: 1 for signing,
// encrypting and encapsulating, 0 for their counterparts. outprotect is written only on success,
// so it must not be read after a 0 return.
int tsrn_rsa_key_op_get_protect(const RSA *rsa, int operation, int *outprotect)
{
    int protect = 0;
    switch (operation) {
    // Signing and verifying leave the switch before the key type check, so plain RSA and RSA-PSS
    // keys are both accepted.
    case EVP_PKEY_OP_SIGN:
    case EVP_PKEY_OP_SIGNMSG:
        protect = 1;
        break;
    case EVP_PKEY_OP_VERIFY:
    case EVP_PKEY_OP_VERIFYMSG:
        break;
    // These two differ from the cases below only in direction, so they set it and fall into the
    // same key type check.
    case EVP_PKEY_OP_ENCRYPT:
    case EVP_PKEY_OP_ENCAPSULATE:
        protect = 1;
        [[fallthrough]];
    // Verify-recover sits with decryption and not with verification, because PSS does not let a
    // verifier recover the signed digest.
    case EVP_PKEY_OP_VERIFYRECOVER:
    case EVP_PKEY_OP_DECRYPT:
    case EVP_PKEY_OP_DECAPSULATE:
        // An RSA-PSS key is for signatures only.
        if (RSA_query_flags(rsa, TSRN_RSA_TYPE_MASK) == TSRN_RSA_TYPE_RSASSAPSS) {
            ERR_raise_data(ERR_LIB_PROV, PROV_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE,
                           "operation: %d", operation);
            return 0;
        }
        break;
    default:
        ERR_raise_data(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR, "invalid operation: %d", operation);
        return 0;
    }
    *outprotect = protect;
    return 1;
}

// ---- post-quantum signatures: 2.16.840.1.101.3.4.3.17 to .31 ----

namespace {

// The last arc is known only at run time, so the encoding is built in a local array that lives
// until write_algid returns. arc must be below 128 to fit its single byte; the callers below pass
// 17 to 31.
int write_nist_sig_algid(WPACKET *pkt, int tag, unsigned char arc)
{
    const unsigned char oid[] = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x03, arc};
    return write_algid(pkt, tag, Precomp{oid, sizeof(oid)}, false);
}

}  // namespace

int tsrn_DER_w_algorithmIdentifier_ML_DSA(WPACKET *pkt, int tag, const void *ml_dsa_key)
{
    if (ml_dsa_key == nullptr)
        return 0;
    const int type = tsrn_ml_dsa_key_params(static_cast<const ML_DSA_KEY *>(ml_dsa_key))->evp_type;
    // Relies on the three ML-DSA object numbers being consecutive and equal to what evp_type
    // holds: 1457 gives arc 17, 1458 gives 18 and 1459 gives 19.
    constexpr int kMlDsa44 = 1457, kMlDsa87 = 1459;
    // Without this range check another type would yield an arc that belongs to a different
    // algorithm.
    if (type < kMlDsa44 || type > kMlDsa87)
        return 0;
    return write_nist_sig_algid(pkt, tag, (unsigned char)(17 + type - kMlDsa44));
}

int tsrn_DER_w_algorithmIdentifier_SLH_DSA(WPACKET *pkt, int tag, const void *slh_dsa_key)
{
    // The order is part of the encoding, because the index is added to 20: SHA2-128s gives arc 20,
    // SHAKE-128s at index 6 gives 26 and SHAKE-256f at index 11 gives 31. Moving a name would
    // change the identifier written for it.
    static const char *const sets[] = {
        "SLH-DSA-SHA2-128s",  "SLH-DSA-SHA2-128f",  "SLH-DSA-SHA2-192s",  "SLH-DSA-SHA2-192f",
        "SLH-DSA-SHA2-256s",  "SLH-DSA-SHA2-256f",  "SLH-DSA-SHAKE-128s", "SLH-DSA-SHAKE-128f",
        "SLH-DSA-SHAKE-192s", "SLH-DSA-SHAKE-192f", "SLH-DSA-SHAKE-256s", "SLH-DSA-SHAKE-256f"};
    if (slh_dsa_key == nullptr)
        return 0;
    // The name has to match exactly, including case. A null name or one outside the list falls
    // through the loop and returns 0.
    const char *name = tsrn_slh_dsa_key_get_name(static_cast<const SLH_DSA_KEY *>(slh_dsa_key));
    for (unsigned char i = 0; i < sizeof(sets) / sizeof(sets[0]); i++)
        if (name != nullptr && strcmp(name, sets[i]) == 0)
            return write_nist_sig_algid(pkt, tag, (unsigned char)(20 + i));
    return 0;
}
