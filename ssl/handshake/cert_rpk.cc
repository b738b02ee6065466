// Raw public keys (RFC 7250) in the Certificate message: below TLS 1.3 a
// 3-byte length and the SubjectPublicKeyInfo; in TLS 1.3 a list of exactly
// one entry with its extension block.
#include "ext/ext_local.h"
#include "tessarn/crypto.h"
#include "tessarn/evp_pkey.h"
#include "tessarn/x509_cert.h"

// Writes and reads a bare public key where a certificate list would otherwise stand.
// tls_output_rpk takes the key from the certificate if there is one, else from the private key,
// and wraps it according to the protocol version. tls_process_rpk undoes this: it checks the
// request context in TLS 1.3, then the lengths, decodes the key, and parses the extension block
// last. The caller owns the key it receives through peer_rpk, which stays null on failure and for
// an empty list.
int tls_output_rpk(SSL_CONNECTION *s, WPACKET *pkt, CERT_PKEY *cpk)
{
    EVP_PKEY *pkey = nullptr;
    X509 *x = nullptr;
    if (cpk != nullptr && cpk->x509 != nullptr) {
        x = cpk->x509;
        // The key is borrowed from the certificate, as the one below is from cpk, so neither is
        // freed here.
        pkey = X509_get0_pubkey(x);
        if (pkey == nullptr) {
            TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return 0;
        }
    } else if (cpk != nullptr) {
        pkey = cpk->privatekey;
    }
    const bool tls13 = tsrn_ext_tls13(s);
    if (pkey == nullptr) {
        // A client without a key sends an empty certificate.
        if (s->server) {
            TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return 0;
        }
        // These three zero bytes are the length of an empty list, in TLS 1.3 as well as below it.
        if (!WPACKET_put_bytes_u24(pkt, 0)) {
            TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return 0;
        }
        return 1;
    }
    unsigned char *spki = nullptr;
    const int len = i2d_PUBKEY(pkey, &spki);
    // TLS 1.3 has two nested lengths, the list's and the key's; older versions have only the
    // key's. For a 91-byte key, TLS 1.2 writes 00 00 5B and the key, while TLS 1.3 puts the list
    // length in front of that and closes it after the extensions.
    int ok = len > 0 && (!tls13 || WPACKET_open_sub_len(pkt, 3))
             && WPACKET_put_prefixed_bytes(pkt, spki, static_cast<size_t>(len), 3);
    if (ok && tls13) {
        ok = tls_construct_extensions(s, pkt, SSL_EXT_TLS1_3_RAW_PUBLIC_KEY, x, 0);
        if (!ok) {
            TSRN_free(spki);
            return 0;  // the extension code raised its alert
        }
        ok = WPACKET_close(pkt);
    }
    TSRN_free(spki);
    if (!ok) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    return 1;
}

int tls_process_rpk(SSL_CONNECTION *s, PACKET *pkt, EVP_PKEY **peer_rpk)
{
    const bool tls13 = tsrn_ext_tls13(s);
    *peer_rpk = nullptr;
    if (tls13) {
        PACKET context;
        if (!PACKET_get_length_prefixed_1(pkt, &context)) {
            TSRN_HS_FATAL(s, SSL_AD_DECODE_ERROR, SSL_R_INVALID_CONTEXT);
            return 0;
        }
        const size_t clen = PACKET_remaining(&context);
        // A server that sent a post-handshake request must get that request's context back byte
        // for byte. In every other case, including on the client, the context must be empty.
        const bool pha = s->server && s->exts.pha_context != nullptr;
        const bool match = pha ? clen == s->exts.pha_context_len
                                     && CRYPTO_memcmp(PACKET_data(&context), s->exts.pha_context,
                                                      clen) == 0
                               : clen == 0;
        if (!match) {
            TSRN_HS_FATAL(s, SSL_AD_DECODE_ERROR, SSL_R_INVALID_CONTEXT);
            return 0;
        }
    }
    size_t list_len = 0;
    // The list must take up the rest of the message, so no bytes can follow it.
    if (!PACKET_get_net_3_len(pkt, &list_len) || PACKET_remaining(pkt) != list_len) {
        TSRN_HS_FATAL(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        return 0;
    }
    // An empty list is a success with *peer_rpk still null; whether a missing key is acceptable is
    // left to the caller.
    if (list_len == 0)
        return 1;
    PACKET spki;
    if (tls13) {
        size_t entry_len = 0;
        if (!PACKET_get_net_3_len(pkt, &entry_len)) {
            TSRN_HS_FATAL(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
            return 0;
        }
        if (entry_len == 0) {
            TSRN_HS_FATAL(s, SSL_AD_DECODE_ERROR, SSL_R_EMPTY_RAW_PUBLIC_KEY);
            return 0;
        }
        if (!PACKET_get_sub_packet(pkt, &spki, entry_len)) {
            TSRN_HS_FATAL(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
            return 0;
        }
    } else {
        // Below TLS 1.3 the list length just read is the key's own length, so what remains is the
        // key.
        spki = *pkt;
        PACKET_forward(pkt, PACKET_remaining(pkt));
    }
    SSL_CTX *ctx = SSL_CONNECTION_GET_CTX(s);
    const unsigned char *p = PACKET_data(&spki);
    EVP_PKEY *key = d2i_PUBKEY_ex(nullptr, &p, static_cast<long>(PACKET_remaining(&spki)),
                                  ctx->libctx, ctx->propq);
    // Either the decoder failed or bytes were left after the key. EVP_PKEY_free accepts null, so
    // one path serves both.
    if (key == nullptr || p != PACKET_end(&spki)) {
        EVP_PKEY_free(key);
        TSRN_HS_FATAL(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        return 0;
    }
    if (EVP_PKEY_lacks_parameters(key)) {
        EVP_PKEY_free(key);
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, SSL_R_UNABLE_TO_FIND_PUBLIC_KEY_PARAMETERS);
        return 0;
    }
    if (tls13) {
        // Exactly one entry: its extension block ends the list.
        unsigned int ext_len = 0;
        PACKET block;
        // Peeking leaves the two length bytes in pkt, hence the 2 in both checks. With ext_len 5,
        // fewer than 7 bytes left is a truncated block and more than 7 means a second entry or
        // stray data.
        if (!PACKET_peek_net_2(pkt, &ext_len) || PACKET_remaining(pkt) < 2 + size_t{ext_len}) {
            EVP_PKEY_free(key);
            TSRN_HS_FATAL(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
            return 0;
        }
        if (PACKET_remaining(pkt) != 2 + size_t{ext_len}) {
            EVP_PKEY_free(key);
            TSRN_HS_FATAL(s, SSL_AD_DECODE_ERROR, SSL_R_BAD_LENGTH);
            return 0;
        }
        // This cannot fail, since the checks above showed that the block fills the packet exactly.
        PACKET_get_length_prefixed_2(pkt, &block);
        TSRN_RAW_EXT *raw = nullptr;
        if (!tls_collect_extensions(s, &block, SSL_EXT_TLS1_3_RAW_PUBLIC_KEY, &raw, nullptr, 1)
            || !tls_parse_all_extensions(s, SSL_EXT_TLS1_3_RAW_PUBLIC_KEY, raw, nullptr, 0, 1)) {
            TSRN_free(raw);
            EVP_PKEY_free(key);
            return 0;
        }
        TSRN_free(raw);
    }
    *peer_rpk = key;
    return 1;
}
