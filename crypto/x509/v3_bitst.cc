// Bit-string extensions (certificate type, key usage) and the CRL reason
// enumeration: named bits to and from value lists.
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/x509v3.h>

#include "internal/obj_nids.h"
#include "v3_methods.h"

namespace {

// Converts named-bit extensions between an ASN.1 bit string and a list of names, and turns an
// enumerated reason code into text. The conversions are driven by tables of bit number, long name
// and short name that end at a row whose long name is null. A table travels in the usr_data of its
// method entry, so one pair of functions serves both bit-string types. Encoding and freeing are
// left to the ASN.1 item in the same entry.
constexpr BIT_STRING_BITNAME kNsCertTypes[] = {
    {0, "SSL Client", "client"},
    {1, "SSL Server", "server"},
    {2, "S/MIME", "email"},
    {3, "Object Signing", "objsign"},
    {4, "Unused", "reserved"},
    {5, "SSL CA", "sslCA"},
    {6, "S/MIME CA", "emailCA"},
    {7, "Object Signing CA", "objCA"},
    {-1, nullptr, nullptr},
};

// Bit 1 has two rows, and rows that share a bit must stay adjacent, because the printing loop
// compares only with the row before. Either name is accepted as input.
constexpr BIT_STRING_BITNAME kKeyUsages[] = {
    {0, "Digital Signature", "digitalSignature"},
    {1, "Non Repudiation", "nonRepudiation"},
    {1, "Content Commitment", "contentCommitment"},
    {2, "Key Encipherment", "keyEncipherment"},
    {3, "Data Encipherment", "dataEncipherment"},
    {4, "Key Agreement", "keyAgreement"},
    {5, "Certificate Sign", "keyCertSign"},
    {6, "CRL Sign", "cRLSign"},
    {7, "Encipher Only", "encipherOnly"},
    {8, "Decipher Only", "decipherOnly"},
    {-1, nullptr, nullptr},
};

const BIT_STRING_BITNAME *table_of(const X509V3_EXT_METHOD *method)
{
    return static_cast<const BIT_STRING_BITNAME *>(method->usr_data);
}

// Appends the long name of each set bit to ret in table order, with a null value part. Set bits
// without a row are skipped silently, and with no bit set ret comes back as it was passed in.
TESSARN_STACK *i2v_ASN1_BIT_STRING(const X509V3_EXT_METHOD *method, void *ext,
                                   TESSARN_STACK *ret)
{
    const auto *bits = static_cast<const ASN1_BIT_STRING *>(ext);
    int prev = -1;
    for (const BIT_STRING_BITNAME *bnam = table_of(method); bnam->lname != nullptr; bnam++) {
        // Aliases share a bit: only the first row names it.
        if (bnam->bitnum != prev && ASN1_BIT_STRING_get_bit(bits, bnam->bitnum)
            && !X509V3_add_text_value(bnam->lname, nullptr, &ret))
            return nullptr;
        // Updated for every row, so with bit 1 set "Non Repudiation" is added, prev becomes 1 and
        // "Content Commitment" is passed over.
        prev = bnam->bitnum;
    }
    return ret;
}

// Builds a new bit string that the caller owns. Only the name of a list entry is looked at, and it
// must match a short or long name exactly, case included. For key usage, digitalSignature and
// keyCertSign set bits 0 and 5, which gives a first octet of 0x84, since bit 0 is the most
// significant. A repeated name just sets its bit again.
void *v2i_ASN1_BIT_STRING(const X509V3_EXT_METHOD *method, void *, TESSARN_STACK *nval)
{
    ASN1_BIT_STRING *bs = ASN1_BIT_STRING_new();
    if (bs == nullptr) {
        ERR_raise(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
        return nullptr;
    }
    for (int i = 0; i < TESSARN_sk_num(nval); i++) {
        const auto *val = static_cast<const CONF_VALUE *>(TESSARN_sk_value(nval, i));
        const BIT_STRING_BITNAME *bnam = table_of(method);
        for (; bnam->lname != nullptr; bnam++)
            if (strcmp(bnam->sname, val->name) == 0 || strcmp(bnam->lname, val->name) == 0)
                break;
        // The search ran into the end row, so one unknown name rejects the whole list and the
        // partly filled string is dropped.
        if (bnam->lname == nullptr) {
            ERR_raise_data(ERR_LIB_X509V3, X509V3_R_UNKNOWN_BIT_STRING_ARGUMENT, "%s",
                           val->name);
            ASN1_BIT_STRING_free(bs);
            return nullptr;
        }
        if (!ASN1_BIT_STRING_set_bit(bs, bnam->bitnum, 1)) {
            ERR_raise(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
            ASN1_BIT_STRING_free(bs);
            return nullptr;
        }
    }
    return bs;
}

char *i2s_enumerated(const X509V3_EXT_METHOD *method, void *ext)
{
    return i2s_ASN1_ENUMERATED_TABLE(method, static_cast<const ASN1_ENUMERATED *>(ext));
}

constexpr X509V3_EXT_METHOD bit_string_method(int nid, const BIT_STRING_BITNAME *table)
{
    return {nid,     0,
            ASN1_BIT_STRING_it,  nullptr,
            nullptr, nullptr,
            nullptr, nullptr,
            nullptr, i2v_ASN1_BIT_STRING,
            v2i_ASN1_BIT_STRING, nullptr,
            nullptr, const_cast<BIT_STRING_BITNAME *>(table)};
}

}  // namespace

// These are the CRL reason codes of RFC 5280, which leaves 7 unused, hence the step from 6 to 8.
// Lookup goes by number and not by position.
const BIT_STRING_BITNAME tsrn_crl_reasons[] = {
    {0, "Unspecified", "unspecified"},
    {1, "Key Compromise", "keyCompromise"},
    {2, "CA Compromise", "CACompromise"},
    {3, "Affiliation Changed", "affiliationChanged"},
    {4, "Superseded", "superseded"},
    {5, "Cessation Of Operation", "cessationOfOperation"},
    {6, "Certificate Hold", "certificateHold"},
    {8, "Remove From CRL", "removeFromCRL"},
    {9, "Privilege Withdrawn", "privilegeWithdrawn"},
    {10, "AA Compromise", "AACompromise"},
    {-1, nullptr, nullptr},
};

const X509V3_EXT_METHOD tsrn_v3_nscert = bit_string_method(NID_nsCertType, kNsCertTypes);
const X509V3_EXT_METHOD tsrn_v3_key_usage = bit_string_method(NID_keyUsage, kKeyUsages);
// There is a printer but no text builder, so through this entry do_ext_nconf can only answer a
// plain configuration value with its "setting not supported" error.
const X509V3_EXT_METHOD tsrn_v3_crl_reason = {
    NID_CRLReason, 0,       ASN1_ENUMERATED_it, nullptr, nullptr, nullptr, nullptr,
    i2s_enumerated, nullptr, nullptr,           nullptr, nullptr, nullptr,
    const_cast<BIT_STRING_BITNAME *>(tsrn_crl_reasons)};

// Returns a string the caller must free. Value 1 gives "Key Compromise", while 7 has no row and
// falls through to the generic conversion.
extern "C" char *i2s_ASN1_ENUMERATED_TABLE(const X509V3_EXT_METHOD *method,
                                           const ASN1_ENUMERATED *e)
{
    // A long may have 64 bits. Without the range test, the cast would cut 4294967297 down to 1 and
    // report it as "Key Compromise".
    const long v = ASN1_ENUMERATED_get(e);
    // Only values that fit 32 bits can name a row.
    if (v >= INT32_MIN && v <= INT32_MAX)
        for (const BIT_STRING_BITNAME *row = table_of(method); row->lname != nullptr; row++)
            if (row->bitnum == (int32_t)v)
                return TSRN_strdup(row->lname);
    return i2s_ASN1_ENUMERATED(method, e);
}
