// The certificate extension cache: the extensions verification and the
// purpose checks need, decoded once per certificate into flag bits, usage
// masks and kept structures; the tests built on it (CA status, authority
// key identifier, plausible issuer, issuer may sign, signature algorithm
// against key). The purpose table is in v3_purp_table.cc.
#include <stddef.h>
#include <string.h>

#include <atomic>

#include <tessarn/asn1.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/evp.h>
#include <tessarn/evp_pkey.h>
#include <tessarn/objects.h>
#include <tessarn/rand.h>
#include <tessarn/stack.h>
#include <tessarn/x509.h>
#include <tessarn/x509_purpose.h>
#include <tessarn/x509err.h>
#include <tessarn/x509v3.h>

#include "crypto/siphash.h"
#include "crypto/x509_cert.h"
#include "internal/obj_nids.h"
#include "x509_rows.h"

namespace {

// Verification codes the tests below return.
enum : int {
    kOk = 0,
    kCertSignatureFailure = 7,
    kNoIssuerPublicKey = 24,
    kSubjectIssuerMismatch = 29,
    kAkidSkidMismatch = 30,
    kAkidIssuerSerialMismatch = 31,
    kKeyUsageNoCertSign = 32,
    kKeyUsageNoDigitalSignature = 39,
    kUnsupportedSignatureAlgorithm = 76,
    kSignatureAlgorithmMismatch = 77,
};

// ---- proxyCertInfo ----
// ProxyCertInfo ::= SEQUENCE { pCPathLenConstraint INTEGER OPTIONAL,
//                              proxyPolicy ProxyPolicy }
// ProxyPolicy ::= SEQUENCE { policyLanguage OBJECT IDENTIFIER,
//                            policy OCTET STRING OPTIONAL }
struct ProxyPolicy {
    // Mandatory in the template below, unlike policy, which is null when the encoding leaves it
    // out.
    ASN1_OBJECT *language;
    ASN1_OCTET_STRING *policy;
};

struct ProxyCertInfo {
    // Null when the certificate sets no limit; the cached proxy path length then stays at -1.
    ASN1_INTEGER *path_len;
    ProxyPolicy *policy;
};

// The entries follow the order of the fields in the encoding, and each offset tells the ASN.1 code
// where to store the decoded pointer.
const ASN1_TEMPLATE kProxyPolicyTt[] = {
    {0, 0, offsetof(ProxyPolicy, language), "policyLanguage", ASN1_OBJECT_it},
    {ASN1_TFLG_OPTIONAL, 0, offsetof(ProxyPolicy, policy), "policy", ASN1_OCTET_STRING_it},
};

const ASN1_ITEM *proxy_policy_it()
{
    // The 2 is the number of templates in kProxyPolicyTt and has to change together with that
    // array.
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kProxyPolicyTt, 2,
                                 nullptr, sizeof(ProxyPolicy), "PROXY_POLICY"};
    return &it;
}

const ASN1_TEMPLATE kProxyCertInfoTt[] = {
    {ASN1_TFLG_OPTIONAL, 0, offsetof(ProxyCertInfo, path_len), "pcPathLengthConstraint",
     ASN1_INTEGER_it},
    {0, 0, offsetof(ProxyCertInfo, policy), "proxyPolicy", proxy_policy_it},
};

const ASN1_ITEM *proxy_cert_info_it()
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kProxyCertInfoTt, 2,
                                 nullptr, sizeof(ProxyCertInfo), "PROXY_CERT_INFO_EXTENSION"};
    return &it;
}

// ---- Decoding one extension ----
enum class Ext { kAbsent, kDecoded, kBad };

// The only extension of type nid decoded through its method: absent,
// decoded (*out owned by the caller), or bad (undecodable or repeated).
Ext ext_get(const X509 *x, int nid, void **out)
{
    // X509_get_ext_d2i reports through crit why it returned null: -1 means that the extension is
    // not there, and other values that it is repeated or did not decode.
    int crit = -1;
    *out = X509_get_ext_d2i(x, nid, &crit, nullptr);
    if (*out != nullptr)
        return Ext::kDecoded;
    return crit == -1 ? Ext::kAbsent : Ext::kBad;
}

// The same with an item of this file.
Ext ext_get_item(const X509 *x, int nid, const ASN1_ITEM *it, void **out)
{
    *out = nullptr;
    const int idx = X509_get_ext_by_NID(x, nid, -1);
    if (idx < 0)
        return Ext::kAbsent;
    // Searching on from idx finds a second extension of the same type, which makes the result bad
    // before anything is decoded.
    if (X509_get_ext_by_NID(x, nid, idx) >= 0)
        return Ext::kBad;
    const ASN1_OCTET_STRING *v = X509_EXTENSION_get_data(X509_get_ext(x, idx));
    // The decoder advances the pointer it is given, so it works on a copy and the extension's own
    // data pointer stays put.
    const unsigned char *p = v->data;
    *out = ASN1_item_d2i(nullptr, &p, v->length, it);
    return *out != nullptr ? Ext::kDecoded : Ext::kBad;
}

// Packs the first two bytes of a bit string with byte 0 in the low half; missing bytes count as
// zero. The first named bit is therefore 0x80 and the ninth 0x8000: a single byte 0x06 gives
// 0x0006, and the bytes 0x00 0x80 give 0x8000.
uint32_t bits16(const ASN1_BIT_STRING *b)
{
    uint32_t v = 0;
    if (b->length > 0)
        v = b->data[0];
    if (b->length > 1)
        v |= static_cast<uint32_t>(b->data[1]) << 8;
    return v;
}

// Maps an extended key usage to its mask bit. Unlisted usages give 0, so they add nothing when the
// results are combined, and both server-gated identifiers share one bit.
uint32_t xku_bit(int nid)
{
    switch (nid) {
    case NID_serverAuth:
        return XKU_SSL_SERVER;
    case NID_clientAuth:
        return XKU_SSL_CLIENT;
    case NID_emailProtection:
        return XKU_SMIME;
    case NID_codeSigning:
        return XKU_CODE_SIGN;
    case NID_msSGC:
    case NID_nsSGC:
        return XKU_SGC;
    case NID_OCSPSigning:
        return XKU_OCSP_SIGN;
    case NID_timeStamping:
        return XKU_TIMESTAMP;
    case NID_DVCS:
        return XKU_DVCS;
    case NID_anyExtendedKeyUsage:
        return XKU_ANYEKU;
    default:
        return 0;
    }
}

// Extensions whose criticality verification honours, sorted by NID.
constexpr int kSupportedNids[] = {
    NID_nsCertType,          NID_keyUsage,          NID_subjectAltName,
    NID_basicConstraints,    NID_certificatePolicies, NID_crlDistributionPoints,
    NID_extendedKeyUsage,    NID_sbgp_ipAddrBlock,  NID_sbgp_autonomousSysNum,
    NID_noCheck,             NID_policyConstraints, NID_proxyCertInfo,
    NID_nameConstraints,     NID_policyMappings,    NID_inhibitAnyPolicy,
};
constexpr int kSupportedCount = sizeof(kSupportedNids) / sizeof(kSupportedNids[0]);

// Strict ordering is tested, so a duplicate entry fails the build as well as a misplaced one. The
// binary search in supported depends on it.
constexpr bool supported_sorted()
{
    for (int i = 1; i < kSupportedCount; i++)
        if (kSupportedNids[i - 1] >= kSupportedNids[i])
            return false;
    return true;
}
static_assert(supported_sorted(), "the supported extensions must be sorted by NID");

bool supported(int nid)
{
    // The candidates are the half-open range from lo to hi, which shrinks on every pass until the
    // NID is found or the range is empty.
    int lo = 0, hi = kSupportedCount;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (kSupportedNids[mid] == nid)
            return true;
        if (kSupportedNids[mid] < nid)
            lo = mid + 1;
        else
            hi = mid;
    }
    return false;
}

// NIDs of the built-in object table; the scan tracks these in a bit table.
constexpr int kKnownNids = 1504;

// Object identifiers outside the object table, in an open-addressing set
// hashed with SipHash under a fresh random key, so that a certificate
// cannot choose colliding identifiers.
class UnknownOids {
  public:
    ~UnknownOids()
    {
        TSRN_free(slots_);
        TESSARN_wipe(key_, sizeof(key_));
    }

    // Room for n identifiers. false when the key or memory cannot be had.
    bool init(TSRN_LIB_CTX *libctx, int n)
    {
        if (RAND_bytes_ex(libctx, key_, sizeof(key_), 0) <= 0)
            return false;
        // The capacity is a power of two, so that mask_ can replace a modulo, and at least twice
        // n, so that a probe meets an empty slot. For n = 5 it grows from 8 to 16.
        size_t cap = 8;
        while (cap < static_cast<size_t>(n) * 2)
            cap *= 2;
        slots_ = static_cast<const ASN1_OBJECT **>(TSRN_zalloc(cap * sizeof(*slots_)));
        mask_ = cap - 1;
        return slots_ != nullptr;
    }

    // false when obj was there already.
    bool insert(const ASN1_OBJECT *obj)
    {
        // Linear probing from the hashed slot. It ends because no more than n identifiers go into
        // a table of at least 2n slots; inserting more than init was told about could make it loop
        // forever. The set keeps the pointer, so obj must outlive it.
        for (size_t i = hash(obj) & mask_;; i = (i + 1) & mask_) {
            if (slots_[i] == nullptr) {
                slots_[i] = obj;
                return true;
            }
            if (OBJ_cmp(slots_[i], obj) == 0)
                return false;
        }
    }

  private:
    // Hashes the encoded bytes of the identifier, because unregistered identifiers have no NID to
    // tell them apart.
    size_t hash(const ASN1_OBJECT *obj) const
    {
        SIPHASH_CTX ctx;
        unsigned char out[8];
        memset(&ctx, 0, sizeof(ctx));
        SipHash_set_hash_size(&ctx, sizeof(out));
        SipHash_Init(&ctx, key_, 0, 0);
        SipHash_Update(&ctx, obj->data, static_cast<size_t>(obj->length));
        SipHash_Final(&ctx, out, sizeof(out));
        TESSARN_wipe(&ctx, sizeof(ctx));
        size_t h = 0;
        // Folds the digest into an integer, first byte highest. Where size_t is narrower than 64
        // bits, the earlier bytes are shifted out.
        for (unsigned char b : out)
            h = (h << 8) | b;
        return h;
    }

    unsigned char key_[SIPHASH_KEY_SIZE] = {};
    // The array is owned by this object, the identifiers it points to are not; a null entry marks
    // a free slot.
    const ASN1_OBJECT **slots_ = nullptr;
    size_t mask_ = 0;
};

// Flags from the list of all extensions: repeats, unknown critical ones,
// the freshest-CRL marker. Stops at the first finding that ends it.
uint32_t scan_extensions(const X509 *x)
{
    const int n = X509_get_ext_count(x);
    // One bit per NID: 1504 NIDs take 24 words, and NID 83 is bit 19 of word 1.
    uint64_t seen[(kKnownNids + 63) / 64] = {};
    UnknownOids unknown;
    // The set is built when the first identifier outside the table turns up, so certificates with
    // familiar extensions need neither the random key nor the allocation.
    bool unknown_ready = false;
    uint32_t flags = 0;
    for (int i = 0; i < n; i++) {
        const X509_EXTENSION *ext = X509_get_ext(x, i);
        const ASN1_OBJECT *obj = X509_EXTENSION_get_object(ext);
        const int nid = OBJ_obj2nid(obj);
        // NID_undef is shared by every unregistered identifier, so it cannot reveal a repeat. Such
        // identifiers, and NIDs beyond the table, are compared by their bytes in the other branch.
        if (nid >= 1 && nid < kKnownNids) {
            const uint64_t bit = uint64_t{1} << (nid % 64);
            if (seen[nid / 64] & bit)
                return flags | EXT_FLAG_DUPLICATE;
            seen[nid / 64] |= bit;
        } else {
            if (obj == nullptr || obj->length == 0)
                return flags | EXT_FLAG_INVALID;
            if (!unknown_ready) {
                // Without the set, repeats could not be detected, so a failed init marks the
                // certificate invalid instead of skipping the test.
                if (!unknown.init(x->libctx, n))
                    return flags | EXT_FLAG_INVALID;
                unknown_ready = true;
            }
            if (!unknown.insert(obj))
                return flags | EXT_FLAG_DUPLICATE;
        }
        if (nid == NID_freshestCRL)
            flags |= EXT_FLAG_FRESHEST;
        // An unrecognised extension matters here only if it is critical. Flags gathered so far are
        // returned with the finding.
        if (X509_EXTENSION_get_critical(ext) > 0 && (nid == NID_undef || !supported(nid)))
            return flags | EXT_FLAG_CRITICAL;
    }
    return flags;
}

// Returns the key held by the certificate without passing on ownership; null when there is no key
// structure or it holds no decoded key.
EVP_PKEY *pubkey_of(const X509 *x)
{
    return x->cert_info.key == nullptr ? nullptr : x->cert_info.key->pkey;
}

// The authority key identifier test with the issuer's subject key id given
// separately, so that the cache can test a certificate against itself
// before committing.
int akid_check(const X509 *issuer, const ASN1_OCTET_STRING *issuer_skid,
               const AUTHORITY_KEYID *akid)
{
    if (akid == nullptr)
        return kOk;
    // Each part of the identifier is compared only when present, and the key id also needs the
    // issuer to have one; a missing part is no mismatch.
    if (akid->keyid != nullptr && issuer_skid != nullptr
        && ASN1_OCTET_STRING_cmp(akid->keyid, issuer_skid) != 0)
        return kAkidSkidMismatch;
    if (akid->serial != nullptr
        && ASN1_INTEGER_cmp(&issuer->cert_info.serialNumber, akid->serial) != 0)
        return kAkidIssuerSerialMismatch;
    // The identifier names the issuer's certificate by that certificate's own issuer and serial
    // number, hence the comparison with the issuer field and not the subject. Only the first
    // directory name is compared.
    if (akid->issuer != nullptr) {
        for (int i = 0; i < sk_GENERAL_NAME_num(akid->issuer); i++) {
            const GENERAL_NAME *gen = sk_GENERAL_NAME_value(akid->issuer, i);
            if (gen->type == GEN_DIRNAME) {
                if (X509_NAME_cmp(gen->d.directoryName, issuer->cert_info.issuer) != 0)
                    return kAkidIssuerSerialMismatch;
                break;
            }
        }
    }
    return kOk;
}

// What the cache computes before it commits.
struct Computed {
    // Results gather here, so the certificate stays untouched until commit. A commit takes the
    // pointers over and nulls them; if it never happens, the destructor frees whatever was
    // decoded.
    uint32_t flags = 0;
    // -1 stands for no limit given, for both path lengths.
    int32_t path_len = -1;
    int32_t proxy_path_len = -1;
    uint32_t key_usage = 0;
    uint32_t ext_key_usage = 0;
    uint32_t ns_cert_type = 0;
    unsigned char fingerprint[20] = {};
    ASN1_OCTET_STRING *skid = nullptr;
    AUTHORITY_KEYID *akid = nullptr;
    GENERAL_NAMES *alt_names = nullptr;
    CRL_DIST_POINTS *crldp = nullptr;
    NAME_CONSTRAINTS *nc = nullptr;
    IPAddrBlocks *rfc3779_addr = nullptr;
    ASIdentifiers *rfc3779_asid = nullptr;
    X509_SIGNATURE_INFO siginf = {};

    ~Computed()
    {
        ASN1_OCTET_STRING_free(skid);
        AUTHORITY_KEYID_free(akid);
        GENERAL_NAMES_free(alt_names);
        CRL_DIST_POINTS_free(crldp);
        NAME_CONSTRAINTS_free(nc);
        IPAddrBlocks_free(rfc3779_addr);
        ASIdentifiers_free(rfc3779_asid);
    }
};

// A subtree whose base is an SMTPUTF8 mailbox (an otherName) is refused.
bool has_mailbox_subtree(const STACK_OF(GENERAL_SUBTREE) *list)
{
    for (int i = 0; i < sk_GENERAL_SUBTREE_num(list); i++) {
        const GENERAL_NAME *base = sk_GENERAL_SUBTREE_value(list, i)->base;
        if (base != nullptr && base->type == GEN_OTHERNAME
            && OBJ_obj2nid(base->d.otherName->type_id) == NID_id_on_SmtpUTF8Mailbox)
            return true;
    }
    return false;
}

// Fills c without writing to the cached fields of x. A bad extension sets EXT_FLAG_INVALID and the
// work goes on, so the flags describe the whole certificate. The order matters: the proxy rules
// read the CA flag, and the self-signed test needs both key identifiers.
void compute(X509 *x, Computed &c)
{
    // Starts from the bits already on the certificate, so that commit, which overwrites ex_flags,
    // does not lose them.
    c.flags = x->ex_flags;
    unsigned int len = 0;
    // A failed digest gets its own flag and does not make the certificate invalid; commit then
    // leaves the old hash in place.
    if (!X509_digest(x, EVP_sha1(), c.fingerprint, &len))
        c.flags |= EXT_FLAG_NO_FINGERPRINT;
    if (X509_get_version(x) == 0)
        c.flags |= EXT_FLAG_V1;

    void *v = nullptr;
    Ext s = ext_get(x, NID_basicConstraints, &v);
    if (s == Ext::kBad)
        c.flags |= EXT_FLAG_INVALID;
    if (s == Ext::kDecoded) {
        auto *bs = static_cast<BASIC_CONSTRAINTS *>(v);
        if (bs->ca)
            c.flags |= EXT_FLAG_CA;
        if (bs->pathlen != nullptr) {
            if ((bs->pathlen->type & V_ASN1_NEG) != 0) {
                ERR_raise(ERR_LIB_X509V3, X509V3_R_NEGATIVE_PATHLEN);
                c.flags |= EXT_FLAG_INVALID;
            } else {
                const long p = ASN1_INTEGER_get(bs->pathlen);
                // Negative values were refused above, so a negative p can only mean a number that
                // does not fit a long. Both that and anything above INT32_MAX are capped at
                // INT32_MAX.
                c.path_len = p < 0 || p > INT32_MAX ? INT32_MAX : static_cast<int32_t>(p);
            }
        }
        c.flags |= EXT_FLAG_BCONS;
        BASIC_CONSTRAINTS_free(bs);
    }

    s = ext_get_item(x, NID_proxyCertInfo, proxy_cert_info_it(), &v);
    if (s == Ext::kBad)
        c.flags |= EXT_FLAG_INVALID;
    if (s == Ext::kDecoded) {
        auto *pci = static_cast<ProxyCertInfo *>(v);
        // A proxy certificate may be neither a CA nor carry alternative names. The names are
        // looked up directly because the subject's are decoded further down.
        if ((c.flags & EXT_FLAG_CA) != 0 || X509_get_ext_by_NID(x, NID_subjectAltName, -1) >= 0
            || X509_get_ext_by_NID(x, NID_issuerAltName, -1) >= 0)
            c.flags |= EXT_FLAG_INVALID;
        if (pci->path_len != nullptr) {
            const long p = ASN1_INTEGER_get(pci->path_len);
            c.proxy_path_len = p < 0 || p > INT32_MAX ? INT32_MAX : static_cast<int32_t>(p);
        }
        c.flags |= EXT_FLAG_PROXY;
        ASN1_item_free(static_cast<ASN1_VALUE *>(v), proxy_cert_info_it());
    }

    s = ext_get(x, NID_keyUsage, &v);
    if (s == Ext::kBad)
        c.flags |= EXT_FLAG_INVALID;
    if (s == Ext::kDecoded) {
        auto *ku = static_cast<ASN1_BIT_STRING *>(v);
        c.key_usage = bits16(ku);
        c.flags |= EXT_FLAG_KUSAGE;
        // An extension that is present but grants nothing is invalid. This covers an empty bit
        // string as well as one whose first two bytes are zero.
        if (c.key_usage == 0) {
            ERR_raise(ERR_LIB_X509V3, X509V3_R_EMPTY_KEY_USAGE);
            c.flags |= EXT_FLAG_INVALID;
        }
        ASN1_BIT_STRING_free(ku);
    }

    s = ext_get(x, NID_extendedKeyUsage, &v);
    if (s == Ext::kBad)
        c.flags |= EXT_FLAG_INVALID;
    if (s == Ext::kDecoded) {
        auto *eku = static_cast<TESSARN_STACK *>(v);
        // Recorded apart from the mask: a certificate listing only unknown usages has this flag
        // with a mask of 0, which differs from having no such extension.
        c.flags |= EXT_FLAG_XKUSAGE;
        for (int i = 0; i < TESSARN_sk_num(eku); i++)
            c.ext_key_usage |=
                xku_bit(OBJ_obj2nid(static_cast<const ASN1_OBJECT *>(TESSARN_sk_value(eku, i))));
        ASN1_item_free(static_cast<ASN1_VALUE *>(v), EXTENDED_KEY_USAGE_it());
    }

    s = ext_get(x, NID_nsCertType, &v);
    if (s == Ext::kBad)
        c.flags |= EXT_FLAG_INVALID;
    if (s == Ext::kDecoded) {
        auto *ns = static_cast<ASN1_BIT_STRING *>(v);
        c.ns_cert_type = ns->length > 0 ? ns->data[0] : 0;
        c.flags |= EXT_FLAG_NSCERT;
        ASN1_BIT_STRING_free(ns);
    }

    if (ext_get(x, NID_subjectKeyIdentifier, &v) == Ext::kBad)
        c.flags |= EXT_FLAG_INVALID;
    // ext_get leaves v null unless it decoded something, so the assignment is right for absent and
    // bad extensions too. The same pattern recurs for the structures below that are kept.
    c.skid = static_cast<ASN1_OCTET_STRING *>(v);
    if (ext_get(x, NID_authorityKeyIdentifier, &v) == Ext::kBad)
        c.flags |= EXT_FLAG_INVALID;
    c.akid = static_cast<AUTHORITY_KEYID *>(v);

    // Equal names make the certificate self-issued. Self-signed further needs an authority key
    // identifier that does not contradict the certificate itself and a key that fits the signature
    // algorithm. The signature is not verified here, so the flag does not prove that it is good.
    if (X509_NAME_cmp(x->cert_info.subject, x->cert_info.issuer) == 0) {
        c.flags |= EXT_FLAG_SELF_ISSUED;
        const bool other_key = c.akid != nullptr && c.akid->keyid != nullptr && c.skid != nullptr
                               && ASN1_OCTET_STRING_cmp(c.akid->keyid, c.skid) != 0;
        if (!other_key && akid_check(x, c.skid, c.akid) == kOk
            && sig_alg_matches_key(pubkey_of(x), x) == kOk)
            c.flags |= EXT_FLAG_SELF_SIGNED;
    }

    if (ext_get(x, NID_subjectAltName, &v) == Ext::kBad)
        c.flags |= EXT_FLAG_INVALID;
    c.alt_names = static_cast<GENERAL_NAMES *>(v);

    if (ext_get(x, NID_nameConstraints, &v) == Ext::kBad)
        c.flags |= EXT_FLAG_INVALID;
    c.nc = static_cast<NAME_CONSTRAINTS *>(v);
    if (c.nc != nullptr
        && (has_mailbox_subtree(c.nc->permittedSubtrees)
            || has_mailbox_subtree(c.nc->excludedSubtrees))) {
        ERR_raise(ERR_LIB_X509V3, 51);
        c.flags |= EXT_FLAG_INVALID;
    }

    if (ext_get(x, NID_sbgp_ipAddrBlock, &v) == Ext::kBad)
        c.flags |= EXT_FLAG_INVALID;
    c.rfc3779_addr = static_cast<IPAddrBlocks *>(v);
    if (ext_get(x, NID_sbgp_autonomousSysNum, &v) == Ext::kBad)
        c.flags |= EXT_FLAG_INVALID;
    c.rfc3779_asid = static_cast<ASIdentifiers *>(v);

    if (ext_get(x, NID_crlDistributionPoints, &v) == Ext::kBad)
        c.flags |= EXT_FLAG_INVALID;
    c.crldp = static_cast<CRL_DIST_POINTS *>(v);
    for (int i = 0; i < sk_DIST_POINT_num(c.crldp); i++) {
        DIST_POINT *dp = sk_DIST_POINT_value(c.crldp, i);
        // A distribution point must name a location or a CRL issuer. The first one with neither
        // ends the loop, and the points after it keep their dp_reasons unset by this code.
        if (dp->distpoint == nullptr && dp->CRLissuer == nullptr) {
            ERR_raise(ERR_LIB_X509, X509_R_INVALID_DISTPOINT);
            c.flags |= EXT_FLAG_INVALID;
            break;
        }
        // A point without reasons covers every bit of the mask 0x807F; given reasons are cut down
        // to that mask.
        dp->dp_reasons = dp->reasons == nullptr
                             ? 0x807F
                             : static_cast<int32_t>(bits16(dp->reasons) & 0x807F);
    }

    c.flags |= scan_extensions(x);

    // A signature this library cannot interpret leaves the information
    // marked invalid; the certificate stays usable.
    tsrn_x509_sig_info_compute(x, &c.siginf);
}

// Frees the old value, stores the new one and nulls the source, so that the destructor of Computed
// does not free what the certificate now owns.
template <typename T>
void replace(T *&field, T *&value, void (*release)(T *))
{
    release(field);
    field = value;
    value = nullptr;
}

// Moves the results into the certificate. The caller must hold the write lock and have checked
// that EXT_FLAG_SET is still clear.
void commit(X509 *x, Computed &c)
{
    x->ex_pathlen = c.path_len;
    x->ex_pcpathlen = c.proxy_path_len;
    if ((c.flags & EXT_FLAG_NO_FINGERPRINT) == 0)
        memcpy(x->sha1_hash, c.fingerprint, sizeof(x->sha1_hash));
    // The usage masks are stored only along with their flags, so readers have to test the flag
    // before they trust the mask.
    if ((c.flags & EXT_FLAG_KUSAGE) != 0)
        x->ex_kusage = c.key_usage;
    x->ex_xkusage = c.ext_key_usage;
    if ((c.flags & EXT_FLAG_NSCERT) != 0)
        x->ex_nscert = c.ns_cert_type;
    replace(x->skid, c.skid, ASN1_OCTET_STRING_free);
    replace(x->akid, c.akid, AUTHORITY_KEYID_free);
    replace(x->altname, c.alt_names, GENERAL_NAMES_free);
    // These fields are declared with other pointer types than in Computed, so replace cannot bind
    // to both and its three steps are written out.
    CRL_DIST_POINTS_free(reinterpret_cast<CRL_DIST_POINTS *>(x->crldp));
    x->crldp = reinterpret_cast<TESSARN_STACK *>(c.crldp);
    c.crldp = nullptr;
    NAME_CONSTRAINTS_free(static_cast<NAME_CONSTRAINTS *>(x->nc));
    x->nc = c.nc;
    c.nc = nullptr;
    IPAddrBlocks_free(x->rfc3779_addr);
    x->rfc3779_addr = c.rfc3779_addr;
    c.rfc3779_addr = nullptr;
    ASIdentifiers_free(static_cast<ASIdentifiers *>(x->rfc3779_asid));
    x->rfc3779_asid = c.rfc3779_asid;
    c.rfc3779_asid = nullptr;
    x->siginf = c.siginf;
    x->ex_flags = c.flags | EXT_FLAG_SET;
    // Must stay the last store. The release order makes the fields written above visible to a
    // thread that reads ex_cached with acquire order and then goes on without the lock.
    x->ex_cached.store(1, std::memory_order_release);
}

// 1 for a usable certificate, 0 for one marked invalid. It reads the flags without a lock, so it
// may be called only once they have been committed.
int answer(const X509 *x)
{
    return (x->ex_flags & EXT_FLAG_INVALID) == 0;
}

}  // namespace

extern "C" {

// Reads the cached fields as they are, so the extensions must have been cached before. 0 means not
// a CA; the nonzero results tell on what evidence it counts as one.
int tsrn_x509_ca_status_cached(const X509 *x)
{
    const uint32_t f = x->ex_flags;
    // A key usage that leaves out certificate signing overrules everything else, even basic
    // constraints that say CA.
    if ((f & EXT_FLAG_KUSAGE) != 0 && (x->ex_kusage & KU_KEY_CERT_SIGN) == 0)
        return 0;
    if ((f & EXT_FLAG_BCONS) != 0)
        return (f & EXT_FLAG_CA) != 0 ? 1 : 0;
    // Version 1 certificates cannot carry extensions, so a self-signed one is accepted as a root;
    // both bits have to be set.
    if ((f & (EXT_FLAG_V1 | EXT_FLAG_SELF_SIGNED)) == (EXT_FLAG_V1 | EXT_FLAG_SELF_SIGNED))
        return 3;
    // Reaching this point with a key usage means that it includes certificate signing, since the
    // first test returned otherwise.
    if ((f & EXT_FLAG_KUSAGE) != 0)
        return 4;
    if ((f & EXT_FLAG_NSCERT) != 0 && (x->ex_nscert & (NS_SSL_CA | NS_SMIME_CA | NS_OBJSIGN_CA)))
        return 5;
    return 0;
}

// Returns 1 when the extensions are cached and valid, else 0. The first caller does the work;
// later ones get the stored verdict, so an invalid certificate keeps failing without being decoded
// again.
int tsrn_x509v3_cache_extensions(X509 *x)
{
    if (tsrn_x509_cached(x))
        return answer(x);
    if (!CRYPTO_THREAD_write_lock(x->lock))
        return 0;
    // Another thread may have finished between the unlocked test and getting the lock.
    if ((x->ex_flags & EXT_FLAG_SET) != 0) {
        CRYPTO_THREAD_unlock(x->lock);
        return answer(x);
    }
    Computed c;
    // Errors raised while decoding are dropped back to this mark; an invalid certificate is
    // reported by the single error raised at the end.
    ERR_set_mark();
    compute(x, c);
    ERR_pop_to_mark();
    CRYPTO_THREAD_unlock(x->lock);

    if (!CRYPTO_THREAD_write_lock(x->lock))
        return 0;
    // The lock was released after computing, so another thread may have committed meanwhile. Its
    // result stands, and the destructor of c frees this one.
    if ((x->ex_flags & EXT_FLAG_SET) != 0) {
        CRYPTO_THREAD_unlock(x->lock);
        return answer(x);
    }
    commit(x, c);
    CRYPTO_THREAD_unlock(x->lock);
    // commit leaves c.flags intact, so it can still be read here after the unlock.
    if ((c.flags & EXT_FLAG_INVALID) != 0) {
        ERR_raise(ERR_LIB_X509V3, X509V3_R_INVALID_CERTIFICATE);
        return 0;
    }
    return 1;
}

// 0 covers both a certificate that is not a CA and one whose extensions could not be cached.
int X509_ca_status(X509 *x)
{
    if (!tsrn_x509v3_cache_extensions(x))
        return 0;
    return tsrn_x509_ca_status_cached(x);
}

uint32_t X509_ext_flag_bits(X509 *x)
{
    // The result is ignored on purpose of the interface: an invalid certificate still reports its
    // flags, EXT_FLAG_INVALID among them.
    tsrn_x509v3_cache_extensions(x);
    return x->ex_flags;
}

uint32_t X509_key_usage_bits(X509 *x)
{
    if (X509_purpose_check(x, -1, 0) != 1)
        return 0;
    // Without the extension the key is unrestricted, so all bits are set and any mask test passes.
    // The 0 returned above on failure makes every such test fail.
    return (x->ex_flags & EXT_FLAG_KUSAGE) != 0 ? x->ex_kusage : UINT32_MAX;
}

uint32_t X509_ext_key_usage_bits(X509 *x)
{
    if (X509_purpose_check(x, -1, 0) != 1)
        return 0;
    // Follows the same convention as the key usage: all bits set when the extension is absent, 0
    // on failure.
    return (x->ex_flags & EXT_FLAG_XKUSAGE) != 0 ? x->ex_xkusage : UINT32_MAX;
}

const ASN1_OCTET_STRING *X509_get0_subject_key_id(X509 *x)
{
    // The pointer belongs to the certificate and must not be freed. Null can also mean that the
    // certificate has no such extension.
    return X509_purpose_check(x, -1, 0) == -1 ? nullptr : x->skid;
}

const AUTHORITY_KEYID *X509_get0_authority_key(X509 *x)
{
    return X509_purpose_check(x, -1, 0) == -1 ? nullptr : x->akid;
}

long X509_get_pathlen(X509 *x)
{
    // -1 is returned on failure, without basic constraints, and also when these set no path
    // length, because the cached field then holds -1.
    if (X509_purpose_check(x, -1, 0) != 1 || (x->ex_flags & EXT_FLAG_BCONS) == 0)
        return -1;
    return x->ex_pathlen;
}

long X509_get_proxy_pathlen(X509 *x)
{
    if (X509_purpose_check(x, -1, 0) != 1 || (x->ex_flags & EXT_FLAG_PROXY) == 0)
        return -1;
    return x->ex_pcpathlen;
}

int X509_check_authority_key_id(X509 *issuer, const AUTHORITY_KEYID *akid)
{
    if (akid == nullptr)
        return kOk;
    // Caching comes first because issuer->skid is filled in by commit.
    tsrn_x509v3_cache_extensions(issuer);
    return akid_check(issuer, issuer->skid, akid);
}

// Tests whether issuer could have issued subject, cheapest check first, without verifying a
// signature. It returns kOk or the code of the first mismatch.
int x509_issuer_plausible(X509 *issuer, X509 *subject)
{
    if (X509_NAME_cmp(issuer->cert_info.subject, subject->cert_info.issuer) != 0)
        return kSubjectIssuerMismatch;
    // The tests below read cached fields of both certificates, so a failure on either side ends
    // here with 1, which is neither kOk nor one of the codes above.
    if (!tsrn_x509v3_cache_extensions(issuer) || !tsrn_x509v3_cache_extensions(subject))
        return 1;
    // The same object, or the same issuer name and serial number, is treated as a certificate
    // issuing itself, which is plausible only if it was found to be self-signed.
    if (issuer == subject
        || (X509_NAME_cmp(issuer->cert_info.issuer, subject->cert_info.issuer) == 0
            && ASN1_INTEGER_cmp(&issuer->cert_info.serialNumber,
                                &subject->cert_info.serialNumber)
                   == 0))
        return (issuer->ex_flags & EXT_FLAG_SELF_SIGNED) != 0 ? kOk : kCertSignatureFailure;
    const int r = akid_check(issuer, issuer->skid, subject->akid);
    if (r != kOk)
        return r;
    return sig_alg_matches_key(pubkey_of(issuer), subject);
}

// Checks only the issuer's key usage; names and identifiers are left to x509_issuer_plausible. An
// issuer without that extension is unrestricted.
int x509_issuer_may_sign(X509 *issuer, X509 *subject)
{
    tsrn_x509v3_cache_extensions(issuer);
    tsrn_x509v3_cache_extensions(subject);
    if ((issuer->ex_flags & EXT_FLAG_KUSAGE) == 0)
        return kOk;
    // A proxy certificate is signed by an end-entity key, so its issuer needs the digital
    // signature bit and not the certificate signing bit.
    if ((subject->ex_flags & EXT_FLAG_PROXY) != 0)
        return (issuer->ex_kusage & KU_DIGITAL_SIGNATURE) != 0 ? kOk
                                                              : kKeyUsageNoDigitalSignature;
    return (issuer->ex_kusage & KU_KEY_CERT_SIGN) != 0 ? kOk : kKeyUsageNoCertSign;
}

int sig_alg_matches_key(const EVP_PKEY *issuer_key, const X509 *subject)
{
    if (issuer_key == nullptr)
        return kNoIssuerPublicKey;
    int mdnid = NID_undef, pknid = NID_undef;
    // Splits the signature algorithm into digest and key type, for example SHA-256 with RSA into
    // SHA-256 and RSA. Only the key type is compared below.
    if (!OBJ_find_sigid_algs(OBJ_obj2nid(subject->cert_info.signature.algorithm), &mdnid,
                             &pknid))
        return kUnsupportedSignatureAlgorithm;
    const char *name = OBJ_nid2sn(pknid);
    if (name != nullptr && EVP_PKEY_is_a(issuer_key, name))
        return kOk;
    // A plain RSA key can also make PSS signatures, although its type name differs from that of
    // the signature.
    if (pknid == NID_RSASSA_PSS && EVP_PKEY_is_a(issuer_key, "RSA"))
        return kOk;
    return kSignatureAlgorithmMismatch;
}

}  // extern "C"
