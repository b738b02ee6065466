// The server's encrypted ClientHello: locating the ECH and server-name
// extensions of a received hello, decoding the outer ECH extension, trial
// decryption with the stored keys, and rebuilding the inner hello from its
// encoding and the outer hello.
#include <cstring>

#include "../handshake/ext/ext_local.h"
#include "../ssl_local.h"
#include "ech_hs.h"
#include "tessarn/buffer.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"

namespace {

// Raises the fatal alert and returns 0, so a failed check can be written as one return statement.
// A caller that gets 0 back passes it on and raises nothing more.
int fatal(SSL_CONNECTION *s, int alert, int reason = SSL_R_BAD_EXTENSION)
{
    TSRN_HS_FATAL(s, alert, reason);
    return 0;
}

// The outer ECH extension as received.
struct InboundEch {
    unsigned int kdf_id = 0, aead_id = 0, config_id = 0;
    // This points at the connection's stored hpke_enc, not into the hello, because a second hello
    // may carry an empty one. The payload pointer, by contrast, borrows the received bytes.
    const unsigned char *enc = nullptr;
    size_t enclen = 0;
    const unsigned char *payload = nullptr;
    size_t payload_len = 0;
    size_t payload_pos = 0;  // offset of the payload within the hello body
};

// Decodes the value of an outer ECH extension found at value_pos of the
// hello body.
int decode_inbound(SSL_CONNECTION *s, PACKET *val, size_t value_pos, InboundEch *r)
{
    tsrn_ext_ech_state &e = s->exts.ech;
    const size_t vlen = PACKET_remaining(val);
    unsigned int type = 0, enclen = 0, plen = 0;
    if (!PACKET_get_1(val, &type))
        return fatal(s, SSL_AD_DECODE_ERROR);
    if (type != 0)
        return fatal(s, SSL_AD_ILLEGAL_PARAMETER);
    if (!PACKET_get_net_2(val, &r->kdf_id) || !PACKET_get_net_2(val, &r->aead_id)
        || !PACKET_get_1(val, &r->config_id))
        return fatal(s, SSL_AD_DECODE_ERROR);
    // Recorded as soon as it is read, so it holds the peer's value even if a later check or the
    // decryption fails.
    e.attempted_cid = static_cast<int>(r->config_id);
    if (!PACKET_get_net_2(val, &enclen))
        return fatal(s, SSL_AD_DECODE_ERROR);
    // The limit comes before the availability check, so an oversized claim gives illegal_parameter
    // and a truncated value gives decode_error.
    if (enclen > 256)
        return fatal(s, SSL_AD_ILLEGAL_PARAMETER);
    if (PACKET_remaining(val) < enclen)
        return fatal(s, SSL_AD_DECODE_ERROR);
    const unsigned char *enc = PACKET_data(val);
    PACKET_forward(val, enclen);
    // The first hello must bring an encapsulated key, and it is stored for later. After a
    // HelloRetryRequest an empty field means the stored key is used again. A non-empty one passes
    // only if ECH had not succeeded and the bytes equal the stored ones. Without a stored key the
    // second hello is refused either way.
    const bool second = s->hello_retry_request == SSL_HRR_PENDING;
    if (!second) {
        if (enclen == 0)
            return fatal(s, SSL_AD_ILLEGAL_PARAMETER);
        TSRN_free(e.hpke_enc);
        e.hpke_enc_len = 0;
        if ((e.hpke_enc = static_cast<unsigned char *>(TSRN_memdup(enc, enclen))) == nullptr)
            return fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        e.hpke_enc_len = enclen;
    } else if (enclen != 0
               && (e.success == 1 || e.hpke_enc == nullptr || e.hpke_enc_len != enclen
                   || memcmp(e.hpke_enc, enc, enclen) != 0)) {
        return fatal(s, SSL_AD_ILLEGAL_PARAMETER);
    } else if (e.hpke_enc == nullptr) {
        return fatal(s, SSL_AD_ILLEGAL_PARAMETER);
    }
    r->enc = e.hpke_enc;
    r->enclen = e.hpke_enc_len;
    if (!PACKET_get_net_2(val, &plen))
        return fatal(s, SSL_AD_DECODE_ERROR);
    if (plen > TSRN_ECH_MAX_PAYLOAD || plen == 0 || plen > PACKET_remaining(val))
        return fatal(s, SSL_AD_ILLEGAL_PARAMETER);
    r->payload = PACKET_data(val);
    r->payload_len = plen;
    // What has been consumed so far is added to the start of the value. With value_pos 200 and a
    // 32-byte enc, 1+2+2+1+2+32+2 = 42 bytes are gone, so the payload starts at 242. The caller
    // zeroes the AAD at this offset, so it must be computed after plen is read and before anything
    // else is.
    r->payload_pos = value_pos + (vlen - PACKET_remaining(val));
    return 1;
}

// One trial: the cut plaintext (for the caller to free) or nullptr.
unsigned char *try_entry(SSL_CONNECTION *s, const TSRN_ECHSTORE_ENTRY *ee, const InboundEch &r,
                         const unsigned char *aad, size_t aadlen, size_t *outlen, int *fatal_err)
{
    // An entry without a private key or suites cannot decrypt. That counts as a failed trial, not
    // as a fatal error.
    if (ee->nsuites == 0 || ee->keyshare == nullptr)
        return nullptr;
    unsigned char info[TSRN_ECH_INFO_BUFLEN];
    size_t infolen = sizeof(info);
    if (!tsrn_ech_build_hpke_info(ee->encoded, ee->encoded_len, info, &infolen))
        return nullptr;
    // Opening removes the AEAD tag, so the plaintext is shorter than the payload and a buffer of
    // payload_len is large enough.
    auto *pt = static_cast<unsigned char *>(TSRN_malloc(r.payload_len));
    if (pt == nullptr)
        return nullptr;
    size_t ptlen = r.payload_len;
    // All suites of an entry share the configuration's KEM, so the first one supplies it. KDF and
    // AEAD come from the hello, which lets the try-all pass test suites the entry does not list.
    const TSRN_HPKE_CIPHERSUITE suite = {ee->suites[0].kem_id, static_cast<uint16_t>(r.kdf_id),
                                         static_cast<uint16_t>(r.aead_id)};
    // A failed trial leaves no error behind.
    ERR_set_mark();
    TSRN_HPKE_CTX *ctx = TSRN_HPKE_CTX_new(TSRN_HPKE_MODE_BASE, suite, TSRN_HPKE_ROLE_RECEIVER,
                                           s->ssl.ctx->libctx, s->ssl.ctx->propq);
    bool ok = ctx != nullptr
              && TSRN_HPKE_decap(ctx, r.enc, r.enclen, ee->keyshare, info, infolen) == 1;
    // The context is built anew for each hello, so its sequence number starts at 0. The client
    // sealed its first hello with 0 and the second with 1, and opening the second would fail
    // without this step.
    if (ok && s->hello_retry_request == SSL_HRR_PENDING && TSRN_HPKE_CTX_set_seq(ctx, 1) != 1) {
        ok = false;
        *fatal_err = 1;
    }
    ok = ok && TSRN_HPKE_open(ctx, pt, &ptlen, aad, aadlen, r.payload, r.payload_len) == 1;
    TSRN_HPKE_CTX_free(ctx);
    // The mark is popped before the fatal error below is raised. In the reverse order that error
    // would be discarded along with those of the trial.
    ERR_pop_to_mark();
    if (!ok) {
        TSRN_clear_free(pt, r.payload_len);
        if (*fatal_err)
            (void)fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return nullptr;
    }
    *outlen = ptlen;
    return pt;
}

// Checks a decrypted EncodedClientHelloInner and cuts its padding off:
// 1, 0 with a fatal error.
int check_plaintext(SSL_CONNECTION *s, const TSRN_ECHSTORE_ENTRY *ee, const unsigned char *pt,
                    size_t *ptlen)
{
    if (ee->version != TSRN_ECH_VERSION)
        return fatal(s, SSL_AD_ILLEGAL_PARAMETER);
    size_t sid = 0, exts = 0, ech = 0, sni = 0;
    uint16_t echtype = 0;
    int inner = 0;
    if (!tsrn_ech_scan_ch_offsets(pt, *ptlen, &sid, &exts, &ech, &echtype, &inner, &sni))
        return fatal(s, SSL_AD_ILLEGAL_PARAMETER);
    // The scan also returns 1 when it gives up early, and a zero offset is how that shows here.
    if (exts == 0)
        return fatal(s, SSL_AD_ILLEGAL_PARAMETER);
    if (exts + 2 > *ptlen)
        return fatal(s, SSL_AD_DECODE_ERROR);
    // The extension block is the last real field, so its length gives the end of the hello. With
    // exts at 77 and a length of 200, end is 77 + 2 + 200 = 279, and everything from byte 279 on
    // is padding.
    const size_t end = exts + 2 + ((static_cast<size_t>(pt[exts]) << 8) | pt[exts + 1]);
    if (end > *ptlen)
        return fatal(s, SSL_AD_DECODE_ERROR);
    // The padding bytes are ORed together and tested once, so the loop runs over all of them
    // wherever a non-zero byte stands.
    unsigned char acc = 0;
    for (size_t i = end; i < *ptlen; i++)
        acc |= pt[i];
    if (acc != 0)
        return fatal(s, SSL_AD_ILLEGAL_PARAMETER);
    *ptlen = end;
    return 1;
}

// The types an outer-extensions extension lists (walk stops at the first).
int find_outers(SSL_CONNECTION *s, const unsigned char *enc, size_t enclen, uint16_t *types,
                size_t *ntypes)
{
    *ntypes = 0;
    PACKET p, sid, ciphers, comp, exts;
    unsigned int ver = 0, cm = 0;
    // The encoding must have an empty session id, since decode_inner fills in the outer one, and
    // exactly one compression method, null. The extensions must take up the rest of the buffer,
    // which holds only after check_plaintext has cut the padding.
    if (!PACKET_buf_init(&p, enc, enclen) || !PACKET_get_net_2(&p, &ver) || ver != TLS1_2_VERSION
        || !PACKET_forward(&p, 32) || !PACKET_get_length_prefixed_1(&p, &sid)
        || PACKET_remaining(&sid) != 0 || !PACKET_get_length_prefixed_2(&p, &ciphers)
        || !PACKET_get_length_prefixed_1(&p, &comp) || PACKET_remaining(&comp) != 1
        || !PACKET_get_1(&comp, &cm) || cm != 0 || !PACKET_as_length_prefixed_2(&p, &exts)
        || PACKET_remaining(&exts) == 0)
        return fatal(s, SSL_AD_DECODE_ERROR);
    while (PACKET_remaining(&exts) > 0) {
        unsigned int type = 0;
        PACKET val;
        if (!PACKET_get_net_2(&exts, &type) || !PACKET_get_length_prefixed_2(&exts, &val))
            return fatal(s, SSL_AD_DECODE_ERROR);
        if (type != TLSEXT_TYPE_outer_extensions)
            continue;
        unsigned int listlen = 0;
        // 40 bytes are 20 types, the size of the types array in decode_inner. The two limits have
        // to change together, or the loop below writes past the array.
        if (!PACKET_get_1(&val, &listlen) || listlen % 2 != 0 || listlen > 40)
            return fatal(s, SSL_AD_ILLEGAL_PARAMETER);
        if (PACKET_remaining(&val) < listlen)
            return fatal(s, SSL_AD_ILLEGAL_PARAMETER);
        for (size_t i = 0; i < listlen / 2; i++) {
            unsigned int t = 0;
            (void)PACKET_get_net_2(&val, &t);
            // A reference to outer_extensions would have to be expanded again, and one to ECH
            // would copy the outer ECH extension into the inner hello.
            if (t == TLSEXT_TYPE_outer_extensions || t == TLSEXT_TYPE_ech)
                return fatal(s, SSL_AD_ILLEGAL_PARAMETER);
            types[(*ntypes)++] = static_cast<uint16_t>(t);
        }
        return 1;
    }
    return 1;
}

// Copies the next extension of the given type from the outer extensions.
int copy_ext(SSL_CONNECTION *s, unsigned int type, PACKET *cursor, WPACKET *w)
{
    // The cursor is shared by all listed types and only moves forward, so the list must follow the
    // outer order. With outer types 10, 43, 51 the list 10, 51 succeeds. The list 51, 10 fails,
    // because the cursor has already passed 10, and so does a type listed twice but present once.
    while (PACKET_remaining(cursor) > 0) {
        unsigned int t = 0;
        PACKET val;
        if (!PACKET_get_net_2(cursor, &t) || !PACKET_get_length_prefixed_2(cursor, &val))
            return fatal(s, SSL_AD_DECODE_ERROR);
        if (t != type)
            continue;
        if (!WPACKET_put_bytes_u16(w, t)
            || !WPACKET_put_prefixed_bytes(w, PACKET_data(&val), PACKET_remaining(&val), 2))
            return fatal(s, SSL_AD_INTERNAL_ERROR);
        return 1;
    }
    return fatal(s, SSL_AD_ILLEGAL_PARAMETER);
}

// The inner hello (handshake header included) from its encoding and the
// outer hello body, stored as innerch.
int decode_inner(SSL_CONNECTION *s, const unsigned char *enc, size_t enclen,
                 const unsigned char *outer, size_t outerlen)
{
    uint16_t types[20];
    size_t ntypes = 0;
    if (!find_outers(s, enc, enclen, types, &ntypes))
        return 0;
    PACKET o, osid, ociphers, ocomp, oexts;
    if (!PACKET_buf_init(&o, outer, outerlen) || !PACKET_forward(&o, 34)
        || !PACKET_get_length_prefixed_1(&o, &osid)
        || !PACKET_get_length_prefixed_2(&o, &ociphers)
        || !PACKET_get_length_prefixed_1(&o, &ocomp) || !PACKET_as_length_prefixed_2(&o, &oexts))
        return fatal(s, SSL_AD_DECODE_ERROR);
    PACKET p, sid, ciphers, comp, exts;
    PACKET_null_init(&ciphers);
    PACKET_null_init(&exts);
    (void)PACKET_buf_init(&p, enc, enclen);
    // Taken before the packet moves on: these 34 bytes, version and random, are copied unchanged
    // into the rebuilt hello.
    const unsigned char *vr = PACKET_data(&p);
    if (!PACKET_forward(&p, 34) || !PACKET_get_length_prefixed_1(&p, &sid)
        || !PACKET_get_length_prefixed_2(&p, &ciphers) || !PACKET_get_length_prefixed_1(&p, &comp)
        || !PACKET_as_length_prefixed_2(&p, &exts))
        return fatal(s, SSL_AD_DECODE_ERROR);
    BUF_MEM *bm = BUF_MEM_new();
    WPACKET w;
    if (bm == nullptr || !WPACKET_init(&w, bm)) {
        BUF_MEM_free(bm);
        return fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    }
    // Two length fields stay open after this chain, the 3-byte message length and the 2-byte
    // extension length. They are filled in when the sub-packets are closed below.
    int ok = WPACKET_put_bytes_u8(&w, SSL3_MT_CLIENT_HELLO) && WPACKET_open_sub_len(&w, 3)
             && WPACKET_copy_bytes(&w, vr, 34)
             && WPACKET_put_prefixed_bytes(&w, PACKET_data(&osid), PACKET_remaining(&osid), 1)
             && WPACKET_put_prefixed_bytes(&w, PACKET_data(&ciphers), PACKET_remaining(&ciphers), 2)
             && WPACKET_put_prefixed_bytes(&w, PACKET_data(&ocomp), PACKET_remaining(&ocomp), 1)
             && WPACKET_open_sub_len(&w, 2);
    if (!ok) {
        WPACKET_drop_subs(&w);
        BUF_MEM_free(bm);
        return fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    }
    // A copy of the view, not of the bytes. It keeps its position from one copy_ext call to the
    // next.
    PACKET cursor = oexts;
    bool expanded = false;
    while (ok && PACKET_remaining(&exts) > 0) {
        unsigned int t = 0;
        PACKET val;
        if (!PACKET_get_net_2(&exts, &t) || !PACKET_get_length_prefixed_2(&exts, &val)) {
            ok = fatal(s, SSL_AD_DECODE_ERROR);
            break;
        }
        if (t == TLSEXT_TYPE_outer_extensions) {
            // find_outers read only the first list, so a second outer_extensions extension has no
            // types of its own and ends the rebuild.
            if (expanded) {
                ok = fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
                break;
            }
            expanded = true;
            for (size_t i = 0; ok && i < ntypes; i++)
                ok = copy_ext(s, types[i], &cursor, &w);
            continue;
        }
        if (!WPACKET_put_bytes_u16(&w, t)
            || !WPACKET_put_prefixed_bytes(&w, PACKET_data(&val), PACKET_remaining(&val), 2))
            ok = fatal(s, SSL_AD_INTERNAL_ERROR);
    }
    size_t len = 0;
    // The first close ends the extension block, the second the handshake message. The total is
    // read after both and before the writer is finished.
    if (ok && (!WPACKET_close(&w) || !WPACKET_close(&w) || !WPACKET_get_total_written(&w, &len)
               || !WPACKET_finish(&w)))
        ok = fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    if (!ok) {
        WPACKET_drop_subs(&w);
        BUF_MEM_free(bm);
        return 0;
    }
    tsrn_ext_ech_state &e = s->exts.ech;
    // A retried handshake comes here twice, so the first inner hello is wiped and replaced. The
    // length is zeroed before the copy, so a failed allocation leaves a null pointer with length
    // 0.
    TSRN_clear_free(e.innerch, e.innerch_len);
    e.innerch_len = 0;
    e.innerch = static_cast<unsigned char *>(TSRN_memdup(bm->data, len));
    BUF_MEM_free(bm);
    if (e.innerch == nullptr)
        return fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    e.innerch_len = len;
    return 1;
}

}  // namespace

int tsrn_ech_scan_ch_offsets(const unsigned char *ch, size_t chlen, size_t *sessid_off,
                             size_t *exts_off, size_t *ech_off, uint16_t *echtype,
                             int *inner_flag, size_t *sni_off)
{
    if (ch == nullptr || sessid_off == nullptr || exts_off == nullptr || ech_off == nullptr
        || echtype == nullptr || inner_flag == nullptr || sni_off == nullptr)
        return 0;
    *sessid_off = *exts_off = *ech_off = *sni_off = 0;
    *echtype = 0xFFFF;
    *inner_flag = -1;
    if (chlen <= 1)
        return 0;
    // A body that is too short or has another version is not an error here. The offsets stay 0,
    // which means not found, and the ordinary parser is left to judge the message.
    if (ch[0] != 3 || ch[1] != 3 || chlen < 34)
        return 1;
    *sessid_off = 34;
    size_t pos = 34;
    auto skip = [&](size_t lenbytes) {
        if (pos + lenbytes > chlen)
            return false;
        size_t n = ch[pos];
        if (lenbytes == 2)
            n = (n << 8) | ch[pos + 1];
        if (pos + lenbytes + n > chlen)
            return false;
        pos += lenbytes + n;
        return true;
    };
    // Steps over session id, cipher suites and compression methods. With a 32-byte session id, 6
    // bytes of suites and one method, pos goes from 34 to 67, 75 and 77, and 77 is the offset of
    // the extension length.
    if (!skip(1) || !skip(2) || !skip(1) || pos + 2 > chlen)
        return 1;
    *exts_off = pos;
    size_t left = (static_cast<size_t>(ch[pos]) << 8) | ch[pos + 1];
    pos += 2;
    // A block length beyond the buffer is clipped, so the walk below stays within chlen.
    if (left > chlen - pos)
        left = chlen - pos;
    bool ech_found = false, sni_found = false;
    while (left >= 4 && !(ech_found && sni_found)) {
        const unsigned type = (static_cast<unsigned>(ch[pos]) << 8) | ch[pos + 1];
        const size_t len = (static_cast<size_t>(ch[pos + 2]) << 8) | ch[pos + 3];
        if (len > left - 4)
            break;
        // The offsets stored here point at the extension's type field, so the value starts 4 bytes
        // later. An empty ECH value is refused because its first byte, 0 for outer and 1 for
        // inner, is read at once.
        if (type == TLSEXT_TYPE_ech) {
            if (len == 0)
                return 0;
            *ech_off = pos;
            *echtype = static_cast<uint16_t>(type);
            *inner_flag = ch[pos + 4];
            ech_found = true;
        } else if (type == TLSEXT_TYPE_server_name) {
            *sni_off = pos;
            sni_found = true;
        }
        pos += 4 + len;
        left -= 4 + len;
    }
    return 1;
}

int tsrn_ech_early_decrypt(SSL_CONNECTION *s, PACKET *outer, PACKET *inner)
{
    tsrn_ext_ech_state &e = s->exts.ech;
    const unsigned char *ch = PACKET_data(outer);
    const size_t chlen = PACKET_remaining(outer);
    size_t sid = 0, exts = 0, ech = 0, sni = 0;
    uint16_t echtype = 0;
    int inner_flag = 0;
    if (!tsrn_ech_scan_ch_offsets(ch, chlen, &sid, &exts, &ech, &echtype, &inner_flag, &sni))
        return fatal(s, SSL_AD_ILLEGAL_PARAMETER);
    // Without an ECH extension the handshake goes on with the outer hello, and inner is not
    // touched.
    if (ech == 0 || echtype != TLSEXT_TYPE_ech)
        return 1;
    if (inner_flag != 0)
        return fatal(s, SSL_AD_ILLEGAL_PARAMETER);
    e.attempted = 1;
    e.attempted_type = TLSEXT_TYPE_ech;
    if (ch[sid] > 32)
        return fatal(s, SSL_AD_ILLEGAL_PARAMETER);
    PACKET val;
    if (!PACKET_buf_init(&val, ch + ech + 4, (static_cast<size_t>(ch[ech + 2]) << 8) | ch[ech + 3])
        || ech + 4 + PACKET_remaining(&val) > chlen)
        return fatal(s, SSL_AD_DECODE_ERROR);
    InboundEch r;
    if (!decode_inbound(s, &val, ech + 4, &r))
        return 0;
    if (r.payload_pos + r.payload_len > chlen)
        return fatal(s, SSL_AD_DECODE_ERROR);
    // The additional data is the whole hello body with only the payload bytes zeroed, as the
    // client had it when sealing. The work is done on a copy because the received bytes are still
    // needed for decryption and for rebuilding the inner hello.
    auto *aad = static_cast<unsigned char *>(TSRN_memdup(ch, chlen));
    if (aad == nullptr)
        return fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    memset(aad + r.payload_pos, 0, r.payload_len);
    TSRN_ECHSTORE *es = s->ech_store;
    unsigned char *pt = nullptr;
    size_t ptlen = 0;
    const TSRN_ECHSTORE_ENTRY *used = nullptr;
    int fatal_err = 0;
    e.grease = -1;
    // Only the first entry with the same config_id and a listed suite is tried, and the loop ends
    // whatever the result. A second entry with the same id is reached only through the try-all
    // option.
    for (size_t i = 0; i < es->nentries && used == nullptr; i++) {
        const TSRN_ECHSTORE_ENTRY *ee = es->entries[i];
        bool listed = false;
        for (size_t j = 0; j < ee->nsuites; j++)
            listed = listed || (ee->suites[j].kdf_id == r.kdf_id && ee->suites[j].aead_id == r.aead_id);
        if (ee->config_id != r.config_id || !listed)
            continue;
        if ((pt = try_entry(s, ee, r, aad, chlen, &ptlen, &fatal_err)) != nullptr)
            used = ee;
        else
            e.grease = 1;
        break;
    }
    // This pass ignores config_id and the suite lists, so it costs up to one decapsulation per
    // stored entry.
    if (used == nullptr && !fatal_err && (s->options & SSL_OP_ECH_TRY_ALL_KEYS) != 0) {
        for (size_t i = 0; i < es->nentries && used == nullptr && !fatal_err; i++)
            if ((pt = try_entry(s, es->entries[i], r, aad, chlen, &ptlen, &fatal_err)) != nullptr)
                used = es->entries[i];
    }
    TSRN_free(aad);
    if (fatal_err)
        return 0;
    e.done = 1;
    // Failed decryption is not a handshake error: the hello is marked as GREASE and the outer one
    // is used.
    if (used == nullptr) {
        e.grease = 1;
        e.success = 0;
        return 1;
    }
    // check_plaintext shortens ptlen, so the full length is kept here for wiping the padding as
    // well.
    const size_t padded = ptlen;
    int ok = check_plaintext(s, used, pt, &ptlen) && decode_inner(s, pt, ptlen, ch, chlen);
    TSRN_clear_free(pt, padded);
    if (!ok)
        return 0;
    e.grease = 0;
    e.success = 1;
    // The connection's transcript takes the inner hello in place of the
    // outer one it received.
    tsrn_hs_keys &h = s->s3.hs;
    if (s->hello_retry_request == SSL_HRR_NONE) {
        if (!tsrn_ech_reset_transcript(s, e.innerch, e.innerch_len))
            return fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    } else {
        // On a second hello the earlier messages must stay in the transcript, so only the last one
        // is exchanged. That works only while the transcript is still a plain buffer, before a
        // digest has been started.
        if (h.dgst != nullptr || h.buf_len < chlen + 4)
            return fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        // Cuts off the outer hello just received: its body plus the 4-byte handshake header that
        // chlen leaves out.
        h.buf_len -= chlen + 4;
        if (!ssl3_finish_mac(s, e.innerch, e.innerch_len))
            return 0;
    }
    (void)PACKET_buf_init(inner, e.innerch + 4, e.innerch_len - 4);
    // The inner packet starts 4 bytes into innerch, past the handshake header, and borrows that
    // memory. innerch must therefore stay allocated while the packet is being parsed.
    return 1;
}

int tls_parse_ctos_ech(SSL_CONNECTION *s, PACKET *pkt, unsigned int, X509 *, size_t)
{
    tsrn_ext_ech_state &e = s->exts.ech;
    unsigned int type = 0;
    // Peeking leaves the type byte in the packet, which is why the marker check below expects one
    // remaining byte and not zero.
    if (!PACKET_peek_1(pkt, &type)) {
        TSRN_HS_FATAL(s, SSL_AD_DECODE_ERROR, SSL_R_BAD_EXTENSION);
        return 0;
    }
    // The inner marker is exactly the one byte 1; an outer extension that
    // did not decrypt is treated as GREASE.
    if (type == 1) {
        if (PACKET_remaining(pkt) != 1) {
            TSRN_HS_FATAL(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_BAD_EXTENSION);
            return 0;
        }
        e.inner_ext_seen = 1;
    }
    return 1;
}
