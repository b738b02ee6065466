// The client's encrypted ClientHello: choosing a configuration, building
// the inner hello and the outer one around it, encoding the inner hello
// with outer-extension compression, padding, and sealing it into the outer
// hello's ECH payload; GREASE ECH when no configuration is used.
#include <cstring>

#include "../handshake/client/clnt_local.h"
#include "../handshake/ext/ext_local.h"
#include "../ssl_local.h"
#include "ech_hs.h"
#include "tessarn/buffer.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/rand.h"

namespace {

// Builds a ClientHello that carries a second, encrypted one. tsrn_ech_construct_client_hello picks
// a configuration, has build_inner make and keep the inner hello, writes the outer hello into the
// caller's packet and seals the encoded inner hello into it. The steps share s->exts.ech: its
// inner flag tells the extension constructor which hello is being written, and construct_outer
// leaves there the HPKE context, the lengths and the payload offset that the sealing step needs,
// so the order inner, outer, seal is fixed. After a HelloRetryRequest the same configuration and
// HPKE context are used again.
constexpr uint16_t kOuterExtsType = TLSEXT_TYPE_outer_extensions;

// Folds only A to Z, so the result does not depend on the locale. Neither pointer may be null.
bool same_name_ascii(const char *a, const char *b)
{
    const size_t n = strlen(a);
    if (strlen(b) != n)
        return false;
    for (size_t i = 0; i < n; i++) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

// The entry's own order decides the preference; *suite is left untouched when no suite is
// supported.
bool first_usable_suite(const TSRN_ECHSTORE_ENTRY *ee, TSRN_HPKE_CIPHERSUITE *suite)
{
    for (size_t i = 0; i < ee->nsuites; i++) {
        if (TSRN_HPKE_suite_supported(ee->suites[i])) {
            *suite = ee->suites[i];
            return true;
        }
    }
    return false;
}

// Returns 0 so that a caller can raise the error and report failure in one expression, as in ok =
// internal(s).
int internal(SSL_CONNECTION *s)
{
    TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    return 0;
}

// Whether an extension of this type is copied from the outer hello (its
// row is marked for compression, or it is a custom extension).
bool compressed_type(unsigned int type)
{
    for (size_t i = 0; i < TLSEXT_IDX_num_builtins; i++)
        if (tsrn_ext_defs[i].type == type)
            return tsrn_ext_defs[i].ech_handling == TSRN_ECH_HANDLING_COMPRESS;
    return true;
}

// The parts of a ClientHello body up to its extension block.
struct HelloParts {
    PACKET version_random;  // 34 bytes
    PACKET ciphers;         // the list, without its length
    PACKET exts;            // the block, without its length
};

// body starts after the 4-byte handshake header. The session id and compression methods are parsed
// only to step over them. The last read requires the extension block to end exactly where the body
// ends, so trailing bytes or a missing block fail. The parts point into body and are valid only as
// long as it is.
bool split_hello(const unsigned char *body, size_t len, HelloParts *p)
{
    PACKET pkt, sid, comp;
    return PACKET_buf_init(&pkt, body, len) && PACKET_get_sub_packet(&pkt, &p->version_random, 34)
           && PACKET_get_length_prefixed_1(&pkt, &sid)
           && PACKET_get_length_prefixed_2(&pkt, &p->ciphers)
           && PACKET_get_length_prefixed_1(&pkt, &comp)
           && PACKET_as_length_prefixed_2(&pkt, &p->exts);
}

// The configuration is remembered by index, so the index is checked against the store's present
// size and gives null when it is past the end.
TSRN_ECHSTORE_ENTRY *chosen_entry(SSL_CONNECTION *s)
{
    TSRN_ECHSTORE *es = s->ech_store;
    const size_t i = s->exts.ech.cfg_index;
    return es != nullptr && i < es->nentries ? es->entries[i] : nullptr;
}

// The inner hello: built into its own buffer with ch_depth set, kept as a
// complete handshake message, and its extensions made available to the
// outer hello's constructors.
int build_inner(SSL_CONNECTION *s)
{
    tsrn_ext_ech_state &e = s->exts.ech;
    const bool second = s->hello_retry_request == SSL_HRR_PENDING;
    unsigned char outer_random[32];
    // s3.hs.client_random serves both hellos in turn: the outer value is set aside here and put
    // back once the inner hello has been written. For the second hello the first inner random is
    // loaded before construction starts.
    memcpy(outer_random, s->s3.hs.client_random, 32);
    if (second)
        memcpy(s->s3.hs.client_random, e.client_random, 32);
    BUF_MEM *bm = BUF_MEM_new();
    WPACKET ip;
    if (bm == nullptr || !WPACKET_init(&ip, bm)) {
        BUF_MEM_free(bm);
        return internal(s);
    }
    int ok = WPACKET_put_bytes_u8(&ip, SSL3_MT_CLIENT_HELLO) && WPACKET_open_sub_len(&ip, 3);
    if (!ok)
        (void)internal(s);
    // While this flag is set, tls_construct_ctos_ech writes the short inner form. It is cleared
    // even when construction fails, because the outer hello goes through the same constructor.
    e.inner = 1;
    e.n_compressed = 0;
    ok = ok && tls_construct_client_hello_aux(s, &ip);
    e.inner = 0;
    size_t len = 0;
    if (ok && (!WPACKET_close(&ip) || !WPACKET_get_total_written(&ip, &len) || !WPACKET_finish(&ip)))
        ok = internal(s);
    if (!ok)
        WPACKET_drop_subs(&ip);
    memcpy(e.client_random, s->s3.hs.client_random, 32);
    memcpy(s->s3.hs.client_random, outer_random, 32);
    if (ok) {
        // bm is freed below, so the message is copied out. Zeroing the length first keeps it in
        // step with the pointer if the copy fails.
        TSRN_free(e.innerch);
        e.innerch_len = 0;
        if ((e.innerch = static_cast<unsigned char *>(TSRN_memdup(bm->data, len))) == nullptr)
            ok = internal(s);
        else
            e.innerch_len = len;
    }
    BUF_MEM_free(bm);
    if (!ok)
        return 0;
    // The kept inner transcript starts with the first inner hello; after a
    // HelloRetryRequest it already holds the hash and the request.
    if (!second) {
        TSRN_free(e.kept);
        e.kept = nullptr;
        e.kept_len = 0;
    }
    if (!tsrn_ech_transcript_append(s, e.innerch, e.innerch_len, 0))
        return internal(s);
    HelloParts parts;
    // The 4 bytes skipped are the message type and the 3-byte length written above.
    if (!split_hello(e.innerch + 4, e.innerch_len - 4, &parts))
        return internal(s);
    TSRN_free(e.inner_exts);
    e.inner_exts = nullptr;
    return tls_collect_extensions(s, &parts.exts, SSL_EXT_CLIENT_HELLO, &e.inner_exts,
                                  &e.inner_exts_count, 0);
}

// The outer ECH extension, its payload zero until the hello is sealed.
EXT_RETURN construct_outer(SSL_CONNECTION *s, WPACKET *pkt)
{
    tsrn_ext_ech_state &e = s->exts.ech;
    TSRN_ECHSTORE_ENTRY *ee = chosen_entry(s);
    if (ee == nullptr || ee->pub == nullptr)
        return tsrn_clnt_ext_internal(s);
    unsigned char *encoded = nullptr;
    size_t encoded_len = 0;
    // Encoded here only to learn the length, since the payload's size has to be written now;
    // tsrn_ech_aad_and_encrypt encodes the inner hello again when it seals.
    if (!tsrn_ech_encode_inner(s, &encoded, &encoded_len))
        return EXT_RETURN_FAIL;
    TSRN_free(encoded);
    e.clearlen = tsrn_ech_padded_length(s, ee, encoded_len);
    e.cipherlen = TSRN_HPKE_get_ciphertext_size(e.suite, e.clearlen);
    // A sealed payload is longer than its plaintext by the AEAD tag, so a size that is not larger
    // is treated as an error, as is one over the limit.
    if (e.cipherlen > TSRN_ECH_MAX_PAYLOAD || e.cipherlen <= e.clearlen) {
        TSRN_HS_FATAL(s, SSL_AD_DECODE_ERROR, SSL_R_BAD_EXTENSION);
        return EXT_RETURN_FAIL;
    }
    const bool second = s->hello_retry_request == SSL_HRR_PENDING;
    // Only the first hello runs the key encapsulation. The second needs the context kept from it
    // and sends an empty encapsulated key, because the server already received that key in the
    // first.
    if (!second) {
        unsigned char info[TSRN_ECH_INFO_BUFLEN];
        size_t infolen = sizeof(info);
        unsigned char enc[256];
        size_t enclen = sizeof(enc);
        TSRN_HPKE_CTX_free(e.hpke_ctx);
        TSRN_free(e.hpke_enc);
        e.hpke_enc = nullptr;
        e.hpke_enc_len = 0;
        e.hpke_ctx = TSRN_HPKE_CTX_new(TSRN_HPKE_MODE_BASE, e.suite, TSRN_HPKE_ROLE_SENDER,
                                       s->ssl.ctx->libctx, s->ssl.ctx->propq);
        if (e.hpke_ctx == nullptr
            || !tsrn_ech_build_hpke_info(ee->encoded, ee->encoded_len, info, &infolen)
            || TSRN_HPKE_encap(e.hpke_ctx, enc, &enclen, ee->pub, ee->pub_len, info, infolen) != 1
            || (e.hpke_enc = static_cast<unsigned char *>(TSRN_memdup(enc, enclen))) == nullptr)
            return tsrn_clnt_ext_internal(s);
        e.hpke_enc_len = enclen;
    } else if (e.hpke_ctx == nullptr) {
        return tsrn_clnt_ext_internal(s);
    }
    size_t at = 0;
    if (!WPACKET_put_bytes_u16(pkt, e.attempted_type) || !WPACKET_open_sub_len(pkt, 2)
        || !WPACKET_put_bytes_u8(pkt, 0) || !WPACKET_put_bytes_u16(pkt, e.suite.kdf_id)
        || !WPACKET_put_bytes_u16(pkt, e.suite.aead_id)
        || !WPACKET_put_bytes_u8(pkt, static_cast<unsigned>(e.attempted_cid))
        || !WPACKET_put_prefixed_bytes(pkt, e.hpke_enc, second ? 0 : e.hpke_enc_len, 2)
        || !WPACKET_put_bytes_u16(pkt, e.cipherlen) || !WPACKET_get_total_written(pkt, &at)
        || !WPACKET_fill_bytes(pkt, 0, e.cipherlen) || !WPACKET_close(pkt))
        return tsrn_clnt_ext_internal(s);
    // Taken just after the payload's length field and counted from the start of the packet, so it
    // stays valid if the buffer moves while later extensions are written.
    e.payload_offset = at;
    return EXT_RETURN_SENT;
}

}  // namespace

// Walks the store in order and considers only entries with the supported version and a usable
// suite. Without an outer name the first of these is taken; with one, the first whose public name
// matches, or else the first usable entry. With usable entries for a.example and b.example, the
// outer name b.example picks the second and c.example the first. The outputs are written only on
// success.
int tsrn_ech_pick_config(SSL_CONNECTION *s, TSRN_ECHSTORE_ENTRY **entry,
                         TSRN_HPKE_CIPHERSUITE *suite)
{
    TSRN_ECHSTORE *es = s != nullptr ? s->ech_store : nullptr;
    if (es == nullptr || entry == nullptr || suite == nullptr)
        return 0;
    const char *outer = s->exts.ech.outer_hostname;
    const bool any_name = outer == nullptr || outer[0] == '\0';
    TSRN_ECHSTORE_ENTRY *first = nullptr, *chosen = nullptr;
    TSRN_HPKE_CIPHERSUITE first_suite{}, chosen_suite{};
    for (size_t i = 0; i < es->nentries && chosen == nullptr; i++) {
        TSRN_ECHSTORE_ENTRY *ee = es->entries[i];
        TSRN_HPKE_CIPHERSUITE cs{};
        if (ee->version != TSRN_ECH_VERSION || !first_usable_suite(ee, &cs))
            continue;
        if (first == nullptr) {
            first = ee;
            first_suite = cs;
        }
        if (any_name || (ee->public_name != nullptr && same_name_ascii(ee->public_name, outer))) {
            chosen = ee;
            chosen_suite = cs;
        }
    }
    if (chosen == nullptr && !any_name) {
        chosen = first;
        chosen_suite = first_suite;
    }
    if (chosen == nullptr || chosen->pub == nullptr)
        return 0;
    *entry = chosen;
    *suite = chosen_suite;
    return 1;
}

// Hides the name's length by padding as if it had the configured maximum, then rounds up to a
// multiple of 32 and to at least 128. With a maximum of 32, an 11-character name adds 21, so 150
// encoded bytes become 171 and then 192. Without a hostname the padding is 41, giving 191 and
// again 192. A name longer than the maximum adds nothing, and neither does a maximum of 0.
size_t tsrn_ech_padded_length_for(uint8_t max_name_length, const char *hostname, size_t enclen)
{
    size_t pad = 0;
    const size_t l = max_name_length;
    if (l != 0) {
        if (hostname != nullptr) {
            const size_t d = strlen(hostname);
            pad = l > d ? l - d : 0;
        } else {
            pad = l + 9;
        }
    }
    size_t n = enclen + pad;
    n = (n + 31) / 32 * 32;
    while (n < 128)
        n += 32;
    return n;
}

size_t tsrn_ech_padded_length(SSL_CONNECTION *s, const TSRN_ECHSTORE_ENTRY *entry, size_t enclen)
{
    return tsrn_ech_padded_length_for(entry->max_name_length, s->hostname, enclen);
}

// *len is the capacity on entry and the length used on return. The label takes 8 bytes with its
// zero byte, so a 62-byte configuration needs 70; a smaller buffer fails with nothing written.
int tsrn_ech_build_hpke_info(const unsigned char *encoded, size_t encoded_len,
                             unsigned char *buf, size_t *len)
{
    static const char kLabel[] = "tls ech";
    const size_t need = sizeof(kLabel) + encoded_len;  // the label and its zero byte
    if (encoded == nullptr || buf == nullptr || len == nullptr || *len < need)
        return 0;
    memcpy(buf, kLabel, sizeof(kLabel));
    memcpy(buf + sizeof(kLabel), encoded, encoded_len);
    *len = need;
    return 1;
}

// Writes the kept inner hello in its encoded form: no handshake header, an empty session id, the
// single null compression method, and the compressed extensions replaced by a list of their types.
// One walk over the extensions collects those types, and a second copies the remaining extensions
// whole, in their order. On success the caller owns *out.
int tsrn_ech_encode_inner(SSL_CONNECTION *s, unsigned char **out, size_t *outlen)
{
    const tsrn_ext_ech_state &e = s->exts.ech;
    HelloParts parts;
    if (s->ech_store == nullptr || e.innerch == nullptr || e.innerch_len < 4
        || !split_hello(e.innerch + 4, e.innerch_len - 4, &parts))
        return internal(s);
    // The compressed types, in the order of the inner hello.
    uint16_t outer_only[TSRN_ECH_MAX_COMPRESSED];
    size_t n_outer = 0;
    PACKET walk = parts.exts;
    while (PACKET_remaining(&walk) > 0) {
        unsigned int type = 0;
        PACKET val;
        if (!PACKET_get_net_2(&walk, &type) || !PACKET_get_length_prefixed_2(&walk, &val))
            return internal(s);
        if (compressed_type(type)) {
            if (n_outer == TSRN_ECH_MAX_COMPRESSED)
                return internal(s);
            outer_only[n_outer++] = static_cast<uint16_t>(type);
        }
    }
    BUF_MEM *bm = BUF_MEM_new();
    WPACKET w;
    if (bm == nullptr || !WPACKET_init(&w, bm)) {
        BUF_MEM_free(bm);
        return internal(s);
    }
    bool ok = WPACKET_copy_bytes(&w, PACKET_data(&parts.version_random), 34)
              && WPACKET_put_bytes_u8(&w, 0)
              && WPACKET_put_prefixed_bytes(&w, PACKET_data(&parts.ciphers),
                                            PACKET_remaining(&parts.ciphers), 2)
              && WPACKET_put_bytes_u8(&w, 1) && WPACKET_put_bytes_u8(&w, 0)
              && WPACKET_open_sub_len(&w, 2);
    if (ok && n_outer != 0) {
        // The list sits inside two lengths, the extension's 2-byte one and its own 1-byte one. For
        // two types the list is 4 bytes and the extension body 5. The two closes below end both
        // and leave the extension block open for the second walk.
        ok = WPACKET_put_bytes_u16(&w, kOuterExtsType) && WPACKET_open_sub_len(&w, 2)
             && WPACKET_open_sub_len(&w, 1);
        for (size_t i = 0; ok && i < n_outer; i++)
            ok = WPACKET_put_bytes_u16(&w, outer_only[i]);
        ok = ok && WPACKET_close(&w) && WPACKET_close(&w);
    }
    walk = parts.exts;
    while (ok && PACKET_remaining(&walk) > 0) {
        unsigned int type = 0;
        PACKET val;
        ok = PACKET_get_net_2(&walk, &type) && PACKET_get_length_prefixed_2(&walk, &val);
        if (ok && !compressed_type(type))
            ok = WPACKET_put_bytes_u16(&w, type)
                 && WPACKET_put_prefixed_bytes(&w, PACKET_data(&val), PACKET_remaining(&val), 2);
    }
    size_t len = 0;
    ok = ok && WPACKET_close(&w) && WPACKET_get_total_written(&w, &len) && WPACKET_finish(&w);
    if (!ok) {
        WPACKET_drop_subs(&w);
        BUF_MEM_free(bm);
        return internal(s);
    }
    *out = static_cast<unsigned char *>(TSRN_memdup(bm->data, len));
    BUF_MEM_free(bm);
    if (*out == nullptr)
        return internal(s);
    *outlen = len;
    return 1;
}

int tsrn_ech_aad_and_encrypt(SSL_CONNECTION *s, WPACKET *pkt)
{
    tsrn_ext_ech_state &e = s->exts.ech;
    size_t total = 0;
    if (s->ech_store == nullptr || pkt == nullptr || e.hpke_ctx == nullptr
        || !WPACKET_get_total_written(pkt, &total) || total < 4
        || e.payload_offset + e.cipherlen > total)
        return internal(s);
    // Stepping back by the bytes written finds the message's first byte, so the packet must begin
    // with this message's handshake header. payload_offset counts from the same point.
    unsigned char *msg = WPACKET_current_ptr(pkt) - total;
    unsigned char *encoded = nullptr;
    size_t encoded_len = 0;
    if (!tsrn_ech_encode_inner(s, &encoded, &encoded_len))
        return 0;
    // Zero-filled, so whatever follows the encoded hello is the padding. clearlen was fixed when
    // the outer extension was written, hence the check that the encoding still fits.
    auto *clear = static_cast<unsigned char *>(TSRN_zalloc(e.clearlen));
    auto *ct = static_cast<unsigned char *>(TSRN_malloc(e.cipherlen));
    size_t ctlen = e.cipherlen;
    int ok = clear != nullptr && ct != nullptr && encoded_len <= e.clearlen;
    if (ok) {
        memcpy(clear, encoded, encoded_len);
        // The associated data is the outer hello's body with the payload still zero. Sealing into
        // a separate buffer keeps those zeros in place while they are being read; the ciphertext
        // is copied over them only afterwards.
        ok = TSRN_HPKE_seal(e.hpke_ctx, ct, &ctlen, msg + 4, total - 4, clear, e.clearlen) == 1
             && ctlen == e.cipherlen;
    }
    if (ok)
        memcpy(msg + e.payload_offset, ct, ctlen);
    TSRN_clear_free(encoded, encoded_len);
    TSRN_clear_free(clear, e.clearlen);
    TSRN_free(ct);
    return ok ? 1 : internal(s);
}

int tsrn_ech_send_grease(SSL_CONNECTION *s, WPACKET *pkt)
{
    tsrn_ext_ech_state &e = s->exts.ech;
    unsigned char r[2];
    if (RAND_bytes_ex(s->ssl.ctx->libctx, r, sizeof(r), 0) <= 0)
        return internal(s);
    // Gives 144, 176, 208 or 240 bytes, the last being the size of ct. With a 16-byte GCM tag
    // these are the sizes of sealed hellos padded to 128, 160, 192 and 224, so the lengths look
    // like those of real ECH.
    const size_t ctlen = 144 + 32 * static_cast<size_t>(r[0] & 3);
    const TSRN_HPKE_CIPHERSUITE in = {TSRN_HPKE_KEM_ID_X25519, TSRN_HPKE_KDF_ID_HKDF_SHA256,
                                      TSRN_HPKE_AEAD_ID_AES_GCM_128};
    TSRN_HPKE_CIPHERSUITE out{};
    unsigned char enc[256], ct[240];
    size_t enclen = sizeof(enc);
    if (TSRN_HPKE_get_grease_value(&in, &out, enc, &enclen, ct, ctlen, s->ssl.ctx->libctx,
                                   s->ssl.ctx->propq)
        != 1)
        return internal(s);
    e.attempted_type = TLSEXT_TYPE_ech;
    e.attempted_cid = r[1];
    size_t before = 0, after = 0;
    if (!WPACKET_get_total_written(pkt, &before) || !WPACKET_put_bytes_u16(pkt, TLSEXT_TYPE_ech)
        || !WPACKET_open_sub_len(pkt, 2) || !WPACKET_put_bytes_u8(pkt, 0)
        || !WPACKET_put_bytes_u16(pkt, out.kdf_id) || !WPACKET_put_bytes_u16(pkt, out.aead_id)
        || !WPACKET_put_bytes_u8(pkt, r[1]) || !WPACKET_put_prefixed_bytes(pkt, enc, enclen, 2)
        || !WPACKET_put_prefixed_bytes(pkt, ct, ctlen, 2) || !WPACKET_close(pkt)
        || !WPACKET_get_total_written(pkt, &after))
        return internal(s);
    TSRN_free(e.sent);
    e.sent_len = 0;
    // The two totals bracket the extension, so the copy includes its type and length. It is taken
    // after the close, when the length has been filled in.
    e.sent = static_cast<unsigned char *>(
        TSRN_memdup(WPACKET_current_ptr(pkt) - (after - before), after - before));
    if (e.sent == nullptr)
        return internal(s);
    e.sent_len = after - before;
    e.grease = 1;
    return 1;
}

// With a configuration in use this runs for both hellos of an attempt: the inner one gets a
// one-byte body holding 1, the outer one the full form. In the GREASE case it runs without an
// inner hello.
EXT_RETURN tls_construct_ctos_ech(SSL_CONNECTION *s, WPACKET *pkt, unsigned int, X509 *, size_t)
{
    tsrn_ext_ech_state &e = s->exts.ech;
    if (e.has_config && e.attempted) {
        if (!e.inner)
            return construct_outer(s, pkt);
        if (!WPACKET_put_bytes_u16(pkt, e.attempted_type) || !WPACKET_put_bytes_u16(pkt, 1)
            || !WPACKET_put_bytes_u8(pkt, 1))
            return tsrn_clnt_ext_internal(s);
        return EXT_RETURN_SENT;
    }
    if ((s->options & SSL_OP_ECH_SEND_GREASE) == 0 && e.grease != 1)
        return EXT_RETURN_NOT_SENT;
    // The second hello after a HelloRetryRequest repeats the first's bytes.
    if (s->hello_retry_request == SSL_HRR_PENDING && e.sent != nullptr) {
        if (!WPACKET_copy_bytes(pkt, e.sent, e.sent_len))
            return tsrn_clnt_ext_internal(s);
        return EXT_RETURN_SENT;
    }
    return tsrn_ech_send_grease(s, pkt) ? EXT_RETURN_SENT : EXT_RETURN_FAIL;
}

// Returns 1 when pkt holds the sealed outer hello, 0 on a fatal error, and -1 when ECH is not used
// here: no store, DTLS, no fitting configuration, or a retry whose first hello had none. The -1
// results come before pkt is touched, so the caller can still write an ordinary hello into it.
int tsrn_ech_construct_client_hello(SSL_CONNECTION *s, WPACKET *pkt)
{
    tsrn_ext_ech_state &e = s->exts.ech;
    if (s->ech_store == nullptr || tsrn_ext_dtls(s))
        return -1;
    if (s->hello_retry_request != SSL_HRR_PENDING) {
        TSRN_ECHSTORE_ENTRY *ee = nullptr;
        TSRN_HPKE_CIPHERSUITE cs{};
        if (!tsrn_ech_pick_config(s, &ee, &cs))
            return -1;
        TSRN_ECHSTORE *es = s->ech_store;
        for (size_t i = 0; i < es->nentries; i++)
            if (es->entries[i] == ee)
                e.cfg_index = i;
        e.suite = cs;
        e.attempted_type = TLSEXT_TYPE_ech;
        e.attempted_cid = ee->config_id;
        if ((s->options & SSL_OP_ECH_RANDOM_CONFIG_ID) != 0) {
            // Draws until the byte differs from the configuration's real id. One draw in 256 hits
            // that id on average, so the limit of 1000 only guarantees that the loop ends.
            for (int draws = 0; draws < 1000 && e.attempted_cid == ee->config_id; draws++) {
                unsigned char b = 0;
                if (RAND_bytes_ex(s->ssl.ctx->libctx, &b, 1, 0) <= 0)
                    return internal(s);
                e.attempted_cid = b;
            }
        }
        // An outer name that is already set is kept; otherwise the connection gets its own copy of
        // the configuration's public name.
        if (e.outer_hostname == nullptr
            && (e.outer_hostname = TSRN_strdup(ee->public_name)) == nullptr)
            return internal(s);
        e.has_config = 1;
        e.attempted = 1;
        e.grease = 0;
        e.hrr_outcome = -1;
    } else if (!e.has_config) {
        return -1;
    }
    // The inner hello comes first because the outer one's constructors use its extensions and its
    // length. Closing pkt fills in the message length before sealing. The generic error is raised
    // only if the failing step has not already put the state machine in error.
    if (!build_inner(s) || !tls_construct_client_hello_aux(s, pkt) || !WPACKET_close(pkt))
        return tsrn_statem_in_error(s) ? 0 : internal(s);
    return tsrn_ech_aad_and_encrypt(s, pkt);
}
