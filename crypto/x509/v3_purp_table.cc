// The certificate purposes: the checks of each purpose over the extension
// cache (v3_purp.cc) and the purpose table with its look-ups and additions.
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

// The EKU gate: an extended key usage that names none of mask refuses.
bool eku_refuses(const X509 *x, uint32_t mask)
{
    // An absent extended key usage passes, because only a present extension restricts the
    // certificate. One bit shared with mask is enough to pass. The flag and usage words are read
    // from the extension cache, so it must be filled before a check runs.
    return (x->ex_flags & EXT_FLAG_XKUSAGE) != 0 && (x->ex_xkusage & mask) == 0;
}

// True only when key usage is present and holds none of the any_of bits. Passing several bits
// means that one of them suffices, so a rule that demands two bits at once needs two calls.
bool ku_lacks(const X509 *x, uint32_t any_of)
{
    return (x->ex_flags & EXT_FLAG_KUSAGE) != 0 && (x->ex_kusage & any_of) == 0;
}

bool ns_lacks(const X509 *x, uint32_t bit)
{
    return (x->ex_flags & EXT_FLAG_NSCERT) != 0 && (x->ex_nscert & bit) == 0;
}

// Flattens the CA status to yes or no. Status 5 is the one value that also needs the nsCertType
// bit: 5 without NS_SSL_CA gives 0, 5 with it gives 1, while a status of 3 gives 1 whatever
// nsCertType holds.
int tls_ca(const X509 *x)
{
    const int st = tsrn_x509_ca_status_cached(x);
    if (st == 0)
        return 0;
    return st != 5 || (x->ex_nscert & NS_SSL_CA) != 0 ? 1 : 0;
}

// Unlike tls_ca, this hands back the status itself, so an accepted CA can yield more than 1:
// status 4 returns 4, and 5 returns 5 with NS_SMIME_CA but 0 without it.
int smime_ca(const X509 *x)
{
    const int st = tsrn_x509_ca_status_cached(x);
    if (st == 0)
        return 0;
    return st != 5 || (x->ex_nscert & NS_SMIME_CA) != 0 ? st : 0;
}

int smime_ee(const X509 *x)
{
    if ((x->ex_flags & EXT_FLAG_NSCERT) == 0 || (x->ex_nscert & NS_SMIME) != 0)
        return 1;
    // An nsCertType that names the SSL client but not S/MIME is still accepted, with 2 instead of
    // 1, so a caller can tell the tolerated case from a proper match.
    return (x->ex_nscert & NS_SSL_CLIENT) != 0 ? 2 : 0;
}

int check_ssl_client(const X509_PURPOSE_DEF *, const X509 *x, int ca)
{
    if (eku_refuses(x, XKU_SSL_CLIENT))
        return 0;
    if (ca)
        return tls_ca(x);
    // Either extension may be absent, but one that is present must allow the use. A key usage of
    // key agreement alone passes; key encipherment alone fails here, though it passes for the
    // server.
    return !ku_lacks(x, KU_DIGITAL_SIGNATURE | KU_KEY_AGREEMENT) && !ns_lacks(x, NS_SSL_CLIENT);
}

int check_ssl_server(const X509_PURPOSE_DEF *, const X509 *x, int ca)
{
    if (eku_refuses(x, XKU_SSL_SERVER | XKU_SGC))
        return 0;
    if (ca)
        return tls_ca(x);
    return !ns_lacks(x, NS_SSL_SERVER)
           && !ku_lacks(x, KU_DIGITAL_SIGNATURE | KU_KEY_ENCIPHERMENT | KU_KEY_AGREEMENT);
}

// Narrows the plain server check for end-entity certificates: key encipherment itself is now
// required when key usage is present. A key usage of digital signature alone passes
// check_ssl_server but gets 0 here. CA results are passed through unchanged.
int check_ns_ssl_server(const X509_PURPOSE_DEF *row, const X509 *x, int ca)
{
    const int r = check_ssl_server(row, x, ca);
    if (r == 0 || ca)
        return r;
    return !ku_lacks(x, KU_KEY_ENCIPHERMENT);
}

int check_smime_sign(const X509_PURPOSE_DEF *, const X509 *x, int ca)
{
    if (eku_refuses(x, XKU_SMIME))
        return 0;
    if (ca)
        return smime_ca(x);
    const int r = smime_ee(x);
    // Key usage can only turn the answer into 0; otherwise the 1 or 2 from smime_ee is kept for
    // the caller.
    if (r == 0 || ku_lacks(x, KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION))
        return 0;
    return r;
}

int check_smime_encrypt(const X509_PURPOSE_DEF *, const X509 *x, int ca)
{
    if (eku_refuses(x, XKU_SMIME))
        return 0;
    if (ca)
        return smime_ca(x);
    const int r = smime_ee(x);
    if (r == 0 || ku_lacks(x, KU_KEY_ENCIPHERMENT))
        return 0;
    return r;
}

int check_crl_sign(const X509_PURPOSE_DEF *, const X509 *x, int ca)
{
    // The raw CA status is returned, and extended key usage is not consulted for this purpose.
    if (ca)
        return tsrn_x509_ca_status_cached(x);
    return !ku_lacks(x, KU_CRL_SIGN);
}

int check_any(const X509_PURPOSE_DEF *, const X509 *, int)
{
    // X509_purpose_check fills the extension cache before it calls this, so a certificate whose
    // extensions cannot be cached still gets -1 there, even for this purpose.
    return 1;
}

int check_ocsp_helper(const X509_PURPOSE_DEF *, const X509 *x, int ca)
{
    return ca ? tsrn_x509_ca_status_cached(x) : 1;
}

// 1 when the extension of type nid is present and critical.
bool ext_critical(const X509 *x, int nid)
{
    // The search starts after the given position, so -1 includes the first extension. A negative
    // result means absent, which counts as not critical.
    const int i = X509_get_ext_by_NID(x, nid, -1);
    return i >= 0 && X509_EXTENSION_get_critical(X509_get_ext(x, i)) > 0;
}

int check_timestamp_sign(const X509_PURPOSE_DEF *, const X509 *x, int ca)
{
    if (ca)
        return tsrn_x509_ca_status_cached(x);
    const uint32_t sign = KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION;
    // Key usage is optional here, but if present it must hold at least one of the two signing bits
    // and nothing else. Digital signature plus key encipherment is refused, because the second bit
    // survives the ~sign mask.
    if ((x->ex_flags & EXT_FLAG_KUSAGE) != 0
        && ((x->ex_kusage & sign) == 0 || (x->ex_kusage & ~sign) != 0))
        return 0;
    // The comparison is for equality, not a mask test: the extension must be present and time
    // stamping must be the only usage bit set.
    if ((x->ex_flags & EXT_FLAG_XKUSAGE) == 0 || x->ex_xkusage != XKU_TIMESTAMP)
        return 0;
    const int i = X509_get_ext_by_NID(x, NID_extendedKeyUsage, -1);
    if (i >= 0 && X509_EXTENSION_get_critical(X509_get_ext(x, i)) <= 0)
        return 0;
    return 1;
}

int check_code_sign(const X509_PURPOSE_DEF *, const X509 *x, int ca)
{
    if (ca)
        return tsrn_x509_ca_status_cached(x);
    // Key usage is mandatory here, unlike for time stamping. It must include digital signature and
    // must not include certificate or CRL signing, but other bits are tolerated.
    if ((x->ex_flags & EXT_FLAG_KUSAGE) == 0 || (x->ex_kusage & KU_DIGITAL_SIGNATURE) == 0
        || (x->ex_kusage & (KU_KEY_CERT_SIGN | KU_CRL_SIGN)) != 0)
        return 0;
    if (!ext_critical(x, NID_keyUsage))
        return 0;
    if ((x->ex_flags & EXT_FLAG_XKUSAGE) == 0 || (x->ex_xkusage & XKU_CODE_SIGN) == 0
        || (x->ex_xkusage & (XKU_SSL_SERVER | XKU_ANYEKU)) != 0)
        return 0;
    return 1;
}

// Rows must stay in ascending id order without gaps, because X509_PURPOSE_index_of_id computes the
// index of a built-in row from its id instead of searching.
const X509_PURPOSE_DEF kPurposes[] = {
    {X509_PURPOSE_SSL_CLIENT, X509_TRUST_SSL_CLIENT, 0, check_ssl_client, "SSL client",
     "sslclient", nullptr},
    {X509_PURPOSE_SSL_SERVER, X509_TRUST_SSL_SERVER, 0, check_ssl_server, "SSL server",
     "sslserver", nullptr},
    {X509_PURPOSE_NS_SSL_SERVER, X509_TRUST_SSL_SERVER, 0, check_ns_ssl_server,
     "Netscape SSL server", "nssslserver", nullptr},
    {X509_PURPOSE_SMIME_SIGN, X509_TRUST_EMAIL, 0, check_smime_sign, "S/MIME signing",
     "smimesign", nullptr},
    {X509_PURPOSE_SMIME_ENCRYPT, X509_TRUST_EMAIL, 0, check_smime_encrypt, "S/MIME encryption",
     "smimeencrypt", nullptr},
    {X509_PURPOSE_CRL_SIGN, X509_TRUST_COMPAT, 0, check_crl_sign, "CRL signing", "crlsign",
     nullptr},
    {X509_PURPOSE_ANY, X509_TRUST_DEFAULT, 0, check_any, "Any Purpose", "any", nullptr},
    {X509_PURPOSE_OCSP_HELPER, X509_TRUST_COMPAT, 0, check_ocsp_helper, "OCSP helper",
     "ocsphelper", nullptr},
    {X509_PURPOSE_TIMESTAMP_SIGN, X509_TRUST_TSA, 0, check_timestamp_sign,
     "Time Stamp signing", "timestampsign", nullptr},
    {X509_PURPOSE_CODE_SIGN, X509_TRUST_OBJECT_SIGN, 0, check_code_sign, "Code signing",
     "codesign", nullptr},
};
constexpr int kPurposeCount = sizeof(kPurposes) / sizeof(kPurposes[0]);
// This catches a missing or extra row but not two swapped ones, so the order still has to be kept
// by hand.
static_assert(kPurposeCount == X509_PURPOSE_MAX, "one built-in row per purpose id");

tsrn_x509::AddedRows<X509_PURPOSE_DEF, &X509_PURPOSE_DEF::purpose> added_purposes;

// Only for rows made by X509_PURPOSE_add, which own heap copies of both names; the built-in rows
// point at literals. Either name may be null when a copy failed.
void purpose_row_free(X509_PURPOSE_DEF *row)
{
    TSRN_free(const_cast<char *>(row->name));
    TSRN_free(const_cast<char *>(row->sname));
    TSRN_free(row);
}

}  // namespace

extern "C" {

int X509_PURPOSE_get_count(void)
{
    return kPurposeCount + added_purposes.count();
}

// Built-in and added rows share one index space, built-in first. With ten built-in rows, index 9
// is the last of them and index 10 becomes position 0 among the added rows.
const X509_PURPOSE_DEF *X509_PURPOSE_by_index(int idx)
{
    if (idx < 0)
        return nullptr;
    if (idx < kPurposeCount)
        return &kPurposes[idx];
    return added_purposes.at(idx - kPurposeCount);
}

int X509_PURPOSE_index_of_id(int id)
{
    if (id >= X509_PURPOSE_MIN && id <= X509_PURPOSE_MAX)
        return id - X509_PURPOSE_MIN;
    const int i = added_purposes.index_of(id);
    // The offset matches X509_PURPOSE_by_index: the first added row, at position 0, is reported as
    // index 10.
    return i < 0 ? -1 : i + kPurposeCount;
}

int X509_PURPOSE_get_by_sname(const char *sname)
{
    if (sname == nullptr)
        return -1;
    // The null row past the last index ends the loop. The first match wins, so a built-in row
    // hides an added one with the same short name.
    for (int i = 0;; i++) {
        const X509_PURPOSE_DEF *row = X509_PURPOSE_by_index(i);
        if (row == nullptr)
            return -1;
        if (strcmp(row->sname, sname) == 0)
            return i;
    }
}

int X509_PURPOSE_trust_of(const X509_PURPOSE_DEF *row)
{
    return row->trust;
}

int X509_PURPOSE_get_id(const X509_PURPOSE_DEF *row)
{
    return row->purpose;
}

const char *X509_PURPOSE_get0_name(const X509_PURPOSE_DEF *row)
{
    return row->name;
}

const char *X509_PURPOSE_get0_sname(const X509_PURPOSE_DEF *row)
{
    return row->sname;
}

int X509_PURPOSE_add(int id, int trust, int flags,
                     int (*check)(const X509_PURPOSE_DEF *, const X509 *, int), const char *name,
                     const char *sname, void *arg)
{
    // Ids up to X509_PURPOSE_MAX are refused, which keeps the built-in rows from being replaced
    // and also shuts out -1, the value X509_purpose_check takes as no particular purpose.
    if (id <= X509_PURPOSE_MAX || check == nullptr || name == nullptr || sname == nullptr) {
        ERR_raise(ERR_LIB_X509V3, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    auto *row = static_cast<X509_PURPOSE_DEF *>(TSRN_zalloc(sizeof(X509_PURPOSE_DEF)));
    if (row == nullptr)
        return 0;
    *row = {id, trust, static_cast<uint32_t>(flags), check, TSRN_strdup(name), TSRN_strdup(sname),
            arg};
    // Both copies are attempted before this test, so one may exist while the other is null;
    // purpose_row_free copes with either.
    if (row->name == nullptr || row->sname == nullptr) {
        purpose_row_free(row);
        return 0;
    }
    return added_purposes.put(row, purpose_row_free);
}

void X509_PURPOSE_cleanup(void)
{
    added_purposes.clear(purpose_row_free);
}

int X509_purpose_check(X509 *x, int id, int ca)
{
    // The cache has to come first, since the check functions read the cached fields directly. A
    // failure gives -1, distinct from the 0 of a refused purpose.
    if (!tsrn_x509v3_cache_extensions(x))
        return -1;
    // Tested after the cache step, so a caller passing -1 still learns whether the extensions
    // could be cached.
    if (id == -1)
        return 1;
    // An unknown id becomes index -1, for which X509_PURPOSE_by_index returns null, so both
    // look-ups are covered by the one test below.
    const X509_PURPOSE_DEF *row = X509_PURPOSE_by_index(X509_PURPOSE_index_of_id(id));
    if (row == nullptr)
        return -1;
    return row->check_purpose(row, x, ca);
}

}  // extern "C"
