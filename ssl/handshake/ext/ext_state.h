// Extension state of a TLS/DTLS connection: the raw entries of a received
// extension block, the per-row flags, the Encrypted ClientHello bookkeeping
// the drivers keep, and what the init and final operations of the
// extension table read and reset. Embedded in SSL_CONNECTION as exts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "internal/packet.h"
#include "tessarn/evp.h"
#include "tessarn/hpke.h"
#include "tessarn/ssl.h"

#define TSRN_EXT_BUILTIN_ROWS 32

// One received extension: one entry per built-in row, then one per custom
// extension of the connection's certificate set.
struct TSRN_RAW_EXT {
    PACKET data;  // the extension's bytes
    int present;
    int parsed;
    unsigned int type;
    size_t received_order;  // 0-based position in the received block
};

struct tsrn_ext_ech_state {
    int has_config;   // an ECH configuration is set on the connection
    int attempted;    // the client offers ECH
    int inner;        // the inner ClientHello is being built
    int grease;       // ECH GREASE only
    int success;      // the server accepted (the inner hello is in use)
    int inner_ext_seen;  // the inner ECH marker came in the inner hello
    int done;
    size_t row;       // the row being constructed
    uint16_t compressed[20];
    size_t n_compressed;
    // The parsed inner ClientHello's entries, for the outer copies.
    struct TSRN_RAW_EXT *inner_exts;
    size_t inner_exts_count;
    // The client's transcript of the inner hello (not owned here).
    const unsigned char *inner_transcript;
    size_t inner_transcript_len;
    // ---- The encrypted ClientHello proper (ssl/ech) ----
    int attempted_type;          // 0xFFFF unset, else the ECH extension type
    int attempted_cid;           // -1 unset, else the config_id sent or received
    int backend;                 // the server received an inner hello directly
    int required_sent;           // the client refused with ech_required
    int hrr_outcome;             // -1 before a HelloRetryRequest, else its verdict
    int hrrsignal_p;             // a HelloRetryRequest carried a confirmation
    unsigned char hrrsignal[8];
    unsigned char client_random[32];  // the inner hello's random (client)
    TSRN_HPKE_CIPHERSUITE suite;      // the suite of the attempt
    size_t cfg_index;                 // the store entry in use
    char *outer_hostname;        // client: the public name; server: the outer SNI
    char *former_inner;          // client: the inner name after a refusal
    unsigned char *innerch;      // the inner hello, 4-byte header included
    size_t innerch_len;
    unsigned char *kept;         // the kept inner transcript
    size_t kept_len;
    size_t clearlen, cipherlen, payload_offset;
    unsigned char *hpke_enc;     // the encapsulated key of the first hello
    size_t hpke_enc_len;
    TSRN_HPKE_CTX *hpke_ctx;     // client: the sender context for both hellos
    unsigned char *sent;         // client: the GREASE extension as sent
    size_t sent_len;
    unsigned char *returned;     // client: retry configurations received
    size_t returned_len;
};

struct tsrn_ext_state {
    uint8_t flags[TSRN_EXT_BUILTIN_ROWS];  // SSL_EXT_FLAG_RECEIVED / _SENT
    struct tsrn_ext_ech_state ech;
    int servername_done;  // the server acknowledged the host name
    char *srp_login;
    unsigned char *peer_ecpointformats;
    size_t peer_ecpointformats_len;
    int npn_seen;
    unsigned char *npn;  // the next protocol chosen (client) or announced (server)
    size_t npn_len;
    unsigned char *alpn_selected;
    size_t alpn_selected_len;
    unsigned char *alpn_proposed;  // server: the client's list
    size_t alpn_proposed_len;
    const void *srtp_profile;      // server: the chosen profile
    uint8_t client_cert_type;      // 0 X.509, 2 raw public key
    uint8_t server_cert_type;
    int psk_kex_mode;              // TLSEXT_KEX_MODE_FLAG_*
    int compress_certificate;      // the agreed algorithm (never any)
    // Key share and cookie of a TLS 1.3 server.
    EVP_PKEY *peer_tmp;            // the client's usable share
    uint16_t hrr_candidate_group;  // a group worth a HelloRetryRequest
    int cookie_ok;                 // a stateless cookie verified
    // Early data (the state word is the record glue's, the result the
    // connection's early_data_status): whether the session and settings
    // allow it.
    int early_data_ok;
    int (*allow_early_data_cb)(SSL *s, void *arg);
    void *allow_early_data_cb_data;
    // The PSK session of an external PSK offered by a client, and the
    // context of a post-handshake CertificateRequest this server sent.
    SSL_SESSION *psksession;
    unsigned char *pha_context;
    size_t pha_context_len;
    // The raw entries whose final checks are running (not owned).
    const struct TSRN_RAW_EXT *finals_exts;
};

// Early-data states the finals and the binder read, and the results.
#ifndef SSL_EARLY_DATA_CONNECTING
#define SSL_EARLY_DATA_CONNECTING 2
#endif
#ifndef SSL_EARLY_DATA_ACCEPTING
#define SSL_EARLY_DATA_ACCEPTING 9
#endif
#ifndef SSL_EARLY_DATA_REJECTED
#define SSL_EARLY_DATA_NOT_SENT 0
#define SSL_EARLY_DATA_REJECTED 1
#define SSL_EARLY_DATA_ACCEPTED 2
#endif

// Frees what the state owns and zeroes it.
void tsrn_ext_state_release(struct ssl_connection_st *s);
