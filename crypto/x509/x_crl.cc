// Certificate revocation lists: the items, the callback that derives the
// data verification needs right after decoding, the default look-up and
// signature check, and the small codecs and accessors.
#include <stddef.h>
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/asn1err.h>
#include <tessarn/bio.h>
#include <tessarn/buffer.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/evp.h>
#include <tessarn/objects.h>
#include <tessarn/stack.h>
#include <tessarn/x509.h>
#include <tessarn/x509err.h>

#include "crypto/asn1.h"
#include "crypto/x509_algor.h"
#include "crypto/x509_cert.h"
#include "crypto/x509_crl.h"
#include "internal/obj_nids.h"
#include "x509_d2i.h"
#include "internal/refcount.h"

namespace {

constexpr uint32_t kExp = ASN1_TFLG_EXPLICIT;
constexpr uint32_t kOpt = ASN1_TFLG_OPTIONAL;

// Installed in each CRL by reset_derived. The init and free slots are null, which is why derive
// and crl_cb test them before calling; look-up and verification are reached through
// X509_CRL_get0_by_serial, X509_CRL_get0_by_cert and X509_CRL_verify.
const X509_CRL_METHOD kDefaultMethod = {0, nullptr, nullptr, def_crl_lookup, def_crl_verify};

// Entries order by the bytes of their serial numbers.
int revoked_cmp(const X509_REVOKED *const *a, const X509_REVOKED *const *b)
{
    return ASN1_STRING_cmp(&(*a)->serialNumber, &(*b)->serialNumber);
}

// Just these three fields are on the wire. The issuer and reason members of an entry are filled in
// later by crl_set_issuers.
const ASN1_TEMPLATE kRevokedTt[] = {
    {ASN1_TFLG_EMBED, 0, offsetof(X509_REVOKED, serialNumber), "serialNumber",
     ASN1_INTEGER_it},
    {0, 0, offsetof(X509_REVOKED, revocationDate), "revocationDate", ASN1_TIME_it},
    {ASN1_TFLG_SEQUENCE_OF | kOpt, 0, offsetof(X509_REVOKED, extensions), "extensions",
     X509_EXTENSION_it},
};

// After decoding, the revoked list learns its order so that it can be
// sorted and searched; the decoder made an untyped list, so it first gets
// the typed calling thunks the order needs.
int crl_inf_cb(int operation, ASN1_VALUE **pval, const ASN1_ITEM *, void *)
{
    X509_CRL_INFO *a = reinterpret_cast<X509_CRL_INFO *>(*pval);
    // A CRL that revokes nothing may omit the list, so null is normal here. Sorting waits for the
    // first look-up, in ensure_sorted.
    if (operation == ASN1_OP_D2I_POST && a->revoked != nullptr) {
        sk_X509_REVOKED_add_thunks(reinterpret_cast<TESSARN_STACK *>(a->revoked));
        sk_X509_REVOKED_set_cmp_func(a->revoked, revoked_cmp);
    }
    return 1;
}

// ASN1_AFLG_ENCODING keeps the received bytes in enc, so the signature is checked over what the
// issuer signed and not over a re-encoding that might differ.
const ASN1_AUX kCrlInfoAux = {nullptr, ASN1_AFLG_ENCODING, 0, 0, crl_inf_cb,
                              offsetof(X509_CRL_INFO, enc), nullptr};

// sig_alg is the signed copy of the algorithm, which def_crl_verify compares with the outer one.
// The extensions use explicit tag 0: a 0xA0 wrapper around a complete SEQUENCE.
const ASN1_TEMPLATE kCrlInfoTt[] = {
    {kOpt, 0, offsetof(X509_CRL_INFO, version), "version", ASN1_INTEGER_it},
    {ASN1_TFLG_EMBED, 0, offsetof(X509_CRL_INFO, sig_alg), "sig_alg", X509_ALGOR_it},
    {0, 0, offsetof(X509_CRL_INFO, issuer), "issuer", X509_NAME_it},
    {0, 0, offsetof(X509_CRL_INFO, lastUpdate), "lastUpdate", ASN1_TIME_it},
    {kOpt, 0, offsetof(X509_CRL_INFO, nextUpdate), "nextUpdate", ASN1_TIME_it},
    {ASN1_TFLG_SEQUENCE_OF | kOpt, 0, offsetof(X509_CRL_INFO, revoked), "revoked",
     X509_REVOKED_it},
    {kExp | ASN1_TFLG_SEQUENCE_OF | kOpt, 0, offsetof(X509_CRL_INFO, extensions),
     "extensions", X509_EXTENSION_it},
};

// kBad is kept apart from kAbsent because a malformed extension must not pass for a missing one;
// callers then either refuse the CRL or flag it.
enum class Ext { kAbsent, kDecoded, kBad };

// The one extension of type nid in exts decoded with it: absent, decoded
// (into *out, owned by the caller) or bad (undecodable or repeated).
Ext ext_decode(const X509_EXTENSIONS *exts, int nid, const ASN1_ITEM *it, void **out,
               int *crit = nullptr)
{
    *out = nullptr;
    // Starting after position -1 searches from the first extension.
    const int idx = X509v3_get_ext_by_NID(exts, nid, -1);
    if (idx < 0)
        return Ext::kAbsent;
    // A second search from the hit detects repeats: with the type at positions 1 and 4, the first
    // call gives 1, this one gives 4, and the result is kBad.
    if (X509v3_get_ext_by_NID(exts, nid, idx) >= 0)
        return Ext::kBad;
    const X509_EXTENSION *ext = X509v3_get_ext(exts, idx);
    if (crit != nullptr)
        *crit = X509_EXTENSION_get_critical(ext);
    // The decoder moves p, a local copy, so the extension's own data pointer stays put.
    const unsigned char *p = ext->value.data;
    ASN1_VALUE *v = ASN1_item_d2i(nullptr, &p, ext->value.length, it);
    if (v == nullptr)
        return Ext::kBad;
    *out = v;
    return Ext::kDecoded;
}

// Gives the typed free function the void pointer signature that the stack's pop-free expects.
void gens_free(void *gens)
{
    GENERAL_NAMES_free(static_cast<GENERAL_NAMES *>(gens));
}

// This stack owns the decoded name lists; the issuer pointers in the entries are borrowed from it.
void issuers_free(TESSARN_STACK *issuers)
{
    TESSARN_sk_pop_free(issuers, gens_free);
}

// Frees without clearing the pointers, so the caller must follow with reset_derived or be
// disposing of the CRL, or they would be freed twice.
void release_derived(X509_CRL *crl)
{
    AUTHORITY_KEYID_free(crl->akid);
    ISSUING_DIST_POINT_free(crl->idp);
    ASN1_INTEGER_free(crl->crl_number);
    ASN1_INTEGER_free(crl->base_crl_number);
    issuers_free(crl->issuers);
}

// Overwrites pointers without freeing them, so it suits a new object or one that release_derived
// has just emptied. libctx and propq are left alone and so survive decoding into an existing CRL.
void reset_derived(X509_CRL *crl)
{
    crl->flags = 0;
    crl->akid = nullptr;
    crl->idp = nullptr;
    crl->idp_flags = 0;
    // Without an onlysomereasons field the CRL covers all reasons; setup_idp narrows this.
    crl->idp_reasons = CRLDP_ALL_REASONS;
    crl->meth = &kDefaultMethod;
    crl->meth_data = nullptr;
    crl->issuers = nullptr;
    crl->crl_number = nullptr;
    crl->base_crl_number = nullptr;
    // A newly decoded list arrives in wire order, so an earlier sort no longer counts.
    __atomic_store_n(&crl->revoked_sorted, 0, __ATOMIC_RELAXED);
}

// IDP flags and reasons, and the full name of a relative point name.
void setup_idp(X509_CRL *crl, ISSUING_DIST_POINT *idp)
{
    crl->idp_flags |= IDP_PRESENT;
    // Counts the scope limits, which exclude one another: onlyuser and onlyCA together give 2 and
    // so IDP_INVALID.
    int only = 0;
    if (idp->onlyuser > 0) {
        only++;
        crl->idp_flags |= IDP_ONLYUSER;
    }
    if (idp->onlyCA > 0) {
        only++;
        crl->idp_flags |= IDP_ONLYCA;
    }
    if (idp->onlyattr > 0) {
        only++;
        crl->idp_flags |= IDP_ONLYATTR;
    }
    if (only > 1)
        crl->idp_flags |= IDP_INVALID;
    if (idp->indirectCRL > 0)
        crl->idp_flags |= IDP_INDIRECT;
    if (idp->onlysomereasons != nullptr) {
        crl->idp_flags |= IDP_REASONS;
        const ASN1_BIT_STRING *r = idp->onlysomereasons;
        // The first byte fills bits 0 to 7 and the second bits 8 to 15: bytes 0x60 0x80 give
        // 0x8060 before the mask removes undefined bits. An empty bit string leaves no reasons at
        // all.
        crl->idp_reasons = 0;
        if (r->length > 0)
            crl->idp_reasons = r->data[0];
        if (r->length > 1)
            crl->idp_reasons |= static_cast<uint32_t>(r->data[1]) << 8;
        crl->idp_reasons &= CRLDP_ALL_REASONS;
    }
    // A relative point name is completed with the CRL issuer's name. Failure only flags the CRL,
    // since this function has no result to return.
    if (!DIST_POINT_set_dpname(idp->distpoint, crl->crl.issuer))
        crl->flags |= EXFLAG_INVALID;
    // Must come after all the flags above: a value still equal to IDP_PRESENT shows that the
    // extension set no limit, and without a distribution point it then says nothing.
    if (crl->idp_flags == IDP_PRESENT && idp->distpoint == nullptr)
        crl->idp_flags |= IDP_INVALID;
}

// The issuer and reason of every entry; an issuer applies to its entry and
// those that follow until the next certificate-issuer extension.
int crl_set_issuers(X509_CRL *crl)
{
    // Errors take two routes here. Returning 0 makes derive, and with it the decoding, fail;
    // setting EXFLAG_INVALID and returning 1 keeps the CRL but marks it for later checks.
    if (crl->crl.lastUpdate == nullptr) {
        crl->flags |= EXFLAG_INVALID;
        ERR_raise_data(ERR_LIB_ASN1, ASN1_R_ILLEGAL_TIME_VALUE,
                       "lastUpdate in CRL is not well-formed");
        return 0;
    }
    STACK_OF(X509_REVOKED) *revoked = crl->crl.revoked;
    // Null means the CRL's own issuer. If only entry 1 of four has the extension, entry 0 keeps
    // null and entries 1 to 3 all point to the names of entry 1.
    GENERAL_NAMES *current = nullptr;
    for (int i = 0; i < sk_X509_REVOKED_num(revoked); i++) {
        X509_REVOKED *rev = sk_X509_REVOKED_value(revoked, i);
        if (rev->revocationDate == nullptr) {
            crl->flags |= EXFLAG_INVALID;
            ERR_raise_data(ERR_LIB_ASN1, ASN1_R_ILLEGAL_TIME_VALUE,
                           "revocationDate in CRL is not well-formed");
            return 0;
        }
        void *v = nullptr;
        const Ext gs = ext_decode(rev->extensions, NID_certificateIssuer, GENERAL_NAMES_it(), &v);
        // Ends the walk with the CRL kept but flagged; this entry and those after it get no issuer
        // or reason from here.
        if (gs == Ext::kBad) {
            crl->flags |= EXFLAG_INVALID;
            return 1;
        }
        if (gs == Ext::kDecoded) {
            GENERAL_NAMES *gens = static_cast<GENERAL_NAMES *>(v);
            // Only an indirect CRL may list certificates of other issuers. The test reads
            // idp_flags, so setup_idp must have run before.
            if ((crl->idp_flags & IDP_INDIRECT) == 0) {
                GENERAL_NAMES_free(gens);
                crl->flags |= EXFLAG_INVALID;
                ERR_raise_data(ERR_LIB_ASN1, ASN1_R_INVALID_VALUE,
                               "CRL Certificate Issuer extension requires Indirect CRL "
                               "flag to be set");
                return 0;
            }
            // Created on first need, so most direct CRLs carry no stack.
            if (crl->issuers == nullptr && (crl->issuers = TESSARN_sk_new(nullptr)) == nullptr) {
                GENERAL_NAMES_free(gens);
                return 0;
            }
            // Until the push succeeds the names belong to this function and must be freed here;
            // afterwards release_derived frees them through the stack.
            if (!TESSARN_sk_push(crl->issuers, gens)) {
                GENERAL_NAMES_free(gens);
                return 0;
            }
            current = gens;
        }
        // Borrowed from crl->issuers and shared by consecutive entries, so it must not be freed
        // with the entry.
        rev->issuer = current;
        const Ext rs = ext_decode(rev->extensions, NID_CRLReason, ASN1_ENUMERATED_it(), &v);
        if (rs == Ext::kBad) {
            crl->flags |= EXFLAG_INVALID;
            return 1;
        }
        // Only the number is kept, so the decoded value is freed at once.
        if (rs == Ext::kDecoded) {
            rev->reason = static_cast<int32_t>(ASN1_ENUMERATED_get(static_cast<ASN1_ENUMERATED *>(v)));
            ASN1_STRING_free(static_cast<ASN1_ENUMERATED *>(v));
        } else {
            // -1 marks an entry without a reason extension, keeping it apart from an explicit
            // reason 0.
            rev->reason = -1;
        }
        for (int j = 0; j < X509v3_get_ext_count(rev->extensions); j++) {
            const X509_EXTENSION *ext = X509v3_get_ext(rev->extensions, j);
            const int nid = OBJ_obj2nid(X509_EXTENSION_get_object(ext));
            if (nid == NID_invalidityDate) {
                const unsigned char *p = ext->value.data;
                // Decoded just to prove that the date is well-formed; the result is dropped.
                ASN1_VALUE *t =
                    ASN1_item_d2i(nullptr, &p, ext->value.length, ASN1_GENERALIZEDTIME_it());
                if (t == nullptr) {
                    crl->flags |= EXFLAG_INVALID;
                    ERR_raise_data(ERR_LIB_ASN1, ASN1_R_ILLEGAL_TIME_VALUE,
                                   "invalidityDate in CRL is not well-formed");
                    return 0;
                }
                ASN1_item_free(t, ASN1_GENERALIZEDTIME_it());
            }
            // The certificate issuer was applied above and may be critical. Any other critical
            // entry extension, reason and invalidity date included, flags the whole CRL.
            if (X509_EXTENSION_get_critical(ext) && nid != NID_certificateIssuer)
                crl->flags |= EXFLAG_CRITICAL;
        }
    }
    return 1;
}

// Runs after each decoding, on fields that reset_derived has cleared. The order counts: the
// distribution point before the entries, the method's crl_init after all derived data, and
// EXFLAG_SET last.
int derive(X509_CRL *crl)
{
    unsigned int len = 0;
    EVP_MD *sha1 = EVP_MD_fetch(crl->libctx, "SHA1", crl->propq);
    // A missing or failing SHA-1 does not stop decoding; the flag makes X509_CRL_digest compute
    // the digest on request instead of using sha1_hash.
    if (sha1 == nullptr
        || !tsrn_asn1_item_digest_ex(X509_CRL_it(), sha1, crl, crl->sha1_hash, &len,
                                     crl->libctx, crl->propq))
        crl->flags |= EXFLAG_NO_FINGERPRINT;
    EVP_MD_free(sha1);

    const X509_EXTENSIONS *exts = crl->crl.extensions;
    void *v = nullptr;
    Ext s = ext_decode(exts, NID_issuingDistributionPoint, ISSUING_DIST_POINT_it(), &v);
    if (s == Ext::kBad) {
        ERR_raise_data(ERR_LIB_ASN1, ASN1_R_ILLEGAL_OBJECT,
                       "CRL: malformed CRL issuing distribution point");
        return 0;
    }
    if (s == Ext::kDecoded) {
        // Stored before it is examined, so the CRL owns it and release_derived frees it even if a
        // later step fails.
        crl->idp = static_cast<ISSUING_DIST_POINT *>(v);
        setup_idp(crl, crl->idp);
    }
    s = ext_decode(exts, NID_authorityKeyIdentifier, AUTHORITY_KEYID_it(), &v);
    // ext_decode nulls v unless it decoded something, so this assignment is right for all three
    // outcomes. A bad key identifier only flags the CRL, while a bad CRL number or delta indicator
    // refuses it.
    crl->akid = static_cast<AUTHORITY_KEYID *>(v);
    if (s == Ext::kBad)
        crl->flags |= EXFLAG_INVALID;
    s = ext_decode(exts, NID_crlNumber, ASN1_INTEGER_it(), &v);
    crl->crl_number = static_cast<ASN1_INTEGER *>(v);
    if (s == Ext::kBad) {
        ERR_raise_data(ERR_LIB_ASN1, ASN1_R_ILLEGAL_OBJECT, "CRL: malformed CRL number extension");
        return 0;
    }
    s = ext_decode(exts, NID_deltaCRL, ASN1_INTEGER_it(), &v);
    crl->base_crl_number = static_cast<ASN1_INTEGER *>(v);
    if (s == Ext::kBad) {
        ERR_raise_data(ERR_LIB_ASN1, ASN1_R_ILLEGAL_OBJECT, "CRL: malformed Delta CRL Indicator");
        return 0;
    }
    // A delta CRL names its base but also needs a number of its own to be ordered against others.
    if (s == Ext::kDecoded && crl->crl_number == nullptr)
        crl->flags |= EXFLAG_INVALID;

    for (int i = 0; i < X509v3_get_ext_count(exts); i++) {
        const X509_EXTENSION *ext = X509v3_get_ext(exts, i);
        const int nid = OBJ_obj2nid(X509_EXTENSION_get_object(ext));
        if (nid == NID_freshestCRL)
            crl->flags |= EXFLAG_FRESHEST;
        // The three types excepted are those handled above. Any other critical extension, a
        // critical CRL number included, sets EXFLAG_CRITICAL, and one is enough to end the loop.
        if (X509_EXTENSION_get_critical(ext) && nid != NID_issuingDistributionPoint
            && nid != NID_authorityKeyIdentifier && nid != NID_deltaCRL) {
            crl->flags |= EXFLAG_CRITICAL;
            break;
        }
    }
    if (!crl_set_issuers(crl))
        return 0;
    // The method hook sees the finished data and can still refuse the CRL by returning 0.
    if (crl->meth->crl_init != nullptr && crl->meth->crl_init(crl) == 0)
        return 0;
    crl->flags |= EXFLAG_SET;
    return 1;
}

// The codec calls this at stages of an object's life, and a result of 0 makes the operation fail.
// exarg differs by operation: the source object for a copy, the place to store the answer for the
// two GET0 queries.
int crl_cb(int operation, ASN1_VALUE **pval, const ASN1_ITEM *, void *exarg)
{
    X509_CRL *crl = reinterpret_cast<X509_CRL *>(*pval);
    switch (operation) {
    case ASN1_OP_NEW_POST:
        reset_derived(crl);
        return 1;
    case ASN1_OP_D2I_PRE:
        // Decoding into an existing CRL. The method releases its own data first, while meth and
        // meth_data are still valid; then the derived objects are freed, and only then are the
        // pointers reset.
        if (crl->meth->crl_free != nullptr && !crl->meth->crl_free(crl))
            return 0;
        release_derived(crl);
        reset_derived(crl);
        return 1;
    case ASN1_OP_D2I_POST:
        return derive(crl);
    case ASN1_OP_FREE_POST:
        if (crl->meth != nullptr && crl->meth->crl_free != nullptr && !crl->meth->crl_free(crl))
            return 0;
        release_derived(crl);
        // propq is freed here and not before decoding, because the CRL keeps its library context
        // and property query when it is decoded again.
        TSRN_free(crl->propq);
        crl->propq = nullptr;
        return 1;
    case ASN1_OP_DUP_POST: {
        const X509_CRL *old = static_cast<const X509_CRL *>(exarg);
        // Gives the copy its own propq string, so each object can free its own.
        return tsrn_x509_crl_set0_libctx(crl, old->libctx, old->propq);
    }
    case ASN1_OP_GET0_LIBCTX:
        *static_cast<TSRN_LIB_CTX **>(exarg) = crl->libctx;
        return 1;
    case ASN1_OP_GET0_PROPQ:
        *static_cast<const char **>(exarg) = crl->propq;
        return 1;
    default:
        return 1;
    }
}

// Names the members holding the reference count and the lock; ensure_sorted takes the same lock.
const ASN1_AUX kCrlAux = {nullptr, ASN1_AFLG_REFCOUNT, offsetof(X509_CRL, references),
                          offsetof(X509_CRL, lock), crl_cb, 0, nullptr};

const ASN1_TEMPLATE kCrlTt[] = {
    {ASN1_TFLG_EMBED, 0, offsetof(X509_CRL, crl), "crl", X509_CRL_INFO_it},
    {ASN1_TFLG_EMBED, 0, offsetof(X509_CRL, sig_alg), "sig_alg", X509_ALGOR_it},
    {ASN1_TFLG_EMBED, 0, offsetof(X509_CRL, signature), "signature", ASN1_BIT_STRING_it},
};

// Sorts the revoked list once; readers that see the flag set search the
// sorted list without the lock.
int ensure_sorted(X509_CRL *crl)
{
    // Acquire pairs with the release store below: a thread that sees 1 also sees the finished
    // order and can skip the lock.
    if (__atomic_load_n(&crl->revoked_sorted, __ATOMIC_ACQUIRE))
        return 1;
    if (!CRYPTO_THREAD_write_lock(crl->lock))
        return 0;
    // Another thread may have sorted between the first test and the lock. Relaxed is enough here
    // because the lock already orders the two threads.
    if (!__atomic_load_n(&crl->revoked_sorted, __ATOMIC_RELAXED)) {
        // Reorders the list in place, so an entry's index may change with the first look-up while
        // the entry pointers stay valid.
        sk_X509_REVOKED_sort(crl->crl.revoked);
        __atomic_store_n(&crl->revoked_sorted, 1, __ATOMIC_RELEASE);
    }
    CRYPTO_THREAD_unlock(crl->lock);
    return 1;
}

bool entry_issuer_match(const X509_CRL *crl, const X509_REVOKED *rev, const X509_NAME *nm)
{
    // X509_CRL_get0_by_serial passes no name, which means the CRL's own issuer.
    if (nm == nullptr)
        nm = crl->crl.issuer;
    // No certificate-issuer extension is in force, so the entry concerns a certificate of the CRL
    // issuer.
    if (rev->issuer == nullptr)
        return X509_NAME_cmp(nm, crl->crl.issuer) == 0;
    for (int i = 0; i < sk_GENERAL_NAME_num(rev->issuer); i++) {
        const GENERAL_NAME *gen = sk_GENERAL_NAME_value(rev->issuer, i);
        // Only directory names can equal an X509_NAME; other kinds are passed over, and one match
        // is enough.
        if (gen->type == GEN_DIRNAME && X509_NAME_cmp(nm, gen->d.directoryName) == 0)
            return true;
    }
    return false;
}

X509_CRL *d2i_fresh(const unsigned char **in, long len)
{
    // The null first argument asks for a new object instead of decoding into an existing one.
    return reinterpret_cast<X509_CRL *>(ASN1_item_d2i(nullptr, in, len, X509_CRL_it()));
}

}  // namespace

extern "C" {

const ASN1_ITEM *X509_REVOKED_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kRevokedTt, 3, nullptr,
                                 sizeof(X509_REVOKED), "X509_REVOKED"};
    return &it;
}

const ASN1_ITEM *X509_CRL_INFO_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kCrlInfoTt, 7,
                                 &kCrlInfoAux, sizeof(X509_CRL_INFO), "X509_CRL_INFO"};
    return &it;
}

const ASN1_ITEM *X509_CRL_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kCrlTt, 3, &kCrlAux,
                                 sizeof(X509_CRL), "X509_CRL"};
    return &it;
}

TSRN_ITEM_NEW_FREE(X509_REVOKED)

X509_CRL *X509_CRL_new_ex(TSRN_LIB_CTX *libctx, const char *propq)
{
    X509_CRL *crl = reinterpret_cast<X509_CRL *>(ASN1_item_new_ex(X509_CRL_it(), libctx, propq));
    // Setting the context copies propq, which can fail; the half-made CRL is then freed so that
    // the caller gets a complete object or null.
    if (crl != nullptr && !tsrn_x509_crl_set0_libctx(crl, libctx, propq)) {
        X509_CRL_free(crl);
        return nullptr;
    }
    return crl;
}

X509_CRL *X509_CRL_new(void)
{
    return X509_CRL_new_ex(nullptr, nullptr);
}

void X509_CRL_free(X509_CRL *a)
{
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(a), X509_CRL_it());
}

X509_CRL *X509_CRL_dup(const X509_CRL *a)
{
    return static_cast<X509_CRL *>(ASN1_item_dup(X509_CRL_it(), a));
}

int X509_CRL_up_ref(X509_CRL *crl)
{
    // The caller already holds a reference, so a successful increment gives at least 2.
    return tsrn_ref_up(&crl->references) > 1;
}

X509_CRL *d2i_X509_CRL(X509_CRL **a, const unsigned char **in, long len)
{
    return tsrn_x509::d2i_keep_on_error(a, in, len, X509_CRL_it(), d2i_fresh, X509_CRL_free);
}

int i2d_X509_CRL(const X509_CRL *a, unsigned char **out)
{
    return ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE *>(a), out, X509_CRL_it());
}

int tsrn_x509_crl_set0_libctx(X509_CRL *crl, TSRN_LIB_CTX *libctx, const char *propq)
{
    if (crl == nullptr)
        return 1;
    // The library context is borrowed and must outlive the CRL, while propq is copied. The old
    // string goes first, so propq must not be the CRL's own; if the copy fails, propq stays null
    // with libctx already changed.
    crl->libctx = libctx;
    TSRN_free(crl->propq);
    crl->propq = nullptr;
    if (propq != nullptr && (crl->propq = TSRN_strdup(propq)) == nullptr)
        return 0;
    return 1;
}

long X509_CRL_get_version(const X509_CRL *crl)
{
    // Returns the encoded number, which is one below the usual name: a v2 CRL gives 1.
    return ASN1_INTEGER_get(crl->crl.version);
}

X509_NAME *X509_CRL_get_issuer(const X509_CRL *crl)
{
    // Like the getters below, hands out a pointer into the CRL: the caller must not free it or use
    // it after the CRL is gone.
    return crl->crl.issuer;
}

const ASN1_TIME *X509_CRL_get0_lastUpdate(const X509_CRL *crl)
{
    return crl->crl.lastUpdate;
}

const ASN1_TIME *X509_CRL_get0_nextUpdate(const X509_CRL *crl)
{
    // The field is optional, so this is null when the CRL names no next update.
    return crl->crl.nextUpdate;
}

STACK_OF(X509_REVOKED) *X509_CRL_get_REVOKED(X509_CRL *crl)
{
    // The live list, not a copy; after the first look-up it is in serial number order and no
    // longer in wire order.
    return crl->crl.revoked;
}

const X509_EXTENSIONS *X509_CRL_get0_extensions(const X509_CRL *crl)
{
    return crl->crl.extensions;
}

int X509_CRL_get_signature_nid(const X509_CRL *crl)
{
    return OBJ_obj2nid(crl->sig_alg.algorithm);
}

void X509_CRL_get0_signature(const X509_CRL *crl, const ASN1_BIT_STRING **psig,
                             const X509_ALGOR **palg)
{
    // Either output may be null when the caller wants just the other.
    if (psig != nullptr)
        *psig = &crl->signature;
    if (palg != nullptr)
        *palg = &crl->sig_alg;
}

const ASN1_INTEGER *X509_REVOKED_get0_serialNumber(const X509_REVOKED *r)
{
    return &r->serialNumber;
}

const ASN1_TIME *X509_REVOKED_get0_revocationDate(const X509_REVOKED *r)
{
    return r->revocationDate;
}

const X509_EXTENSIONS *X509_REVOKED_get0_extensions(const X509_REVOKED *r)
{
    return r->extensions;
}

// Returns 0 when nothing matches, 1 for a match and 2 for a match with reason 8. A failure to take
// the lock also gives 0.
int def_crl_lookup(X509_CRL *crl, X509_REVOKED **ret, const ASN1_INTEGER *serial,
                   const X509_NAME *issuer)
{
    STACK_OF(X509_REVOKED) *revoked = crl->crl.revoked;
    if (revoked == nullptr || !ensure_sorted(crl))
        return 0;
    // A search key on the stack. revoked_cmp reads just the serial number, whose bytes are
    // borrowed from the caller, so key must not be freed.
    X509_REVOKED key;
    memset(&key, 0, sizeof(key));
    key.serialNumber = *serial;
    int idx = sk_X509_REVOKED_find(revoked, &key);
    if (idx < 0)
        return 0;
    // An indirect CRL may hold one serial for several issuers. If issuers A and B both have serial
    // 5 at indexes 2 and 3, a search for B starts at 2, finds A and goes on to 3. Walking only
    // forward relies on the find giving the first of equal entries.
    for (; idx < sk_X509_REVOKED_num(revoked); idx++) {
        X509_REVOKED *rev = sk_X509_REVOKED_value(revoked, idx);
        // The list is sorted, so the first different serial ends the run of candidates.
        if (ASN1_STRING_cmp(&rev->serialNumber, serial) != 0)
            return 0;
        if (entry_issuer_match(crl, rev, issuer)) {
            if (ret != nullptr)
                *ret = rev;
            return rev->reason == 8 ? 2 : 1;
        }
    }
    return 0;
}

int def_crl_verify(X509_CRL *crl, EVP_PKEY *r)
{
    // Only the inner algorithm is covered by the signature, so the outer one has to agree with it
    // before it is used to verify.
    if (X509_ALGOR_cmp(&crl->sig_alg, &crl->crl.sig_alg) != 0) {
        ERR_raise(ERR_LIB_X509, X509_R_CRL_SIGNATURE_ALGORITHM_MISMATCH);
        return 0;
    }
    return ASN1_item_verify_ex(X509_CRL_INFO_it(), &crl->sig_alg, &crl->signature, &crl->crl,
                               nullptr, r, crl->libctx, crl->propq);
}

int X509_CRL_verify(X509_CRL *crl, EVP_PKEY *key)
{
    // A method may leave this slot empty; the CRL then counts as not verified.
    if (crl->meth->crl_verify == nullptr)
        return 0;
    return crl->meth->crl_verify(crl, key);
}

int X509_CRL_get0_by_serial(X509_CRL *crl, X509_REVOKED **ret, const ASN1_INTEGER *serial)
{
    if (crl->meth->crl_lookup == nullptr)
        return 0;
    // The null issuer limits matches to certificates of the CRL's own issuer; for an indirect CRL,
    // X509_CRL_get0_by_cert supplies the name.
    return crl->meth->crl_lookup(crl, ret, serial, nullptr);
}

int X509_CRL_get0_by_cert(X509_CRL *crl, X509_REVOKED **ret, X509 *x)
{
    if (crl->meth->crl_lookup == nullptr)
        return 0;
    return crl->meth->crl_lookup(crl, ret, X509_get_serialNumber(x), X509_get_issuer_name(x));
}

// Extension accessors over the CRL's own list and a revoked entry's.
X509_EXTENSION *X509_CRL_get_ext(const X509_CRL *crl, int loc)
{
    return X509v3_get_ext(crl->crl.extensions, loc);
}

int X509_CRL_get_ext_by_NID(const X509_CRL *crl, int nid, int lastpos)
{
    return X509v3_get_ext_by_NID(crl->crl.extensions, nid, lastpos);
}

void *X509_CRL_get_ext_d2i(const X509_CRL *crl, int nid, int *crit, int *idx)
{
    return X509V3_get_d2i(crl->crl.extensions, nid, crit, idx);
}

void *X509_REVOKED_get_ext_d2i(const X509_REVOKED *rev, int nid, int *crit, int *idx)
{
    return X509V3_get_d2i(rev->extensions, nid, crit, idx);
}

int X509_CRL_digest(const X509_CRL *data, const EVP_MD *type, unsigned char *md,
                    unsigned int *len)
{
    // No caching step is needed first, since derive stores the hash at decoding. A CRL that was
    // built and not decoded lacks EXFLAG_SET and is hashed afresh.
    if (EVP_MD_is_a(type, "SHA1")
        && (data->flags & (EXFLAG_SET | EXFLAG_NO_FINGERPRINT)) == EXFLAG_SET) {
        if (len != nullptr)
            *len = sizeof(data->sha1_hash);
        memcpy(md, data->sha1_hash, sizeof(data->sha1_hash));
        return 1;
    }
    return tsrn_asn1_item_digest_ex(X509_CRL_it(), type, const_cast<X509_CRL *>(data), md, len,
                                    data->libctx, data->propq);
}

X509_CRL *d2i_X509_CRL_bio(BIO *bp, X509_CRL **crl)
{
    BUF_MEM *b = nullptr;
    const int len = asn1_d2i_read_bio(bp, &b);
    X509_CRL *ret = nullptr;
    // On a failed read b is not dereferenced and *crl stays untouched. Going through d2i_X509_CRL
    // gives BIO input the same handling of an existing object as input from memory.
    if (len >= 0) {
        const unsigned char *p = reinterpret_cast<const unsigned char *>(b->data);
        ret = d2i_X509_CRL(crl, &p, len);
    }
    BUF_MEM_free(b);
    return ret;
}

int i2d_X509_CRL_bio(BIO *bp, const X509_CRL *crl)
{
    return ASN1_item_i2d_bio(X509_CRL_it(), bp, crl);
}

}  // extern "C"
