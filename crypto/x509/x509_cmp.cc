// Certificate and CRL comparison, certificate lists without duplicates, the
// private-key check, the Suite B rules and two printers of the text dumps.
#include <inttypes.h>
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/bio.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/evp.h>
#include <tessarn/evp_pkey.h>
#include <tessarn/objects.h>
#include <tessarn/x509.h>
#include <tessarn/x509_vfy.h>

#include "crypto/x509_cert.h"
#include "crypto/x509_crl.h"
#include "internal/obj_nids.h"
#include "x509_local.h"

// The comparisons read the derived data of a certificate (fingerprint and
// flags): the extension cache, filled once.
int tsrn_x509_store_fill_cache(X509 *x)
{
    // The derived flags and fingerprint are meaningful only after this call, so X509_self_signed
    // and X509_cmp make it before reading them.
    return tsrn_x509_cache_derived(x);
}

extern "C" {

// Returns -1 when the key or the derived data is unavailable and 0 when the certificate is not
// marked self-signed. Otherwise the result is 1, or that of X509_verify with the certificate's own
// key if verify_signature is set.
int X509_self_signed(X509 *cert, int verify_signature)
{
    EVP_PKEY *pkey = X509_get0_pubkey(cert);
    if (pkey == nullptr) {
        ERR_raise(ERR_LIB_X509, X509_R_UNABLE_TO_GET_CERTS_PUBLIC_KEY);
        return -1;
    }
    if (!tsrn_x509_store_fill_cache(cert))
        return -1;
    if ((cert->ex_flags & EXFLAG_SS) == 0)
        return 0;
    return verify_signature == 0 ? 1 : X509_verify(cert, pkey);
}

// Orders certificates by fingerprint first and by kept encoding second, returning -1, 0 or 1. Two
// different pointers must both be non-null, since they are read at once.
int X509_cmp(const X509 *a, const X509 *b)
{
    if (a == b)
        return 0;
    // The parameters are const, but filling the cache writes to the certificates, hence the casts.
    auto *ma = const_cast<X509 *>(a);
    auto *mb = const_cast<X509 *>(b);
    tsrn_x509_store_fill_cache(ma);
    tsrn_x509_store_fill_cache(mb);
    // One missing fingerprint is enough to skip this comparison and go on to the encodings.
    if (((a->ex_flags | b->ex_flags) & EXFLAG_NO_FINGERPRINT) == 0) {
        const int rv = memcmp(a->sha1_hash, b->sha1_hash, sizeof(a->sha1_hash));
        if (rv != 0)
            return rv < 0 ? -1 : 1;
    }
    // A changed field leaves the kept encoding stale: only the fingerprints
    // (of the original DER) could tell these apart.
    if (a->cert_info.enc.modified || b->cert_info.enc.modified)
        return 0;
    // A shorter encoding sorts first. Equal lengths are also what allows the memcmp below to use
    // the length of a for both.
    if (a->cert_info.enc.len != b->cert_info.enc.len)
        return a->cert_info.enc.len < b->cert_info.enc.len ? -1 : 1;
    // With both lengths at zero there is nothing to compare, and the buffers are not touched.
    if (a->cert_info.enc.len == 0)
        return 0;
    const int rv = memcmp(a->cert_info.enc.enc, b->cert_info.enc.enc,
                          static_cast<size_t>(a->cert_info.enc.len));
    return rv < 0 ? -1 : rv > 0 ? 1 : 0;
}

int X509_subject_name_cmp(const X509 *a, const X509 *b)
{
    return X509_NAME_cmp(X509_get_subject_name(a), X509_get_subject_name(b));
}

// Compares the issuer names and nothing else, so two different lists from one issuer compare
// equal. X509_CRL_match compares the fingerprints.
int X509_CRL_cmp(const X509_CRL *a, const X509_CRL *b)
{
    return X509_NAME_cmp(a->crl.issuer, b->crl.issuer);
}

int X509_CRL_match(const X509_CRL *a, const X509_CRL *b)
{
    // -2 says that no comparison was possible, so callers must keep it apart from the ordering
    // results -1, 0 and 1.
    if (((a->flags | b->flags) & EXFLAG_NO_FINGERPRINT) != 0)
        return -2;
    const int rv = memcmp(a->sha1_hash, b->sha1_hash, sizeof(a->sha1_hash));
    return rv < 0 ? -1 : rv > 0 ? 1 : 0;
}

// Returns the first match without taking a reference, so the result is valid only as long as
// something else holds the certificate.
X509 *X509_find_by_subject(STACK_OF(X509) *certs, const X509_NAME *name)
{
    for (int i = 0; i < sk_X509_num(certs); i++) {
        X509 *x = sk_X509_value(certs, i);
        const X509_NAME *subject = X509_get_subject_name(x);
        // A null name looks for a certificate that has no subject; subjects that are null never
        // reach X509_NAME_cmp.
        if (name == nullptr ? subject == nullptr
                            : subject != nullptr && X509_NAME_cmp(subject, name) == 0)
            return x;
    }
    return nullptr;
}

EVP_PKEY *X509_get0_pubkey(const X509 *x)
{
    if (x == nullptr)
        return nullptr;
    return X509_PUBKEY_get0(x->cert_info.key);
}

// Adds cert under the given flags. A result of 1 also covers a certificate that was skipped as a
// duplicate or as self-signed, so it does not prove that the list holds this pointer.
int X509_add_cert(STACK_OF(X509) *sk, X509 *cert, int flags)
{
    if (sk == nullptr) {
        ERR_raise(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (cert == nullptr)
        return 0;
    if ((flags & X509_ADD_FLAG_NO_DUP) != 0) {
        for (int i = 0; i < sk_X509_num(sk); i++) {
            const X509 *held = sk_X509_value(sk, i);
            // The pointer test comes first because it settles the common case without a
            // comparison.
            if (held == cert || X509_cmp(held, cert) == 0)
                return 1;
        }
    }
    if ((flags & X509_ADD_FLAG_NO_SS) != 0) {
        const int ss = X509_self_signed(cert, 0);
        // Self-signed (above 0) is skipped with success, while an error (below 0) makes the whole
        // call fail.
        if (ss != 0)
            return ss > 0 ? 1 : 0;
    }
    // The reference is taken after the skip checks, so a skipped certificate gains none, and it is
    // given back if the insertion fails. Without this flag the list stores the caller's pointer as
    // it is.
    if ((flags & X509_ADD_FLAG_UP_REF) != 0 && !X509_up_ref(cert))
        return 0;
    const int pos = (flags & X509_ADD_FLAG_PREPEND) != 0 ? 0 : -1;
    if (sk_X509_insert(sk, cert, pos) <= 0) {
        if ((flags & X509_ADD_FLAG_UP_REF) != 0)
            X509_free(cert);
        ERR_raise(ERR_LIB_X509, ERR_R_CRYPTO_LIB);
        return 0;
    }
    return 1;
}

// Stops at the first failure and leaves the certificates already added in sk.
int X509_add_certs(STACK_OF(X509) *sk, STACK_OF(X509) *certs, int flags)
{
    if (sk == nullptr) {
        ERR_raise(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    const int n = sk_X509_num(certs);
    // Front insertion in reverse keeps the given order.
    const bool reverse = (flags & X509_ADD_FLAG_PREPEND) != 0;
    for (int i = 0; i < n; i++) {
        // Prepending A, B, C to a list holding D inserts C, then B, then A, and ends as A, B, C,
        // D.
        X509 *x = sk_X509_value(certs, reverse ? n - 1 - i : i);
        if (!X509_add_cert(sk, x, flags))
            return 0;
    }
    return 1;
}

// Creates the list on first use. It stays in *sk even if the certificate is then not added, so the
// caller has to free it either way.
int tsrn_x509_add_cert_new(STACK_OF(X509) **sk, X509 *cert, int flags)
{
    if (*sk == nullptr && (*sk = sk_X509_new_null()) == nullptr) {
        ERR_raise(ERR_LIB_X509, ERR_R_CRYPTO_LIB);
        return 0;
    }
    return X509_add_cert(*sk, cert, flags);
}

// Makes a new list over the same certificates with one extra reference each, to be released with
// TSRN_STACK_OF_X509_free.
STACK_OF(X509) *X509_chain_up_ref(STACK_OF(X509) *chain)
{
    STACK_OF(X509) *ret = sk_X509_dup(chain);
    if (ret == nullptr)
        return nullptr;
    for (int i = 0; i < sk_X509_num(ret); i++) {
        if (!X509_up_ref(sk_X509_value(ret, i))) {
            // Gives back the references taken so far, from i - 1 down to 0. The certificate that
            // failed gained none, so it is left out.
            while (--i >= 0)
                X509_free(sk_X509_value(ret, i));
            sk_X509_free(ret);
            return nullptr;
        }
    }
    return ret;
}

// Drops one reference per certificate along with the list, which suits lists that own their
// references.
void TSRN_STACK_OF_X509_free(STACK_OF(X509) *certs)
{
    sk_X509_pop_free(certs, X509_free);
}

// Turns the comparison result into 1 for a match and 0 for anything else, with a separate error
// for different values, different types and unsupported keys. Any other result gives 0 without
// raising an error here.
int tsrn_x509_check_private_key(const EVP_PKEY *cert_key, const EVP_PKEY *pkey)
{
    const int rv = EVP_PKEY_compare(cert_key, pkey);
    switch (rv) {
    case 1:
        return 1;
    case 0:
        ERR_raise(ERR_LIB_X509, X509_R_KEY_VALUES_MISMATCH);
        break;
    case -1:
        ERR_raise(ERR_LIB_X509, X509_R_KEY_TYPE_MISMATCH);
        break;
    case -2:
        ERR_raise(ERR_LIB_X509, X509_R_UNKNOWN_KEY_TYPE);
        break;
    default:
        break;
    }
    return 0;
}

int X509_check_private_key(const X509 *cert, const EVP_PKEY *pkey)
{
    const EVP_PKEY *xk = X509_get0_pubkey(cert);
    if (xk == nullptr) {
        ERR_raise(ERR_LIB_X509, X509_R_UNABLE_TO_GET_CERTS_PUBLIC_KEY);
        return 0;
    }
    return tsrn_x509_check_private_key(xk, pkey);
}

}  // extern "C"

// ---- Suite B ----
namespace {

// Maps the two curve names that Suite B uses to their identifiers; other names go through the
// object table, so an alias found there can still match.
int curve_nid(const char *name)
{
    if (strcmp(name, "P-256") == 0)
        return NID_prime256v1;
    if (strcmp(name, "P-384") == 0)
        return NID_secp384r1;
    return OBJ_txt2nid(name);
}

// One key against the level flags; a P-384 key lifts the 128-bit-only
// restriction for the rest of the chain.
int check_suite_b(EVP_PKEY *pkey, int sign_nid, unsigned long *flags)
{
    // sign_nid is the algorithm of a signature made with this key, or -1 when there is none to
    // check. P-384 must go with SHA-384 and P-256 with SHA-256.
    if (pkey == nullptr || !EVP_PKEY_is_a(pkey, "EC"))
        return X509_V_ERR_SUITE_B_INVALID_ALGORITHM;
    char name[80] = {0};
    size_t len = 0;
    if (!EVP_PKEY_get_group_name(pkey, name, sizeof(name), &len))
        return X509_V_ERR_SUITE_B_INVALID_CURVE;
    const int nid = curve_nid(name);
    // Accepting a P-384 key clears the 128-bit-only bit in *flags. The P-256 branch requires that
    // bit, so once a P-384 key has been seen, a P-256 key further up the chain is refused.
    if (nid == NID_secp384r1) {
        if (sign_nid != -1 && sign_nid != NID_ecdsa_with_SHA384)
            return X509_V_ERR_SUITE_B_INVALID_SIGNATURE_ALGORITHM;
        if ((*flags & X509_V_FLAG_SUITEB_192_LOS) == 0)
            return X509_V_ERR_SUITE_B_LOS_NOT_ALLOWED;
        *flags &= ~static_cast<unsigned long>(X509_V_FLAG_SUITEB_128_LOS_ONLY);
        return X509_V_OK;
    }
    if (nid == NID_prime256v1) {
        if (sign_nid != -1 && sign_nid != NID_ecdsa_with_SHA256)
            return X509_V_ERR_SUITE_B_INVALID_SIGNATURE_ALGORITHM;
        if ((*flags & X509_V_FLAG_SUITEB_128_LOS_ONLY) == 0)
            return X509_V_ERR_SUITE_B_LOS_NOT_ALLOWED;
        return X509_V_OK;
    }
    return X509_V_ERR_SUITE_B_INVALID_CURVE;
}

}  // namespace

extern "C" {

// Walks from the leaf to the root and checks each key together with the signature it made on the
// certificate below. *perror_depth is written only on failure, and not when chain is null.
int X509_chain_check_suiteb(int *perror_depth, X509 *x, STACK_OF(X509) *chain,
                            unsigned long flags)
{
    if ((flags & X509_V_FLAG_SUITEB_128_LOS) == 0)
        return X509_V_OK;
    // A working copy that check_suite_b may change; the original is kept so that the two can be
    // compared at the end.
    unsigned long tflags = flags;
    int i = 0;
    // Without a separate leaf the first chain entry takes that role, and the loop then starts at
    // index 1.
    if (x == nullptr) {
        x = sk_X509_value(chain, 0);
        i = 1;
    }
    EVP_PKEY *pk = X509_get0_pubkey(x);
    int rv;
    if (chain == nullptr)
        return check_suite_b(pk, -1, &tflags);
    // Version numbers are stored one lower than they are named, so 2 means an X.509 v3
    // certificate.
    if (X509_get_version(x) != 2) {
        rv = X509_V_ERR_SUITE_B_INVALID_VERSION;
        i = 0;
        goto end;
    }
    // The leaf key has signed nothing in this chain, so no signature algorithm is passed.
    rv = check_suite_b(pk, -1, &tflags);
    if (rv != X509_V_OK) {
        i = 0;
        goto end;
    }
    for (; i < sk_X509_num(chain); i++) {
        // Read before x moves on: this is the signature on the lower certificate, made by the key
        // of the next one.
        const int sign_nid = X509_get_signature_nid(x);
        x = sk_X509_value(chain, i);
        if (X509_get_version(x) != 2) {
            rv = X509_V_ERR_SUITE_B_INVALID_VERSION;
            goto end;
        }
        pk = X509_get0_pubkey(x);
        rv = check_suite_b(pk, sign_nid, &tflags);
        if (rv != X509_V_OK)
            goto end;
    }
    // The root's own signature.
    rv = check_suite_b(pk, X509_get_signature_nid(x), &tflags);
end:
    if (rv != X509_V_OK) {
        // These two errors concern the lower certificate, whose signature was being checked, so
        // the depth moves back by one. After the loop i equals the chain length, and the same step
        // makes it the index of the root.
        if ((rv == X509_V_ERR_SUITE_B_INVALID_SIGNATURE_ALGORITHM
             || rv == X509_V_ERR_SUITE_B_LOS_NOT_ALLOWED)
            && i > 0)
            i--;
        // The flags differ only if a P-384 key was accepted earlier, so the refused key is a P-256
        // key above it and gets the more precise error.
        if (rv == X509_V_ERR_SUITE_B_LOS_NOT_ALLOWED && flags != tflags)
            rv = X509_V_ERR_SUITE_B_CANNOT_SIGN_P_384_WITH_P_256;
        if (perror_depth != nullptr)
            *perror_depth = i;
    }
    return rv;
}

int X509_CRL_check_suiteb(X509_CRL *crl, EVP_PKEY *pk, unsigned long flags)
{
    if ((flags & X509_V_FLAG_SUITEB_128_LOS) == 0)
        return X509_V_OK;
    // Here both the key and the algorithm of the list's signature are known. flags is a by-value
    // parameter, so changes made by check_suite_b do not reach the caller.
    const int sign_nid = OBJ_obj2nid(crl->crl.sig_alg.algorithm);
    return check_suite_b(pk, sign_nid, &flags);
}

int X509_print_signature_value(BIO *bp, const ASN1_STRING *sig, int indent)
{
    const int n = sig->length;
    for (int i = 0; i < n; i++) {
        // A new indented line starts every 24 bytes. The colon stays at the end of the full line,
        // so 26 bytes give 24 pairs with a trailing colon and then 2 pairs.
        if (i % 24 == 0) {
            if (i != 0 && BIO_write(bp, "\n", 1) <= 0)
                return 0;
            if (BIO_printf(bp, "%*s", indent, "") < 0)
                return 0;
        }
        if (BIO_printf(bp, "%02x%s", sig->data[i], i + 1 == n ? "" : ":") <= 0)
            return 0;
    }
    // The closing newline is written even for an empty signature, whose output is that newline
    // alone.
    return BIO_write(bp, "\n", 1) == 1;
}

// Returns 0 on success and -1 on a write error, unlike the 1 and 0 of the functions above. Values
// that fit 64 bits print as decimal and hex, such as " 255 (0xff)"; longer ones print as
// colon-separated bytes on a new line.
int tsrn_x509_print_serial(BIO *bp, const ASN1_INTEGER *serial, int indent)
{
    if (serial->length == 0)
        return BIO_puts(bp, " (Empty)") <= 0 ? -1 : 0;
    // A serial too long for 64 bits is normal input. The mark removes the error of that conversion
    // and keeps errors that were queued before it.
    ERR_set_mark();
    int64_t v = 0;
    const int ok = ASN1_INTEGER_get_int64(&v, serial);
    ERR_pop_to_mark();
    const bool neg = serial->type == V_ASN1_NEG_INTEGER;
    if (ok) {
        // Subtracting in unsigned arithmetic gives the magnitude even for INT64_MIN, which has no
        // positive counterpart in int64_t. A v of -5 becomes 5 and prints as " -5 (-0x5)".
        const uintmax_t mag = neg ? static_cast<uintmax_t>(0) - static_cast<uint64_t>(v)
                                  : static_cast<uintmax_t>(v);
        const char *sign = neg ? "-" : "";
        return BIO_printf(bp, " %s%ju (%s0x%jx)", sign, mag, sign, mag) <= 0 ? -1 : 0;
    }
    // The bytes printed below are the bare magnitude, so the sign has to be spelled out here.
    if (BIO_printf(bp, "\n%*s%s", indent, "", neg ? " (Negative)" : "") <= 0)
        return -1;
    for (int i = 0; i < serial->length; i++) {
        if (BIO_printf(bp, "%02x%s", serial->data[i], i + 1 == serial->length ? "" : ":") <= 0)
            return -1;
    }
    return 0;
}

}  // extern "C"
