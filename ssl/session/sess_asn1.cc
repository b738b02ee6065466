// The DER form of a session: the SSL_SESSION_ASN1 sequence, its writer and
// its reader with the checks on input.
#include <cstring>

#include "ssl_sess_local.h"
#include "tessarn/asn1.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/x509.h"

namespace {

// The intermediate record the codec fills and reads.
struct SessionAsn1 {
    // Both directions pass through this record. The writer lends it pointers into the session,
    // while the reader gets it allocated by the decoder and copies or moves fields out. A member's
    // C type must fit its template item: plain integers for the embedded ones, pointers for the
    // rest.
    uint32_t version;
    int32_t ssl_version;
    ASN1_OCTET_STRING *cipher;
    ASN1_OCTET_STRING *comp_id;
    ASN1_OCTET_STRING *master_key;
    ASN1_OCTET_STRING *session_id;
    ASN1_OCTET_STRING *key_arg;
    int64_t time;
    int64_t timeout;
    X509 *peer;
    ASN1_OCTET_STRING *session_id_context;
    int32_t verify_result;
    ASN1_OCTET_STRING *tlsext_hostname;
    uint64_t tlsext_tick_lifetime_hint;
    uint32_t tlsext_tick_age_add;
    ASN1_OCTET_STRING *tlsext_tick;
    ASN1_OCTET_STRING *psk_identity_hint;
    ASN1_OCTET_STRING *psk_identity;
    ASN1_OCTET_STRING *srp_username;
    uint64_t flags;
    uint32_t max_early_data;
    ASN1_OCTET_STRING *alpn_selected;
    uint32_t tlsext_max_fragment_len_mode;
    ASN1_OCTET_STRING *ticket_appdata;
    uint32_t kex_group;
    ASN1_OCTET_STRING *peer_rpk;
};

const ASN1_ITEM *octet_it() { return ASN1_OCTET_STRING_it(); }
const ASN1_ITEM *x509_it() { return X509_it(); }

// Embedded items live in the record itself instead of behind a pointer. An explicit tag wraps the
// field's own encoding, while an implicit one replaces its tag; both kinds here are optional.
constexpr uint32_t kEmbed = ASN1_TFLG_EMBED;
constexpr uint32_t kExp = ASN1_TFLG_EXPLICIT | ASN1_TFLG_OPTIONAL;
constexpr uint32_t kExpEmbed = kExp | ASN1_TFLG_EMBED;
constexpr uint32_t kImp = ASN1_TFLG_IMPLICIT | ASN1_TFLG_OPTIONAL;

#define SESS_FIELD(f) offsetof(SessionAsn1, f), #f

// Row order is the order in the DER, which is why session_id comes before master_key here although
// the struct has them the other way round. Changing a tag number or the order makes stored
// sessions unreadable. The Z integer items leave out a zero value and read an absent field as
// zero; kex_group uses the plain kind, so its zero is written.
const ASN1_TEMPLATE kSessionTt[] = {
    {kEmbed, 0, SESS_FIELD(version), UINT32_it},
    {kEmbed, 0, SESS_FIELD(ssl_version), INT32_it},
    {0, 0, SESS_FIELD(cipher), octet_it},
    {0, 0, SESS_FIELD(session_id), octet_it},
    {0, 0, SESS_FIELD(master_key), octet_it},
    {kImp, 0, SESS_FIELD(key_arg), octet_it},
    {kExpEmbed, 1, SESS_FIELD(time), ZINT64_it},
    {kExpEmbed, 2, SESS_FIELD(timeout), ZINT64_it},
    {kExp, 3, SESS_FIELD(peer), x509_it},
    {kExp, 4, SESS_FIELD(session_id_context), octet_it},
    {kExpEmbed, 5, SESS_FIELD(verify_result), ZINT32_it},
    {kExp, 6, SESS_FIELD(tlsext_hostname), octet_it},
    {kExp, 7, SESS_FIELD(psk_identity_hint), octet_it},
    {kExp, 8, SESS_FIELD(psk_identity), octet_it},
    {kExpEmbed, 9, SESS_FIELD(tlsext_tick_lifetime_hint), ZUINT64_it},
    {kExp, 10, SESS_FIELD(tlsext_tick), octet_it},
    {kExp, 11, SESS_FIELD(comp_id), octet_it},
    {kExp, 12, SESS_FIELD(srp_username), octet_it},
    {kExpEmbed, 13, SESS_FIELD(flags), ZUINT64_it},
    {kExpEmbed, 14, SESS_FIELD(tlsext_tick_age_add), ZUINT32_it},
    {kExpEmbed, 15, SESS_FIELD(max_early_data), ZUINT32_it},
    {kExp, 16, SESS_FIELD(alpn_selected), octet_it},
    {kExpEmbed, 17, SESS_FIELD(tlsext_max_fragment_len_mode), ZUINT32_it},
    {kExp, 18, SESS_FIELD(ticket_appdata), octet_it},
    {kExpEmbed, 19, SESS_FIELD(kex_group), UINT32_it},
    {kExp, 20, SESS_FIELD(peer_rpk), octet_it},
};

#undef SESS_FIELD

const ASN1_ITEM *session_asn1_it()
{
    // The row count and record size are computed from the table and the struct, so a new field
    // needs only a member and a template row.
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE,
                                 V_ASN1_SEQUENCE,
                                 kSessionTt,
                                 (int32_t)(sizeof(kSessionTt) / sizeof(kSessionTt[0])),
                                 nullptr,
                                 sizeof(SessionAsn1),
                                 "SSL_SESSION_ASN1"};
    return &it;
}

// Frees the record with everything it still points to. The reader must therefore null each pointer
// it has moved into a session first, and the writer must not call this on its borrowed record.
void free_record(SessionAsn1 *as)
{
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(as), session_asn1_it());
}

// An OCTET STRING that borrows its bytes (the writer's record only points
// into the session).
void borrow(ASN1_OCTET_STRING *os, ASN1_OCTET_STRING **slot, const void *data, size_t len)
{
    os->type = V_ASN1_OCTET_STRING;
    // The const is cast away only because the string type has no const form. The bytes have to
    // stay alive and unchanged until encoding is done.
    os->data = static_cast<unsigned char *>(const_cast<void *>(data));
    os->length = (int32_t)len;
    os->flags = 0;
    *slot = os;
}

void borrow_str(ASN1_OCTET_STRING *os, ASN1_OCTET_STRING **slot, const char *str)
{
    // A null string leaves the slot null and the optional field out, whereas an empty string is
    // written as a field of length 0. The terminator is not encoded.
    if (str != nullptr)
        borrow(os, slot, str, strlen(str));
}

// Copies an optional octet string into a fixed buffer; false when it does
// not fit.
bool copy_fixed(unsigned char *dst, size_t *dlen, size_t cap, const ASN1_OCTET_STRING *src)
{
    // An absent field is valid and becomes length 0.
    if (src == nullptr) {
        *dlen = 0;
        return true;
    }
    // The limit is checked before any byte is copied, as the length comes from the input. A
    // negative length would turn into a huge size_t and be refused as well.
    if ((size_t)src->length > cap)
        return false;
    if (src->length > 0)
        memcpy(dst, src->data, (size_t)src->length);
    *dlen = (size_t)src->length;
    return true;
}

// Takes the bytes of an optional octet string over (replacing *dst).
void take_over(unsigned char **dst, size_t *dlen, ASN1_OCTET_STRING **src)
{
    // The old buffer goes first, since the session being filled may be one the caller reuses.
    // Nulling the source afterwards leaves the buffer with one owner, so free_record does not free
    // it again.
    TSRN_free(*dst);
    *dst = nullptr;
    *dlen = 0;
    if (*src == nullptr)
        return;
    *dst = (*src)->data;
    *dlen = (size_t)(*src)->length;
    (*src)->data = nullptr;
    (*src)->length = 0;
}

// Whole seconds to nanoseconds; false for a negative value or one whose
// product with 10^9 does not fit in 64 bits.
bool seconds_to_time(int64_t secs, TSRN_TIME *out)
{
    // The division tests the product without computing it: 18446744073 seconds still fit,
    // 18446744074 do not.
    if (secs < 0 || (uint64_t)secs > UINT64_MAX / TSRN_TIME_SECOND)
        return false;
    *out = (uint64_t)secs * TSRN_TIME_SECOND;
    return true;
}

}  // namespace

int ssl_session_strndup(char **dst, const ASN1_OCTET_STRING *src)
{
    // Drops the previous string first, so an absent field also clears what a reused session held.
    // Absence is success with a null result; 0 is returned only when the copy fails. The copy adds
    // the terminator that DER strings lack.
    TSRN_free(*dst);
    *dst = nullptr;
    if (src == nullptr)
        return 1;
    *dst = TSRN_strndup(reinterpret_cast<const char *>(src->data), (size_t)src->length);
    return *dst != nullptr;
}

int i2d_SSL_SESSION(const SSL_SESSION *in, unsigned char **pp)
{
    // A session needs a suite, either as a pointer or as a bare id, because the cipher field is
    // mandatory in the DER.
    if (in == nullptr || (in->cipher == nullptr && in->cipher_id == 0))
        return 0;
    // Zeroed slots mean absent fields, so only what is filled in below gets encoded. The octet
    // strings live on the stack beside the record and last until the encoder returns.
    SessionAsn1 as = {};
    ASN1_OCTET_STRING cipher = {}, comp_id = {}, master_key = {}, session_id = {}, sid_ctx = {};
    ASN1_OCTET_STRING host = {}, hint = {}, ident = {}, srp = {}, tick = {}, alpn = {};
    ASN1_OCTET_STRING appdata = {}, rpk = {};
    unsigned char cipher_code[2];
    unsigned char comp_byte;

    as.version = 1;
    as.ssl_version = in->ssl_version;
    as.kex_group = in->kex_group;
    // Only the low two bytes are stored: 0x0300C02F gives C0 2F. The reader puts the family flag
    // back.
    const uint32_t id = in->cipher != nullptr ? in->cipher->id : in->cipher_id;
    cipher_code[0] = (unsigned char)(id >> 8);
    cipher_code[1] = (unsigned char)id;
    borrow(&cipher, &as.cipher, cipher_code, 2);
    // No compression is expressed by leaving the field out; the reader turns absence back into 0.
    if (in->compress_meth != 0) {
        comp_byte = (unsigned char)in->compress_meth;
        borrow(&comp_id, &as.comp_id, &comp_byte, 1);
    }
    borrow(&master_key, &as.master_key, in->master_key, in->master_key_length);
    borrow(&session_id, &as.session_id, in->session_id, in->session_id_length);
    borrow(&sid_ctx, &as.session_id_context, in->sid_ctx, in->sid_ctx_length);
    // The DER holds seconds, while the session keeps a finer unit; seconds_to_time converts back
    // when reading.
    as.time = (int64_t)tsrn_time2seconds(in->time);
    as.timeout = (int64_t)tsrn_time2seconds(in->timeout);
    as.verify_result = (int32_t)in->verify_result;
    // The certificate is lent without taking a reference, which works because the record is not
    // released through free_record.
    as.peer = in->peer;
    borrow_str(&host, &as.tlsext_hostname, in->hostname);
    borrow_str(&hint, &as.psk_identity_hint, in->psk_identity_hint);
    borrow_str(&ident, &as.psk_identity, in->psk_identity);
    borrow_str(&srp, &as.srp_username, in->srp_username);
    if (in->ticklen != 0)
        borrow(&tick, &as.tlsext_tick, in->tick, in->ticklen);
    as.tlsext_tick_lifetime_hint = in->tick_lifetime_hint;
    as.tlsext_tick_age_add = in->tick_age_add;
    as.flags = in->flags;
    as.max_early_data = in->max_early_data;
    as.tlsext_max_fragment_len_mode = in->max_fragment_len_mode;
    if (in->alpn_selected != nullptr)
        borrow(&alpn, &as.alpn_selected, in->alpn_selected, in->alpn_selected_len);
    if (in->ticket_appdata != nullptr)
        borrow(&appdata, &as.ticket_appdata, in->ticket_appdata, in->ticket_appdata_len);

    // Starting from null makes i2d_PUBKEY allocate the buffer. The record borrows it, so it can be
    // freed only after the encoding below.
    unsigned char *rpk_der = nullptr;
    int rpk_len = 0;
    if (in->peer_rpk != nullptr) {
        rpk_len = i2d_PUBKEY(in->peer_rpk, &rpk_der);
        if (rpk_len > 0)
            borrow(&rpk, &as.peer_rpk, rpk_der, (size_t)rpk_len);
    }
    // As usual for i2d functions, a null pp gives just the length needed.
    const int ret = ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE *>(&as), pp, session_asn1_it());
    TSRN_free(rpk_der);
    return ret;
}

SSL_SESSION *d2i_SSL_SESSION_ex(SSL_SESSION **a, const unsigned char **pp, long length,
                                TSRN_LIB_CTX *libctx, const char *propq)
{
    // Decoding advances a copy; the caller's pointer moves only when the whole session has been
    // accepted.
    const unsigned char *p = *pp;
    auto *as = reinterpret_cast<SessionAsn1 *>(
        ASN1_item_d2i(nullptr, &p, length, session_asn1_it()));
    if (as == nullptr)
        return nullptr;

    // A session supplied through a is filled in place, so after a refusal it can hold a mix of old
    // and new fields.
    SSL_SESSION *ret = a != nullptr ? *a : nullptr;
    if (ret == nullptr && (ret = SSL_SESSION_new()) == nullptr) {
        free_record(as);
        return nullptr;
    }
    // True for a session made here, whether a is null or points to a null pointer; false when the
    // caller's session is reused.
    const bool own = a == nullptr || *a != ret;
    // One exit for every refusal: the record goes, and the session too
    // unless it was the caller's.
    auto fail = [&]() -> SSL_SESSION * {
        free_record(as);
        if (own)
            SSL_SESSION_free(ret);
        return nullptr;
    };

    if (as->version != 1) {
        ERR_raise(ERR_LIB_SSL, SSL_R_UNKNOWN_SSL_VERSION);
        return fail();
    }
    // The high byte selects the family: 0x0303 gives 3 for TLS and 0xFEFD gives 0xFE for DTLS.
    // 0x0100 fits neither and is let through by its full value.
    const int hi = as->ssl_version >> 8;
    if (as->ssl_version != 0x0100 && hi != 3 && hi != 0xFE) {
        ERR_raise(ERR_LIB_SSL, SSL_R_UNSUPPORTED_SSL_VERSION);
        return fail();
    }
    ret->ssl_version = as->ssl_version;
    ret->kex_group = as->kex_group;
    // Exactly two bytes are required, because both are indexed right below.
    if (as->cipher == nullptr || as->cipher->length != 2) {
        ERR_raise(ERR_LIB_SSL, SSL_R_CIPHER_CODE_WRONG_LENGTH);
        return fail();
    }
    ret->cipher_id = SSL3_CK_CIPHERSUITE_FLAG | ((uint32_t)as->cipher->data[0] << 8)
                     | as->cipher->data[1];
    // The session must end up with a real suite entry, so an id that none of the suite tables
    // knows is refused.
    ret->cipher = ssl3_cipher_by_id(ret->cipher_id);
    if (ret->cipher == nullptr)
        return fail();
    if (!copy_fixed(ret->session_id, &ret->session_id_length, sizeof(ret->session_id),
                    as->session_id)
        || !copy_fixed(ret->master_key, &ret->master_key_length, sizeof(ret->master_key),
                       as->master_key))
        return fail();

    // Negative seconds, or seconds beyond the nanosecond range, are
    // refused rather than wrapped.
    TSRN_TIME t = 0, timeout = 0;
    if (!seconds_to_time(as->time, &t) || !seconds_to_time(as->timeout, &timeout)) {
        ERR_raise(ERR_LIB_SSL, SSL_R_BAD_VALUE);
        return fail();
    }
    // Zero stands for an absent field here: the start time becomes now and the lifetime 3 seconds.
    // A stored time of 0 cannot be told apart from a missing one.
    ret->time = t != 0 ? t : tsrn_time_now();
    ret->timeout = timeout != 0 ? timeout : 3 * TSRN_TIME_SECOND;
    // Run only after both values are set, since the cached expiry depends on them.
    ssl_session_calculate_timeout(ret);

    X509_free(ret->peer);
    ret->peer = as->peer;
    // The certificate's reference has moved to the session; without this line free_record would
    // release it too.
    as->peer = nullptr;
    EVP_PKEY_free(ret->peer_rpk);
    ret->peer_rpk = nullptr;
    if (as->peer_rpk != nullptr) {
        // d2i advances the pointer it is given, so it gets a copy and the record's own data
        // pointer stays valid for freeing.
        const unsigned char *q = as->peer_rpk->data;
        ret->peer_rpk = d2i_PUBKEY_ex(nullptr, &q, as->peer_rpk->length, libctx, propq);
        if (ret->peer_rpk == nullptr)
            return fail();
    }
    if (!copy_fixed(ret->sid_ctx, &ret->sid_ctx_length, sizeof(ret->sid_ctx),
                    as->session_id_context))
        return fail();
    ret->verify_result = as->verify_result;
    if (!ssl_session_strndup(&ret->hostname, as->tlsext_hostname)
        || !ssl_session_strndup(&ret->psk_identity_hint, as->psk_identity_hint)
        || !ssl_session_strndup(&ret->psk_identity, as->psk_identity))
        return fail();
    ret->tick_lifetime_hint = (uint32_t)as->tlsext_tick_lifetime_hint;
    ret->tick_age_add = as->tlsext_tick_age_add;
    // Tickets can be of any length, so the buffer is moved instead of being copied into a fixed
    // array; ALPN and application data below are handled alike.
    take_over(&ret->tick, &ret->ticklen, &as->tlsext_tick);
    if (as->comp_id != nullptr) {
        // The length is checked before the byte is read, as an empty field would have no first
        // byte.
        if (as->comp_id->length != 1) {
            ERR_raise(ERR_LIB_SSL, SSL_R_BAD_LENGTH);
            return fail();
        }
        ret->compress_meth = as->comp_id->data[0];
    } else {
        ret->compress_meth = 0;
    }
    if (!ssl_session_strndup(&ret->srp_username, as->srp_username))
        return fail();
    ret->flags = (uint32_t)as->flags;
    ret->max_early_data = as->max_early_data;
    take_over(&ret->alpn_selected, &ret->alpn_selected_len, &as->alpn_selected);
    take_over(&ret->ticket_appdata, &ret->ticket_appdata_len, &as->ticket_appdata);
    ret->max_fragment_len_mode = (uint8_t)as->tlsext_max_fragment_len_mode;

    // Buffers that were moved out are already null in the record, so this frees only the
    // leftovers.
    free_record(as);
    if (a != nullptr && *a == nullptr)
        *a = ret;
    *pp = p;
    return ret;
}

SSL_SESSION *d2i_SSL_SESSION(SSL_SESSION **a, const unsigned char **pp, long length)
{
    return d2i_SSL_SESSION_ex(a, pp, length, nullptr, nullptr);
}
