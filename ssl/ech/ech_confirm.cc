// ECH acceptance: the 8-byte confirmation in a ServerHello random or a
// HelloRetryRequest extension, the kept inner transcript it is computed
// over, the client's switch to the inner handshake or its fall-back to the
// public name, the server's confirmation, the ECH extensions of the server's
// replies, and the status text.
#include <cstring>

#include "../handshake/ext/ext_local.h"
#include "../ssl_local.h"
#include "ech_hs.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/hmac.h"
#include "tessarn/rand.h"
#include "tessarn/x509_vfy.h"

namespace {

// Reports a fatal internal_error alert with the given reason and yields 0, so an int-returning
// caller can fail with one return statement. The callers that return EXT_RETURN cast the result to
// void and return EXT_RETURN_FAIL themselves.
int internal(SSL_CONNECTION *s, int reason = ERR_R_INTERNAL_ERROR)
{
    TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, reason);
    return 0;
}

// A growable byte buffer of the library's heap.
struct Bytes {
    unsigned char *p = nullptr;
    size_t len = 0;
    size_t cap = 0;
    Bytes() = default;
    Bytes(const Bytes &) = delete;
    Bytes &operator=(const Bytes &) = delete;
    ~Bytes() { TSRN_free(p); }
    // Capacity starts at 512 and doubles until the new data fits: with 500 bytes held, adding 600
    // needs 1100, so the capacity goes from 512 through 1024 to 2048. Growth may move the block,
    // so callers must keep offsets into it, not pointers. Adding nothing to an empty buffer
    // succeeds and leaves p null.
    bool add(const unsigned char *d, size_t n)
    {
        if (len + n > cap) {
            size_t nc = cap == 0 ? 512 : cap;
            while (nc < len + n)
                nc *= 2;
            // The result goes into a second pointer because a failed realloc leaves the old block
            // alive; p still owns it and the destructor frees it.
            auto *np = static_cast<unsigned char *>(TSRN_realloc(p, nc));
            if (np == nullptr)
                return false;
            p = np;
            cap = nc;
        }
        // memcpy with a null pointer is undefined even for zero bytes, and an empty kept
        // transcript can arrive here as null with length 0.
        if (n != 0)
            memcpy(p + len, d, n);
        len += n;
        return true;
    }
};

// Hashes a followed by b in one pass. b may be null when blen is 0. The context is freed on
// success and failure alike, which is why the steps are chained into one condition.
bool digest(const EVP_MD *md, const unsigned char *a, size_t alen, const unsigned char *b,
            size_t blen, unsigned char *out, unsigned int *outlen)
{
    EVP_MD_CTX *c = EVP_MD_CTX_new();
    const bool ok = c != nullptr && EVP_DigestInit_ex(c, md, nullptr)
                    && EVP_DigestUpdate(c, a, alen) && (blen == 0 || EVP_DigestUpdate(c, b, blen))
                    && EVP_DigestFinal_ex(c, out, outlen);
    EVP_MD_CTX_free(c);
    return ok;
}

// A message_hash message over data into out (4 + digest bytes).
bool message_hash(const EVP_MD *md, const unsigned char *data, size_t len, unsigned char *out,
                  size_t *outlen)
{
    // The digest is written straight behind the 4-byte header, so out needs room for 4 +
    // EVP_MAX_MD_SIZE bytes. The header is filled in afterwards, when the digest's length is
    // known.
    unsigned int hl = 0;
    if (!digest(md, data, len, nullptr, 0, out + 4, &hl))
        return false;
    out[0] = SSL3_MT_MESSAGE_HASH;
    // The length field is 24 bits wide, but a digest is at most 64 bytes, so the two upper bytes
    // are zero. With SHA-256 the length bytes are 00 00 20 and *outlen becomes 36.
    out[1] = 0;
    out[2] = 0;
    out[3] = static_cast<unsigned char>(hl);
    *outlen = 4 + hl;
    return true;
}

// Rebuilds the 4-byte handshake header that the transcript covers but the body passed around here
// lacks. A HelloRetryRequest has the ServerHello message type too, so one form serves both. A body
// of 258 bytes gives the length bytes 00 01 02.
void hello_header(unsigned char hdr[4], size_t bodylen)
{
    hdr[0] = SSL3_MT_SERVER_HELLO;
    hdr[1] = static_cast<unsigned char>(bodylen >> 16);
    hdr[2] = static_cast<unsigned char>(bodylen >> 8);
    hdr[3] = static_cast<unsigned char>(bodylen);
}

// The place of the confirmation within a hello body.
size_t confirm_offset(size_t bodylen, int for_hrr) { return for_hrr ? bodylen - 8 : 2 + 24; }

}  // namespace

// Computes the 8 confirmation bytes: the transcript hash is the context, and the secret is
// extracted from the 32-byte random of the inner hello. The caller must pass tr with the
// confirmation's place already zeroed, since the value cannot cover itself. Client and server both
// come through here, so a change to any input alters both sides alike and breaks agreement with
// other implementations.
int tsrn_ech_confirm_value(SSL_CONNECTION *s, const unsigned char *tr, size_t trlen,
                           const unsigned char *inner_random, int for_hrr, unsigned char *out)
{
    const EVP_MD *md = ssl_handshake_digest(s);
    if (md == nullptr || tr == nullptr)
        return internal(s, SSL_R_ECH_REQUIRED);
    unsigned char hash[EVP_MAX_MD_SIZE], prk[EVP_MAX_MD_SIZE];
    const unsigned char zeros[EVP_MAX_MD_SIZE] = {0};
    unsigned int hashlen = 0, prklen = 0;
    // The size can be zero or negative on error; it is checked before it serves as the salt length
    // below.
    const int mdlen = EVP_MD_get_size(md);
    if (mdlen <= 0 || !digest(md, tr, trlen, nullptr, 0, hash, &hashlen))
        return internal(s);
    // HKDF-Extract with a zero salt of the digest's length.
    HMAC_CTX *h = HMAC_CTX_new();
    const bool ok = h != nullptr && HMAC_Init_ex(h, zeros, mdlen, md, nullptr)
                    && HMAC_Update(h, inner_random, 32) && HMAC_Final(h, prk, &prklen)
                    && prklen == static_cast<unsigned int>(mdlen);
    HMAC_CTX_free(h);
    if (!ok) {
        TESSARN_wipe(prk, sizeof(prk));
        return internal(s);
    }
    static const char kSh[] = "ech accept confirmation";
    static const char kHrr[] = "hrr ech accept confirmation";
    const char *label = for_hrr ? kHrr : kSh;
    // sizeof counts the terminating NUL, which must not enter the label, hence the - 1. The two
    // labels differ so that a value computed for a HelloRetryRequest cannot stand in for one in a
    // ServerHello.
    const size_t labellen = for_hrr ? sizeof(kHrr) - 1 : sizeof(kSh) - 1;
    const int r = tls13_hkdf_expand(s, md, prk, reinterpret_cast<const unsigned char *>(label),
                                    labellen, hash, hashlen, out, TSRN_ECH_CONFIRM_LEN, 1);
    // The extracted key is wiped on this path and on the failure path above; a new exit between
    // them needs the same.
    TESSARN_wipe(prk, sizeof(prk));
    return r;
}

// Extends the kept inner transcript by data. With hash_first the old content is first replaced by
// its message_hash message, the form TLS 1.3 gives the first ClientHello once a HelloRetryRequest
// follows. That must happen once per retry, so tsrn_ech_client_check_hello sets it for the header
// and clears it for the body.
int tsrn_ech_transcript_append(SSL_CONNECTION *s, const unsigned char *data, size_t len,
                               int hash_first)
{
    tsrn_ext_ech_state &e = s->exts.ech;
    Bytes b;
    if (hash_first) {
        const EVP_MD *md = ssl_handshake_digest(s);
        unsigned char mh[4 + EVP_MAX_MD_SIZE];
        size_t mhlen = 0;
        if (e.kept == nullptr || md == nullptr || !message_hash(md, e.kept, e.kept_len, mh, &mhlen)
            || !b.add(mh, mhlen))
            return 0;
    } else if (!b.add(e.kept, e.kept_len)) {
        return 0;
    }
    if (!b.add(data, len))
        return 0;
    // The old block is released after the new one is complete, so a failure above leaves e.kept
    // and e.kept_len as they were.
    TSRN_free(e.kept);
    e.kept = b.p;
    e.kept_len = b.len;
    // Ownership has passed to e.kept; without this the destructor would free the block now in use.
    b.p = nullptr;
    return 1;
}

// Restarts the connection's running transcript and feeds it data as its entire content so far.
// Null or empty data leaves it freshly started.
int tsrn_ech_reset_transcript(SSL_CONNECTION *s, const unsigned char *data, size_t len)
{
    if (!ssl3_init_finished_mac(s))
        return 0;
    return data == nullptr || len == 0 || ssl3_finish_mac(s, data, len);
}

// Decides from a ServerHello or HelloRetryRequest whether the server took the inner hello. For a
// retry it records the result in e.hrr_outcome and extends the kept transcript; for a ServerHello
// it settles the matter, going on with the inner handshake or falling back to the public name.
// Being refused is no error here: it returns 1 with e.success at 0, and
// tsrn_ech_client_check_required ends the connection.
int tsrn_ech_client_check_hello(SSL_CONNECTION *s, const unsigned char *body, size_t bodylen,
                                int for_hrr)
{
    tsrn_ext_ech_state &e = s->exts.ech;
    // Without a configuration and an attempt there is no inner hello to confirm, so the handshake
    // goes on untouched.
    if (!e.has_config || !e.attempted || s->server)
        return 1;
    // 34 bytes are the 2-byte version and the 32-byte random. With these present the ServerHello
    // confirmation at 26 to 33 lies within the body.
    if (bodylen < 34 || (for_hrr && bodylen < 8))
        return internal(s);
    unsigned char hdr[4];
    hello_header(hdr, bodylen);
    const size_t at = confirm_offset(bodylen, for_hrr);
    int accepted = 0;
    // A HelloRetryRequest without the ECH extension leaves hrrsignal_p unset and counts as not
    // accepted, with no value computed. tls_parse_stoc_ech must therefore have handled the
    // extensions before this call.
    if (!for_hrr || e.hrrsignal_p) {
        // The transcript the server hashed: the kept one (as a message_hash
        // message before a HelloRetryRequest), then this hello with its
        // confirmation zeroed.
        Bytes tr;
        if (for_hrr) {
            const EVP_MD *md = ssl_handshake_digest(s);
            unsigned char mh[4 + EVP_MAX_MD_SIZE];
            size_t mhlen = 0;
            if (md == nullptr || e.kept == nullptr
                || !message_hash(md, e.kept, e.kept_len, mh, &mhlen) || !tr.add(mh, mhlen))
                return internal(s, SSL_R_ECH_REQUIRED);
        } else if (!tr.add(e.kept, e.kept_len)) {
            return internal(s);
        }
        // An offset is taken, not a pointer, because the adds below may move the buffer. The 4
        // skips the handshake header.
        const size_t bodypos = tr.len + 4;
        if (!tr.add(hdr, 4) || !tr.add(body, bodylen))
            return internal(s);
        // Zeroing happens in the copy, so the body received stays intact for the comparison and
        // for the kept transcript. For a 100-byte body the cleared bytes are 26 to 33 in a
        // ServerHello and 92 to 99 in a HelloRetryRequest.
        memset(tr.p + bodypos + at, 0, TSRN_ECH_CONFIRM_LEN);
        unsigned char conf[TSRN_ECH_CONFIRM_LEN];
        if (!tsrn_ech_confirm_value(s, tr.p, tr.len, e.client_random, for_hrr, conf))
            return 0;
        const unsigned char *got = for_hrr ? e.hrrsignal : body + at;
        accepted = CRYPTO_memcmp(conf, got, TSRN_ECH_CONFIRM_LEN) == 0;
    }
    if (for_hrr) {
        e.hrr_outcome = accepted;
        // The retry enters with its real confirmation, not the zeroed one, because later hashes
        // cover the message as sent. The header goes first and carries the switch to message_hash;
        // the body must follow unhashed.
        return tsrn_ech_transcript_append(s, hdr, 4, 1) && tsrn_ech_transcript_append(s, body, bodylen, 0)
                   ? 1
                   : internal(s);
    }
    // A server that answered with a retry must give the same verdict in both messages. If the
    // retry confirmed the inner hello (1) and the ServerHello does not (0), or the reverse, the
    // handshake ends with illegal_parameter. A negative hrr_outcome skips the check.
    if (e.hrr_outcome >= 0 && e.hrr_outcome != accepted) {
        TSRN_HS_FATAL(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_ECH_REQUIRED);
        return 0;
    }
    e.done = 1;
    if (accepted) {
        // The handshake goes on with the inner hello: its random and its
        // transcript (the key shares are the inner hello's already).
        e.success = 1;
        e.grease = 0;
        // The ServerHello joins the kept inner transcript first, and that whole transcript then
        // replaces the running one, which until now covered the outer hello. Reversing the two
        // would leave the ServerHello out of the key schedule.
        if (!tsrn_ech_transcript_append(s, hdr, 4, 0)
            || !tsrn_ech_transcript_append(s, body, bodylen, 0)
            || !tsrn_ech_reset_transcript(s, e.kept, e.kept_len))
            return internal(s);
        memcpy(s->s3.hs.client_random, e.client_random, 32);
        return tsrn_ech_report(s);
    }
    // Refused: the server's certificate must now be valid for the public
    // name, and the inner name is kept aside.
    e.success = 0;
    if (e.outer_hostname == nullptr)
        return internal(s);
    TSRN_free(e.former_inner);
    // The old name's ownership moves to former_inner before hostname is overwritten. If the copy
    // fails, hostname is null and the old name still has one owner.
    e.former_inner = s->hostname;
    if ((s->hostname = TSRN_strdup(e.outer_hostname)) == nullptr
        || X509_VERIFY_PARAM_set1_host(s->param, e.outer_hostname, 0) != 1)
        return internal(s);
    return 1;
}

// Ends a connection whose ECH offer was refused, with the ech_required alert. The authenticated
// handshake under the public name serves to deliver retry configurations, not application data.
// Servers, clients without a configuration and accepted attempts pass with 1.
int tsrn_ech_client_check_required(SSL_CONNECTION *s)
{
    tsrn_ext_ech_state &e = s->exts.ech;
    if (s->server || !e.has_config || !e.attempted || e.success)
        return 1;
    e.required_sent = 1;
    TSRN_HS_FATAL(s, SSL_AD_ECH_REQUIRED, SSL_R_ECH_REQUIRED);
    return 0;
}

int tls_parse_stoc_ech(SSL_CONNECTION *s, PACKET *pkt, unsigned int context, X509 *, size_t)
{
    tsrn_ext_ech_state &e = s->exts.ech;
    if ((context & SSL_EXT_TLS1_3_HELLO_RETRY_REQUEST) != 0) {
        if (PACKET_remaining(pkt) != TSRN_ECH_CONFIRM_LEN) {
            TSRN_HS_FATAL(s, SSL_AD_DECODE_ERROR, SSL_R_BAD_EXTENSION);
            return 0;
        }
        memcpy(e.hrrsignal, PACKET_data(pkt), TSRN_ECH_CONFIRM_LEN);
        e.hrrsignal_p = 1;
        return 1;
    }
    // Retry configurations in EncryptedExtensions: an ECHConfigList.
    PACKET list = *pkt;
    unsigned int len = 0;
    if (!PACKET_get_net_2(&list, &len) || len != PACKET_remaining(&list) || len == 0) {
        TSRN_HS_FATAL(s, SSL_AD_DECODE_ERROR, SSL_R_BAD_EXTENSION);
        return 0;
    }
    TSRN_free(e.returned);
    // The length is zeroed along with the free, so a failed copy leaves a null pointer with length
    // 0.
    e.returned_len = 0;
    if ((e.returned = static_cast<unsigned char *>(
             TSRN_memdup(PACKET_data(pkt), PACKET_remaining(pkt))))
        == nullptr)
        return internal(s);
    e.returned_len = PACKET_remaining(pkt);
    return 1;
}

// Joins the encoded forms of the store's entries marked for retry. Success with *out null means
// there is nothing to send, with or without a store. Otherwise the caller owns *out and must free
// it; the bytes carry no list length, which tls_construct_stoc_ech adds.
int tsrn_ech_get_retry_configs(SSL_CONNECTION *s, unsigned char **out, size_t *outlen)
{
    *out = nullptr;
    *outlen = 0;
    TSRN_ECHSTORE *es = s->ech_store;
    if (es == nullptr)
        return 1;
    Bytes b;
    for (size_t i = 0; i < es->nentries; i++) {
        const TSRN_ECHSTORE_ENTRY *ee = es->entries[i];
        if (ee->for_retry != 1 || ee->encoded == nullptr)
            continue;
        // The joined entries go out behind a 2-byte length, so more than 65535 bytes is a failure,
        // not a truncated list.
        if (b.len + ee->encoded_len > 0xFFFF || !b.add(ee->encoded, ee->encoded_len))
            return 0;
    }
    if (b.len == 0)
        return 1;
    *out = b.p;
    *outlen = b.len;
    b.p = nullptr;
    return 1;
}

EXT_RETURN tls_construct_stoc_ech(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *,
                                  size_t)
{
    tsrn_ext_ech_state &e = s->exts.ech;
    if ((context & SSL_EXT_TLS1_3_HELLO_RETRY_REQUEST) != 0) {
        // Eight zero bytes to be replaced by the confirmation when the inner
        // hello was decrypted; random ones when ECH was offered but not.
        unsigned char v[TSRN_ECH_CONFIRM_LEN] = {0};
        if (!e.success && !e.backend) {
            if (e.attempted_type != TLSEXT_TYPE_ech)
                return EXT_RETURN_NOT_SENT;
            if (RAND_bytes_ex(s->ssl.ctx->libctx, v, sizeof(v), 256) <= 0) {
                (void)internal(s);
                return EXT_RETURN_FAIL;
            }
        }
        // This extension must be the last in the HelloRetryRequest, because
        // tsrn_ech_server_confirm overwrites the final 8 bytes of the body without looking for it.
        if (!WPACKET_put_bytes_u16(pkt, TLSEXT_TYPE_ech)
            || !WPACKET_put_prefixed_bytes(pkt, v, sizeof(v), 2)) {
            (void)internal(s);
            return EXT_RETURN_FAIL;
        }
        return EXT_RETURN_SENT;
    }
    // Retry configurations go out when an ECH extension arrived that this server handled as
    // grease, meaning it could not decrypt it. They let a client with an outdated key try again.
    if (e.grease != 1 || e.attempted_type != TLSEXT_TYPE_ech || s->ech_store == nullptr)
        return EXT_RETURN_NOT_SENT;
    unsigned char *rc = nullptr;
    size_t rclen = 0;
    if (!tsrn_ech_get_retry_configs(s, &rc, &rclen)) {
        (void)internal(s);
        return EXT_RETURN_FAIL;
    }
    if (rc == nullptr)
        return EXT_RETURN_NOT_SENT;
    // Two nested 2-byte lengths are written: the extension's own and that of the ECHConfigList.
    // With 100 bytes of configurations they read 102 and 100.
    const bool ok = WPACKET_put_bytes_u16(pkt, TLSEXT_TYPE_ech) && WPACKET_open_sub_len(pkt, 2)
                    && WPACKET_put_prefixed_bytes(pkt, rc, rclen, 2) && WPACKET_close(pkt);
    TSRN_free(rc);
    if (!ok) {
        (void)internal(s);
        return EXT_RETURN_FAIL;
    }
    return EXT_RETURN_SENT;
}

// Writes the confirmation into a hello that is already fully built in pkt, at the place
// confirm_offset gives. Call it after the last extension is written and before the message enters
// the transcript: the computation adds the hello itself, and the transcript must later take the
// confirmed bytes.
int tsrn_ech_server_confirm(SSL_CONNECTION *s, WPACKET *pkt, int for_hrr)
{
    tsrn_ext_ech_state &e = s->exts.ech;
    if (!s->server)
        return 1;
    // Not accepted: no confirmation, but the report after a ServerHello.
    if (!e.success && !e.backend)
        return for_hrr || !e.attempted ? 1 : tsrn_ech_report(s);
    size_t total = 0;
    // 4 header bytes plus the version and random are the least that holds a confirmation place.
    if (!WPACKET_get_total_written(pkt, &total) || total < 4 + 34)
        return internal(s);
    // Steps back from the write position over the whole message, then past its header. This needs
    // pkt to hold this one message and nothing before it.
    unsigned char *body = WPACKET_current_ptr(pkt) - total + 4;
    const size_t bodylen = total - 4;
    const size_t at = confirm_offset(bodylen, for_hrr);
    const tsrn_hs_keys &h = s->s3.hs;
    // The raw bytes of the earlier messages are needed, because the hash here covers an altered
    // hello. Once a running digest has replaced the buffer they cannot be had, so the call fails.
    if (h.dgst != nullptr || (!h.buf_on && h.buf_len == 0))
        return internal(s, SSL_R_ECH_REQUIRED);
    // The connection's transcript is the inner one already; before a
    // HelloRetryRequest it enters as a message_hash message.
    Bytes tr;
    if (for_hrr) {
        const EVP_MD *md = ssl_handshake_digest(s);
        unsigned char mh[4 + EVP_MAX_MD_SIZE];
        size_t mhlen = 0;
        if (md == nullptr || !message_hash(md, h.buf, h.buf_len, mh, &mhlen) || !tr.add(mh, mhlen))
            return internal(s, SSL_R_ECH_REQUIRED);
    } else if (!tr.add(h.buf, h.buf_len)) {
        return internal(s);
    }
    unsigned char hdr[4];
    hello_header(hdr, bodylen);
    const size_t bodypos = tr.len + 4;
    if (!tr.add(hdr, 4) || !tr.add(body, bodylen))
        return internal(s);
    memset(tr.p + bodypos + at, 0, TSRN_ECH_CONFIRM_LEN);
    unsigned char conf[TSRN_ECH_CONFIRM_LEN];
    if (!tsrn_ech_confirm_value(s, tr.p, tr.len, s->s3.hs.client_random, for_hrr, conf))
        return 0;
    memcpy(body + at, conf, sizeof(conf));
    if (for_hrr)
        return 1;
    // The stored random must equal the one sent, since the hello was patched after the random had
    // been chosen. A HelloRetryRequest has a fixed random and returns above.
    memcpy(s->s3.hs.server_random + 24, conf, sizeof(conf));
    return tsrn_ech_report(s);
}

// Writes the ECH state as text, one field per line, and returns 0 as soon as a write fails. The
// selector picks one store entry by index, and -2 picks all; an index beyond the store prints
// none.
int ech_status_print(BIO *out, SSL_CONNECTION *s, int selector)
{
    if (out == nullptr || s == nullptr)
        return 0;
    const tsrn_ext_ech_state &e = s->exts.ech;
    // The connection's address is left out: the text goes to applications.
    int ok = BIO_printf(out, "ech_status_print\n") >= 0 && BIO_printf(out, "s=\n") >= 0
             && BIO_printf(out, "ech_attempted=%d\n", e.attempted) >= 0
             && BIO_printf(out, "ech_attempted_type=0x%4x\n",
                           static_cast<unsigned>(e.attempted_type))
                    >= 0;
    if (ok)
        ok = (e.attempted_cid == -1
                  ? BIO_printf(out, "ech_atttempted_cid is unset\n")
                  : BIO_printf(out, "ech_atttempted_cid=0x%02x\n",
                               static_cast<unsigned>(e.attempted_cid)))
             >= 0;
    ok = ok && BIO_printf(out, "ech_done=%d\n", e.done) >= 0
         && BIO_printf(out, "ech_grease=%d\n", e.grease) >= 0
         && BIO_printf(out, "HRR=%d\n", s->hello_retry_request) >= 0
         && BIO_printf(out, "ech_backend=%d\n", e.backend) >= 0
         && BIO_printf(out, "ech_success=%d\n", e.success) >= 0;
    TSRN_ECHSTORE *es = s->ech_store;
    if (ok && es != nullptr && es->nentries > 0) {
        ok = BIO_printf(out, "%d ECHConfig values loaded\n", static_cast<int>(es->nentries)) >= 0;
        for (size_t i = 0; ok && i < es->nentries; i++) {
            if (selector != -2 && static_cast<size_t>(selector) != i)
                continue;
            ok = BIO_printf(out, "cfg(%d): ", static_cast<int>(i)) >= 0;
            time_t age = 0;
            char *pn = nullptr, *desc = nullptr;
            int has_priv = 0, for_retry = 0;
            // On failure the line keeps its bare cfg prefix and the loop goes on. Both strings
            // start as null, so the frees below hold in either case.
            if (ok && TSRN_ECHSTORE_get1_info(es, static_cast<int>(i), &age, &pn, &desc, &has_priv,
                                              &for_retry)
                          == 1) {
                ok = BIO_printf(out, "ECH entry: %d public_name: %s age: %lld%s\n",
                                static_cast<int>(i), pn, static_cast<long long>(age),
                                has_priv ? " (has private key)" : "")
                         >= 0
                     && BIO_printf(out, "\t%s\n", desc) >= 0;
            }
            TSRN_free(pn);
            TSRN_free(desc);
        }
    } else if (ok) {
        ok = BIO_printf(out, "ECH cfg=NONE\n") >= 0;
    }
    if (ok && e.returned != nullptr) {
        ok = BIO_printf(out, "ret=") >= 0;
        for (size_t i = 0; ok && i < e.returned_len; i++) {
            // Breaks the line before bytes 16, 32 and so on; index 0 is left out so that the dump
            // begins right after the ret= prefix.
            if (i != 0 && i % 16 == 0)
                ok = BIO_printf(out, "\n    ") >= 0;
            ok = ok && BIO_printf(out, "%02x:", e.returned[i]) >= 0;
        }
        ok = ok && BIO_printf(out, "\n") >= 0;
    }
    return ok ? 1 : 0;
}

// Hands the status text to the application's callback. With no callback or no store it succeeds
// without doing anything. A callback result other than 1 fails the handshake, so the application
// can refuse the outcome.
int tsrn_ech_report(SSL_CONNECTION *s)
{
    if (s->ech_cb == nullptr || s->ech_store == nullptr)
        return 1;
    BIO *b = BIO_new(BIO_s_mem());
    if (b == nullptr || ech_status_print(b, s, -2) != 1) {
        BIO_free(b);
        return internal(s);
    }
    // One byte more than is read and zeroed beforehand, so the text ends in a NUL even when it is
    // cut at 8192 bytes.
    char text[8193] = {0};
    (void)BIO_read(b, text, 8192);
    BIO_free(b);
    if (s->ech_cb(SSL_CONNECTION_GET_SSL(s), text) != 1)
        return internal(s);
    return 1;
}

void tsrn_ech_conn_state_free(SSL_CONNECTION *s)
{
    tsrn_ext_ech_state &e = s->exts.ech;
    TSRN_free(e.outer_hostname);
    TSRN_free(e.former_inner);
    // The inner hello and the transcript made from it hold what ECH hides, such as the real server
    // name, so both are cleared before the memory is released.
    TSRN_clear_free(e.innerch, e.innerch_len);
    TSRN_clear_free(e.kept, e.kept_len);
    TSRN_free(e.hpke_enc);
    TSRN_HPKE_CTX_free(e.hpke_ctx);
    TSRN_free(e.sent);
    TSRN_free(e.returned);
    // No freed address is left in the state, which keeps a later use or second free from reaching
    // the old blocks.
    e.outer_hostname = e.former_inner = nullptr;
    e.innerch = e.kept = e.hpke_enc = e.sent = e.returned = nullptr;
    e.hpke_ctx = nullptr;
}
