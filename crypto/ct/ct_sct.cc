// The SCT record and its encodings: one SCT in the TLS form of RFC 6962
// section 3.3, lists of them with 2-byte lengths, and the DER OCTET STRING
// that wraps a list inside certificate extensions and OCSP responses.
#include <limits.h>
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/crypto.h>
#include <tessarn/ct.h>
#include <tessarn/err.h>
#include <tessarn/objects.h>

#include "ct_local.h"
#include "internal/obj_nids.h"
#include "internal/packet.h"

namespace {

// Replaces *dst (length *dst_len) with a copy of len bytes of src; NULL or
// an empty source leaves nothing. 1, or 0 when the copy fails.
int set1_bytes(unsigned char **dst, size_t *dst_len, const unsigned char *src, size_t len)
{
    // The old value goes first, so after a failed copy the field is empty rather than unchanged.
    // For the same reason src must not point into *dst.
    TSRN_free(*dst);
    *dst = nullptr;
    *dst_len = 0;
    if (src == nullptr || len == 0)
        return 1;
    *dst = static_cast<unsigned char *>(TSRN_memdup(src, len));
    if (*dst == nullptr)
        return 0;
    *dst_len = len;
    return 1;
}

// Writes the low n bytes of v, highest first, and moves the caller's pointer past them: 300 in two
// bytes is 01 2c.
void put_be(unsigned char *&p, uint64_t v, int n)
{
    for (int i = n - 1; i >= 0; i--)
        *p++ = static_cast<unsigned char>(v >> (8 * i));
}

void sct_free_thunk(void *p)
{
    SCT_free(static_cast<SCT *>(p));
}

}  // namespace

extern "C" {

SCT *SCT_new(void)
{
    SCT *sct = static_cast<SCT *>(TSRN_zalloc(sizeof(*sct)));
    if (sct == nullptr)
        return nullptr;
    // Zeroed memory alone would read as version 1, whose number is 0, so the unset markers are
    // written out.
    sct->version = SCT_VERSION_NOT_SET;
    sct->entry_type = CT_ENTRY_NOT_SET;
    return sct;
}

void SCT_free(SCT *sct)
{
    if (sct == nullptr)
        return;
    TSRN_free(sct->log_id);
    TSRN_free(sct->ext);
    TSRN_free(sct->sig);
    TSRN_free(sct->sct);
    TSRN_free(sct);
}

void SCT_LIST_free(TESSARN_STACK *list)
{
    TESSARN_sk_pop_free(list, sct_free_thunk);
}

int SCT_get_version(const SCT *sct)
{
    return sct->version;
}

// Accepts version 1 only. Like the other setters here it clears the validation status, because a
// verdict holds only for the fields it was reached on.
int SCT_set_version(SCT *sct, int version)
{
    if (version != SCT_VERSION_V1) {
        ERR_raise(ERR_LIB_CT, CT_R_UNSUPPORTED_VERSION);
        return 0;
    }
    sct->version = version;
    sct->validation_status = SCT_STATUS_NOT_SET;
    return 1;
}

int SCT_get_log_entry_type(const SCT *sct)
{
    return sct->entry_type;
}

int SCT_set_log_entry_type(SCT *sct, int entry_type)
{
    if (entry_type != CT_ENTRY_X509 && entry_type != CT_ENTRY_PRECERT)
        return 0;
    sct->entry_type = entry_type;
    sct->validation_status = SCT_STATUS_NOT_SET;
    return 1;
}

// Lends the record's own buffer: the caller must not free it, and it is gone once the field is set
// again or the SCT is freed.
size_t SCT_get0_log_id(const SCT *sct, unsigned char **log_id)
{
    *log_id = sct->log_id;
    return sct->log_id_len;
}

// Once the version is 1, an id must be exactly CT_V1_HASHLEN bytes long. A refusal leaves both the
// old id and the status alone.
int SCT_set1_log_id(SCT *sct, const unsigned char *log_id, size_t len)
{
    if (sct->version == SCT_VERSION_V1 && len != CT_V1_HASHLEN)
        return 0;
    sct->validation_status = SCT_STATUS_NOT_SET;
    return set1_bytes(&sct->log_id, &sct->log_id_len, log_id, len);
}

uint64_t SCT_get_timestamp(const SCT *sct)
{
    return sct->timestamp;
}

void SCT_set_timestamp(SCT *sct, uint64_t timestamp)
{
    sct->timestamp = timestamp;
    sct->validation_status = SCT_STATUS_NOT_SET;
}

size_t SCT_get0_extensions(const SCT *sct, unsigned char **ext)
{
    *ext = sct->ext;
    return sct->ext_len;
}

// Stores a copy, so the caller keeps ext. Null or zero length clears the field and still counts as
// success.
int SCT_set1_extensions(SCT *sct, const unsigned char *ext, size_t len)
{
    sct->validation_status = SCT_STATUS_NOT_SET;
    return set1_bytes(&sct->ext, &sct->ext_len, ext, len);
}

size_t SCT_get0_signature(const SCT *sct, unsigned char **sig)
{
    *sig = sct->sig;
    return sct->sig_len;
}

int SCT_set1_signature(SCT *sct, const unsigned char *sig, size_t len)
{
    sct->validation_status = SCT_STATUS_NOT_SET;
    return set1_bytes(&sct->sig, &sct->sig_len, sig, len);
}

int SCT_set_signature_algorithms(SCT *sct, int hash_alg, int sig_alg)
{
    // Checked before narrowing to a byte; otherwise 260 would be stored as 4 and pass for another
    // algorithm.
    if (hash_alg < 0 || hash_alg > 255 || sig_alg < 0 || sig_alg > 255)
        return 0;
    sct->hash_alg = static_cast<unsigned char>(hash_alg);
    sct->sig_alg = static_cast<unsigned char>(sig_alg);
    sct->validation_status = SCT_STATUS_NOT_SET;
    return 1;
}

// Knows just two pairs, SHA-256 with ECDSA and SHA-256 with RSA, and only for version 1.
// SCT_signature_is_complete and o2i_SCT both rely on it, so a pair added here is also accepted
// when decoding and encoding.
int SCT_get_signature_nid(const SCT *sct)
{
    if (sct->version != SCT_VERSION_V1 || sct->hash_alg != TLSEXT_hash_sha256)
        return NID_undef;
    switch (sct->sig_alg) {
    case TLSEXT_signature_ecdsa:
        return NID_ecdsa_with_SHA256;
    case TLSEXT_signature_rsa:
        return NID_RSA_SHA256;
    default:
        return NID_undef;
    }
}

int SCT_get_source(const SCT *sct)
{
    return sct->source;
}

// Also derives the entry type: an SCT embedded in a certificate was issued for the precertificate,
// while one from TLS or OCSP covers the final certificate. Any other source leaves the entry type
// as it was.
int SCT_set_source(SCT *sct, int source)
{
    sct->source = source;
    sct->validation_status = SCT_STATUS_NOT_SET;
    switch (source) {
    case SCT_FROM_TLS_EXTENSION:
    case SCT_FROM_OCSP_RESPONSE:
        sct->entry_type = CT_ENTRY_X509;
        break;
    case SCT_FROM_CERTIFICATE:
        sct->entry_type = CT_ENTRY_PRECERT;
        break;
    default:
        break;
    }
    return 1;
}

int SCT_get_validation_status(const SCT *sct)
{
    return sct->validation_status;
}

int SCT_signature_is_complete(const SCT *sct)
{
    return SCT_get_signature_nid(sct) != NID_undef && sct->sig != nullptr && sct->sig_len > 0;
}

// Tells whether i2o_SCT has what it needs: a log id and a usable signature for version 1, the raw
// bytes for an unknown version. Extensions may be empty and are not asked for.
int SCT_is_complete(const SCT *sct)
{
    switch (sct->version) {
    case SCT_VERSION_NOT_SET:
        return 0;
    case SCT_VERSION_V1:
        return sct->log_id != nullptr && SCT_signature_is_complete(sct);
    default:
        return sct->sct != nullptr;
    }
}

// Decodes one SCT that fills all len bytes. On success *in moves on by len; on failure null is
// returned, and *in and *out stay as they were. The entry type is not part of the encoding and
// remains unset until SCT_set_source or SCT_set_log_entry_type gives it.
SCT *o2i_SCT(SCT **out, const unsigned char **in, size_t len)
{
    if (len == 0 || len > kSctMaxLen) {
        ERR_raise(ERR_LIB_CT, CT_R_SCT_INVALID);
        return nullptr;
    }
    SCT *sct = SCT_new();
    if (sct == nullptr)
        return nullptr;
    const unsigned char *p = *in;
    // Reading this byte relies on the check above that len is not 0.
    sct->version = p[0];
    if (sct->version != SCT_VERSION_V1) {
        // Kept whole so that it can be written out again unchanged.
        if (!set1_bytes(&sct->sct, &sct->sct_len, p, len))
            goto err;
        *in = p + len;
        goto done;
    }
    {
        // The fixed part has to be there in full, which also keeps the subtraction len -
        // kSctV1FixedLen below from wrapping.
        if (len < kSctV1FixedLen) {
            ERR_raise(ERR_LIB_CT, CT_R_SCT_INVALID);
            goto err;
        }
        PACKET pkt;
        unsigned int version = 0, e = 0, hash = 0, sig = 0, s = 0;
        const unsigned char *id = nullptr, *ext = nullptr, *sigbytes = nullptr;
        if (!PACKET_buf_init(&pkt, p, len) || !PACKET_get_1(&pkt, &version)
            || !PACKET_get_bytes(&pkt, &id, CT_V1_HASHLEN)
            || !PACKET_get_net_8(&pkt, &sct->timestamp) || !PACKET_get_net_2(&pkt, &e)) {
            ERR_raise(ERR_LIB_CT, CT_R_SCT_INVALID);
            goto err;
        }
        // The extensions must fit in what follows the fixed part: with len 50 they may take at
        // most 50 - 43 = 7 bytes, before counting any signature.
        if (e > len - kSctV1FixedLen) {
            ERR_raise(ERR_LIB_CT, CT_R_SCT_INVALID);
            goto err;
        }
        if (!set1_bytes(&sct->log_id, &sct->log_id_len, id, CT_V1_HASHLEN)
            || !PACKET_get_bytes(&pkt, &ext, e) || !set1_bytes(&sct->ext, &sct->ext_len, ext, e))
            goto err;
        // The signature part: two algorithm bytes, a 2-byte length, the
        // signature. Bytes after it are ignored.
        const size_t r = PACKET_remaining(&pkt);
        // More than the four header bytes must be left, so there is room for at least one
        // signature byte. The two algorithm bytes are stored before the next test because
        // SCT_get_signature_nid reads them from the record.
        bool sig_ok = r > kSctSigHeaderLen && PACKET_get_1(&pkt, &hash) && PACKET_get_1(&pkt, &sig);
        if (sig_ok) {
            sct->hash_alg = static_cast<unsigned char>(hash);
            sct->sig_alg = static_cast<unsigned char>(sig);
            // An empty signature is refused: such an SCT could neither be
            // verified nor written out again.
            sig_ok = SCT_get_signature_nid(sct) != NID_undef && PACKET_get_net_2(&pkt, &s)
                     && s != 0 && s <= r - kSctSigHeaderLen
                     && PACKET_get_bytes(&pkt, &sigbytes, s);
        }
        if (!sig_ok) {
            ERR_raise(ERR_LIB_CT, CT_R_SCT_INVALID_SIGNATURE);
            ERR_raise(ERR_LIB_CT, CT_R_SCT_INVALID);
            goto err;
        }
        if (!set1_bytes(&sct->sig, &sct->sig_len, sigbytes, s))
            goto err;
        *in = p + len;
    }
done:
    // The caller's previous SCT is freed only now, when its replacement is complete. The returned
    // pointer and *out are then the same object, to be freed once.
    if (out != nullptr) {
        SCT_free(*out);
        *out = sct;
    }
    return sct;
err:
    SCT_free(sct);
    return nullptr;
}

// Returns the encoded length, or -1. With out null it only measures; with *out null it allocates a
// buffer and sets *out to its start; otherwise it writes at *out, which must have room for the
// length, and moves *out past the end.
int i2o_SCT(const SCT *sct, unsigned char **out)
{
    if (!SCT_is_complete(sct)) {
        ERR_raise(ERR_LIB_CT, CT_R_SCT_NOT_SET);
        return -1;
    }
    const bool v1 = sct->version == SCT_VERSION_V1;
    // With no extensions and a 71-byte signature this is 43 + 0 + 4 + 71 = 118 bytes.
    const size_t len = v1 ? kSctV1FixedLen + sct->ext_len + kSctSigHeaderLen + sct->sig_len
                          : sct->sct_len;
    if (len > INT_MAX)
        return -1;
    if (out == nullptr)
        return static_cast<int>(len);
    unsigned char *p;
    // Remembers that the buffer was made here, since p moves during writing and *out has to get
    // the start of a new buffer.
    unsigned char *fresh = nullptr;
    if (*out == nullptr) {
        fresh = static_cast<unsigned char *>(TSRN_malloc(len));
        if (fresh == nullptr)
            return -1;
        p = fresh;
    } else {
        p = *out;
    }
    if (v1) {
        *p++ = static_cast<unsigned char>(sct->version);
        memcpy(p, sct->log_id, CT_V1_HASHLEN);
        p += CT_V1_HASHLEN;
        put_be(p, sct->timestamp, 8);
        put_be(p, sct->ext_len, 2);
        if (sct->ext_len > 0) {
            memcpy(p, sct->ext, sct->ext_len);
            p += sct->ext_len;
        }
        // SCT_is_complete held, so the signature part is complete and of
        // version 1.
        *p++ = sct->hash_alg;
        *p++ = sct->sig_alg;
        put_be(p, sct->sig_len, 2);
        memcpy(p, sct->sig, sct->sig_len);
        p += sct->sig_len;
    } else {
        // An unknown version goes out just as o2i_SCT kept it, its version byte included.
        memcpy(p, sct->sct, len);
        p += len;
    }
    *out = fresh != nullptr ? fresh : p;
    return static_cast<int>(len);
}

// Decodes a 2-byte total length followed by SCTs that each have their own 2-byte length. A list
// passed in through *out is emptied and filled again; otherwise a new one is made. A total of 0
// gives an empty list, not an error.
TESSARN_STACK *o2i_SCT_LIST(TESSARN_STACK **out, const unsigned char **in, size_t len)
{
    if (len < 2 || len > kSctMaxLen) {
        ERR_raise(ERR_LIB_CT, CT_R_SCT_LIST_INVALID);
        return nullptr;
    }
    PACKET pkt, body;
    // The total has to match len exactly: bytes left over after the body are refused.
    if (!PACKET_buf_init(&pkt, *in, len) || !PACKET_get_length_prefixed_2(&pkt, &body)
        || PACKET_remaining(&pkt) != 0) {
        ERR_raise(ERR_LIB_CT, CT_R_SCT_LIST_INVALID);
        return nullptr;
    }
    TESSARN_STACK *list = nullptr;
    // Decided before anything is stored, so that the error path knows whether the list may be
    // freed.
    const bool ours = out == nullptr || *out == nullptr;
    if (ours) {
        list = TESSARN_sk_new_null();
        if (list == nullptr) {
            ERR_raise(ERR_LIB_CT, ERR_R_CRYPTO_LIB);
            return nullptr;
        }
    } else {
        list = *out;
        // The old SCTs are freed once the outer length has been accepted but before any entry is
        // decoded, so a bad entry does not bring them back.
        SCT *old;
        while ((old = static_cast<SCT *>(TESSARN_sk_pop(list))) != nullptr)
            SCT_free(old);
    }
    while (PACKET_remaining(&body) > 0) {
        size_t n = 0;
        const unsigned char *p = nullptr;
        // An entry of length 0 is refused, as is one that runs past the body.
        if (!PACKET_get_net_2_len(&body, &n) || n == 0 || !PACKET_get_bytes(&body, &p, n)) {
            ERR_raise(ERR_LIB_CT, CT_R_SCT_LIST_INVALID);
            goto err;
        }
        // p is a local cursor, so *in moves only when the whole list has been read.
        SCT *sct = o2i_SCT(nullptr, &p, n);
        if (sct == nullptr)
            goto err;
        // The list owns the SCT only after a successful push, so a failed one must free it here.
        if (!TESSARN_sk_push(list, sct)) {
            SCT_free(sct);
            goto err;
        }
    }
    *in += len;
    if (out != nullptr && *out == nullptr)
        *out = list;
    return list;
err:
    // A list made here goes; a caller's list keeps what was decoded.
    if (ours)
        SCT_LIST_free(list);
    return nullptr;
}

// Follows the same three modes for out as i2o_SCT. An empty list is valid and encodes as the two
// bytes 00 00, with a result of 2.
int i2o_SCT_LIST(const TESSARN_STACK *list, unsigned char **out)
{
    unsigned char *fresh = nullptr;
    unsigned char *p = nullptr;
    if (out != nullptr) {
        if (*out == nullptr) {
            // Calls itself without a buffer to learn the size first. This pass also finds
            // incomplete SCTs and a list that is too long before anything is allocated.
            const int need = i2o_SCT_LIST(list, nullptr);
            if (need == -1) {
                ERR_raise(ERR_LIB_CT, CT_R_SCT_LIST_INVALID);
                return -1;
            }
            fresh = static_cast<unsigned char *>(TSRN_malloc(static_cast<size_t>(need)));
            if (fresh == nullptr)
                return -1;
            p = fresh;
        } else {
            p = *out;
        }
    }
    size_t total = 2;
    // Leaves room for the total length, which is known and written only after the loop.
    unsigned char *w = p != nullptr ? p + 2 : nullptr;
    for (int i = 0; i < TESSARN_sk_num(list); i++) {
        const SCT *sct = static_cast<const SCT *>(TESSARN_sk_value(list, i));
        int n;
        if (w != nullptr) {
            // Keeps the place of the entry's length, since i2o_SCT moves w past the SCT and the
            // length is known only afterwards.
            unsigned char *slot = w;
            w += 2;
            n = i2o_SCT(sct, &w);
            if (n != -1)
                put_be(slot, static_cast<uint64_t>(n), 2);
        } else {
            n = i2o_SCT(sct, nullptr);
        }
        if (n == -1)
            goto err;
        // One SCT of 118 bytes brings the total to 2 + 2 + 118 = 122. Keeping it within kSctMaxLen
        // also means that each 2-byte length can hold its value.
        total += 2 + static_cast<size_t>(n);
        if (total > kSctMaxLen)
            goto err;
    }
    if (p != nullptr) {
        unsigned char *hdr = p;
        // The header does not count its own two bytes: for a total of 122 it says 120. put_be
        // moves hdr, so p still marks the start.
        put_be(hdr, total - 2, 2);
        if (fresh != nullptr)
            *out = fresh;
        else
            *out += total;
    }
    return static_cast<int>(total);
err:
    // fresh is null when the caller gave the buffer, and *out has not been moved, though bytes may
    // already have been written there.
    TSRN_free(fresh);
    return -1;
}

// Unwraps the OCTET STRING and hands its contents to o2i_SCT_LIST, whose rules for out apply here
// too.
TESSARN_STACK *d2i_SCT_LIST(TESSARN_STACK **out, const unsigned char **in, long len)
{
    // Parses through a copy so that *in stays put when either step fails.
    const unsigned char *p = *in;
    ASN1_OCTET_STRING *oct = d2i_ASN1_OCTET_STRING(nullptr, &p, len);
    if (oct == nullptr)
        return nullptr;
    const unsigned char *q = oct->data;
    TESSARN_STACK *list = o2i_SCT_LIST(out, &q, static_cast<size_t>(oct->length));
    if (list != nullptr)
        *in += len;
    // Can go because set1_bytes copied what each SCT needs; the list does not point into the
    // string.
    ASN1_OCTET_STRING_free(oct);
    return list;
}

// Encodes the list in TLS form first, then wraps those bytes. Returns the DER length from the
// ASN.1 encoder, or -1 when the list cannot be encoded.
int i2d_SCT_LIST(const TESSARN_STACK *list, unsigned char **out)
{
    unsigned char *tls = nullptr;
    const int n = i2o_SCT_LIST(list, &tls);
    if (n <= 0) {
        ERR_raise(ERR_LIB_CT, CT_R_SCT_LIST_INVALID);
        return -1;
    }
    // A string on the stack that only borrows tls, so the buffer is freed directly once the
    // encoder is done and the string itself is not freed.
    ASN1_OCTET_STRING oct{};
    oct.type = V_ASN1_OCTET_STRING;
    oct.length = n;
    oct.data = tls;
    const int ret = i2d_ASN1_OCTET_STRING(&oct, out);
    TSRN_free(tls);
    return ret;
}

}  // extern "C"
