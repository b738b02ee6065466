// The encrypted ClientHello inside the handshake: the calls the ClientHello
// builder, the ServerHello and EncryptedExtensions paths of both roles make,
// and the steps (configuration choice, padding, HPKE info, offsets) that
// are checked on their own.
#ifndef TESSARN_SSL_ECH_HS_H
#define TESSARN_SSL_ECH_HS_H

#include <cstddef>
#include <cstdint>

#include "ech_local.h"
#include "internal/packet.h"

struct ssl_connection_st;
typedef struct ssl_connection_st SSL_CONNECTION;

// The size of the HPKE info buffer: "tls ech", a zero byte and an ECHConfig.
#define TSRN_ECH_INFO_BUFLEN 1508
#define TSRN_ECH_MAX_PAYLOAD 1500
#define TSRN_ECH_CONFIRM_LEN 8

// ---- Client ----
// The configuration to use and its first usable suite: 1, or 0 when none.
int tsrn_ech_pick_config(SSL_CONNECTION *s, TSRN_ECHSTORE_ENTRY **entry,
                         TSRN_HPKE_CIPHERSUITE *suite);
// The padded length of an encoded inner hello of enclen bytes; hostname is
// the inner server name (none: nullptr).
size_t tsrn_ech_padded_length_for(uint8_t max_name_length, const char *hostname, size_t enclen);
size_t tsrn_ech_padded_length(SSL_CONNECTION *s, const TSRN_ECHSTORE_ENTRY *entry,
                              size_t enclen);
// "tls ech", a zero byte and encoded into buf of *len bytes; *len becomes
// the length written. 0 when it does not fit.
int tsrn_ech_build_hpke_info(const unsigned char *encoded, size_t encoded_len,
                             unsigned char *buf, size_t *len);
// The EncodedClientHelloInner of the connection's inner hello (before
// padding), for the caller to free.
int tsrn_ech_encode_inner(SSL_CONNECTION *s, unsigned char **out, size_t *outlen);
// Seals the encoded inner hello into the payload of the finished outer
// ClientHello in pkt (its extension block closed).
int tsrn_ech_aad_and_encrypt(SSL_CONNECTION *s, WPACKET *pkt);
// Writes a GREASE ECH extension.
int tsrn_ech_send_grease(SSL_CONNECTION *s, WPACKET *pkt);
// The whole ClientHello, inner and outer, when ECH is attempted: 1 done,
// 0 failed (fatal error raised), -1 no ECH (the caller builds a plain one).
int tsrn_ech_construct_client_hello(SSL_CONNECTION *s, WPACKET *pkt);
// The client's verdict on a ServerHello or HelloRetryRequest; body is the
// message without its header. 1 fine (success set), 0 fatal error raised.
int tsrn_ech_client_check_hello(SSL_CONNECTION *s, const unsigned char *body, size_t bodylen,
                                int for_hrr);
// After the server's certificate is verified: 0 with ech_required raised
// when a real attempt was refused, else 1.
int tsrn_ech_client_check_required(SSL_CONNECTION *s);

// ---- Server ----
// The offsets of a ClientHello body: 1 (possibly with nothing found) or 0
// on a malformed ECH extension.
int tsrn_ech_scan_ch_offsets(const unsigned char *ch, size_t chlen, size_t *sessid_off,
                             size_t *exts_off, size_t *ech_off, uint16_t *echtype,
                             int *inner_flag, size_t *sni_off);
// Trial decryption of a received ClientHello body: 1 with *inner pointing at
// the rebuilt inner body when it decrypted (else *inner is left alone), 0
// after a fatal error.
int tsrn_ech_early_decrypt(SSL_CONNECTION *s, PACKET *outer, PACKET *inner);
// Writes the confirmation into the ServerHello or HelloRetryRequest in pkt
// (its extensions written, the message still open).
int tsrn_ech_server_confirm(SSL_CONNECTION *s, WPACKET *pkt, int for_hrr);
// The retry configurations of the store, for the caller to free; success
// with none gives *out nullptr.
int tsrn_ech_get_retry_configs(SSL_CONNECTION *s, unsigned char **out, size_t *outlen);

// ---- Both ----
// The 8-byte confirmation over a transcript tr of trlen bytes whose last
// message is the ServerHello or HelloRetryRequest (its confirmation bytes
// zeroed), with the inner hello's random.
int tsrn_ech_confirm_value(SSL_CONNECTION *s, const unsigned char *tr, size_t trlen,
                           const unsigned char *inner_random, int for_hrr, unsigned char *out);
// Appends to the kept inner transcript; with hash_first the kept bytes are
// first replaced by a message_hash message over them.
int tsrn_ech_transcript_append(SSL_CONNECTION *s, const unsigned char *data, size_t len,
                               int hash_first);
// Restarts the connection's handshake transcript with data.
int tsrn_ech_reset_transcript(SSL_CONNECTION *s, const unsigned char *data, size_t len);
// The status text of the connection (selector -2: every entry).
int ech_status_print(BIO *out, SSL_CONNECTION *s, int selector);
// Hands the status text to the connection's ECH callback, when it has one:
// 1, or 0 after a fatal error.
int tsrn_ech_report(SSL_CONNECTION *s);
// Releases the ECH state the handshake keeps.
void tsrn_ech_conn_state_free(SSL_CONNECTION *s);

#endif
