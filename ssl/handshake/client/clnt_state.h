// What a TLS client keeps between its ClientHello and the server's answer:
// the offers the server's extensions are checked against (ALPN list,
// certificate types, fragment length, SRTP profiles), the TLS 1.3 cookie
// of a HelloRetryRequest, the key-share slots, and the temporary session id. Embedded in
// SSL_CONNECTION as clnt.
#pragma once

#include <cstddef>
#include <cstdint>

#include "internal/time.h"
#include "tessarn/evp_pkey.h"
#include "tessarn/stack.h"

#define TSRN_CLNT_MAX_KEY_SHARES 4

struct tsrn_client_state {
    // ALPN lists in wire form (1-byte-length names); the outer list is the
    // one an encrypted ClientHello shows in its outer hello.
    unsigned char *alpn;
    size_t alpn_len;
    unsigned char *alpn_outer;
    size_t alpn_outer_len;
    int alpn_sent;
    uint8_t max_fragment_len_mode;  // 0 off, 1..4
    // Certificate-type lists (byte lists) and whether they were offered.
    unsigned char *client_cert_types;
    size_t client_cert_types_len;
    int client_cert_type_offered;
    unsigned char *server_cert_types;
    size_t server_cert_types_len;
    int server_cert_type_offered;
    uint16_t *srtp_profiles;
    size_t srtp_profiles_len;
    // The cookie of a HelloRetryRequest, sent once in the second hello.
    unsigned char *cookie;
    size_t cookie_len;
    // Key shares offered: owned keys with their groups; tmp_pkey is the
    // first of them (not a separate reference), null after a
    // HelloRetryRequest asked for another group.
    EVP_PKEY *ks_pkey[TSRN_CLNT_MAX_KEY_SHARES];
    uint16_t ks_group[TSRN_CLNT_MAX_KEY_SHARES];
    size_t ks_num;
    EVP_PKEY *tmp_pkey;
    uint16_t hrr_group;  // the group a HelloRetryRequest named, 0 none
    // The session id of the hello, checked against the ServerHello's echo.
    unsigned char tmp_session_id[32];
    size_t tmp_session_id_len;
    // What the server's extensions settled.
    int status_expected;       // a CertificateStatus follows the Certificate
    uint16_t srtp_profile;     // the SRTP profile chosen, 0 none
    int early_data_offered;    // early_data was sent and may still be accepted
    size_t psk_identities;     // pre_shared_key identities sent
    int kex_done;              // the key share was agreed
    // The server's certificates as received (leaf first) until verified,
    // and its raw public key.
    TESSARN_STACK *peer_chain;
    EVP_PKEY *peer_rpk;
    // The ticket's freshness, computed once per ClientHello, and its age.
    int ticket_fresh_known;
    int ticket_fresh;
    uint32_t ticket_age_ms;
    // When the last flight was written and the server's flight was read.
    TSRN_TIME write_time;
    TSRN_TIME read_time;
};

struct ssl_connection_st;
// Frees the key shares (their private halves are wiped by the key
// release), the lists and the cookie, and zeroes the state.
void tsrn_client_state_release(struct ssl_connection_st *s);
// Frees only the key shares.
void tsrn_client_free_key_shares(struct ssl_connection_st *s);
