// The stateless HelloRetryRequest cookie of a TLS 1.3 / DTLS 1.3 server:
// everything the server needs to continue after its HelloRetryRequest,
// protected by HMAC-SHA2-256 under the session context's cookie key, and the
// HelloRetryRequest rebuilt from it for the transcript.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tessarn/types.h"

#define TSRN_COOKIE_FORMAT_VERSION 1
#define TSRN_COOKIE_MAC_LEN 32
#define TSRN_COOKIE_KEY_LEN 32
#define TSRN_COOKIE_MAX_HASH 64
#define TSRN_COOKIE_MAX_APP 255
// The cookie without its MAC, and with it.
#define TSRN_COOKIE_MAX_BODY 4182
#define TSRN_COOKIE_MAX_LEN 4214
// Seconds a cookie stays acceptable.
#define TSRN_COOKIE_LIFETIME 600
// Room for the rebuilt HelloRetryRequest with its handshake header.
#define TSRN_HRR_REBUILD_MAX 4308

// The fields of a cookie; hash and app point into the caller's buffers (on
// opening: into the cookie).
struct tsrn_hrr_cookie {
    uint16_t format;    // TSRN_COOKIE_FORMAT_VERSION
    uint16_t version;   // 0xFEFC on DTLS, 0x0304 otherwise
    uint16_t group;     // the chosen group, 0 none
    uint16_t cipher;    // the chosen suite as written on the wire
    uint8_t key_share;  // 1: the HelloRetryRequest asked for a key share
    uint64_t time;      // seconds since 1970 when made
    const unsigned char *hash;
    size_t hash_len;
    const unsigned char *app;
    size_t app_len;
};

// What opening a cookie found.
enum tsrn_cookie_status {
    TSRN_COOKIE_VALID = 0,
    TSRN_COOKIE_IGNORED,       // another format, made in the future or too old
    TSRN_COOKIE_DECODE,        // a malformed cookie (decode_error)
    TSRN_COOKIE_MAC_MISMATCH,  // (illegal_parameter, cookie mismatch)
    TSRN_COOKIE_BAD_VERSION,   // made for the other protocol family
    TSRN_COOKIE_BAD_CIPHER,    // not for the suite chosen now
    TSRN_COOKIE_INTERNAL       // the MAC could not be computed
};

// Writes the cookie with its MAC into out (cap bytes); 1 and *outlen, or 0
// when a field does not fit or the MAC fails.
int tsrn_hrr_cookie_seal(TSRN_LIB_CTX *libctx, const char *propq,
                         const unsigned char key[TSRN_COOKIE_KEY_LEN], const tsrn_hrr_cookie *c,
                         unsigned char *out, size_t cap, size_t *outlen);

// Checks the MAC, then the fields in order, against the protocol family and
// the suite chosen for this ClientHello and the time now (seconds).
tsrn_cookie_status tsrn_hrr_cookie_open(TSRN_LIB_CTX *libctx, const char *propq,
                                        const unsigned char key[TSRN_COOKIE_KEY_LEN],
                                        const unsigned char *cookie, size_t len, int dtls,
                                        uint16_t chosen_cipher, uint64_t now, tsrn_hrr_cookie *out);

// The HelloRetryRequest the server sent, as the transcript holds it:
// handshake header (on DTLS with its 8 reserved bytes), legacy version,
// the fixed random, the client's session id, suite, compression 0, then
// supported_versions, key_share (the cookie's group when the cookie asked
// for a share) and the cookie itself. 1 and *outlen, or 0 when it does not
// fit.
int tsrn_hrr_rebuild(int dtls, uint16_t version, const unsigned char *sid, size_t sid_len,
                     const tsrn_hrr_cookie *c, const unsigned char *cookie, size_t cookie_len,
                     unsigned char *out, size_t cap, size_t *outlen);
