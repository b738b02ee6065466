// The stateless HelloRetryRequest cookie: layout, MAC, checks, and the
// HelloRetryRequest rebuilt from it.
#include "srvr_cookie.h"

#include <cstring>

#include "internal/packet.h"
#include "tessarn/crypto.h"
#include "tessarn/evp.h"

namespace {

// Seals the state a server needs after a HelloRetryRequest into a MAC-protected cookie, opens it
// when the client returns it, and rebuilds the HelloRetryRequest bytes from it. Sealing and
// opening share one layout: 17 fixed bytes, the hash with a two-byte length, the application data
// with a one-byte length, then a 32-byte MAC over all of that. Opening checks the MAC before it
// parses a field, and the rebuild takes the fields together with the whole cookie, MAC included.
// No state is kept here between calls, so key, time and buffers come from the caller.
constexpr uint16_t kTls13 = 0x0304;
constexpr uint16_t kDtls13 = 0xFEFC;
constexpr uint16_t kLegacyTls = 0x0303;
constexpr uint16_t kLegacyDtls = 0xFEFD;
constexpr int kHelloRetryRequestType = 2;  // a ServerHello on the wire
constexpr size_t kDtlsHeaderExtra = 8;     // message_seq and the fragment fields
constexpr uint16_t kExtSupportedVersions = 43;
constexpr uint16_t kExtKeyShare = 51;
constexpr uint16_t kExtCookie = 44;

// RFC 8446 section 4.1.3: the random of every HelloRetryRequest.
constexpr unsigned char kHrrRandom[32] = {
    0xCF, 0x21, 0xAD, 0x74, 0xE5, 0x9A, 0x61, 0x11, 0xBE, 0x1D, 0x8C, 0x02, 0x1E, 0x65, 0xB8, 0x91,
    0xC2, 0xA2, 0x11, 0x16, 0x7A, 0xBB, 0x8C, 0x5E, 0x07, 0x9E, 0x09, 0xE2, 0xC8, 0xA8, 0x33, 0x9C};

int cookie_mac(TSRN_LIB_CTX *libctx, const char *propq, const unsigned char *key,
               const unsigned char *data, size_t len, unsigned char mac[TSRN_COOKIE_MAC_LEN])
{
    size_t maclen = 0;
    if (EVP_Q_mac(libctx, "HMAC", propq, "SHA2-256", nullptr, key, TSRN_COOKIE_KEY_LEN, data, len,
                  mac, TSRN_COOKIE_MAC_LEN, &maclen) == nullptr)
        return 0;
    // A MAC of another length counts as a failure, because both callers work with exactly 32
    // bytes.
    return maclen == TSRN_COOKIE_MAC_LEN;
}

}  // namespace

int tsrn_hrr_cookie_seal(TSRN_LIB_CTX *libctx, const char *propq,
                         const unsigned char key[TSRN_COOKIE_KEY_LEN], const tsrn_hrr_cookie *c,
                         unsigned char *out, size_t cap, size_t *outlen)
{
    // With both limits met the body is at most 17 + 2 + 64 + 1 + 255 = 339 bytes. The format field
    // is written as the caller set it; any value but TSRN_COOKIE_FORMAT_VERSION makes opening
    // answer TSRN_COOKIE_IGNORED.
    if (c->hash_len > TSRN_COOKIE_MAX_HASH || c->app_len > TSRN_COOKIE_MAX_APP)
        return 0;
    WPACKET pkt;
    size_t body = 0;
    if (!WPACKET_init_static_len(&pkt, out, cap, 0))
        return 0;
    const int ok =
        WPACKET_put_bytes_u16(&pkt, c->format) && WPACKET_put_bytes_u16(&pkt, c->version) &&
        WPACKET_put_bytes_u16(&pkt, c->group) && WPACKET_put_bytes_u16(&pkt, c->cipher) &&
        WPACKET_put_bytes_u8(&pkt, c->key_share) && WPACKET_put_bytes_u64(&pkt, c->time) &&
        WPACKET_put_prefixed_bytes(&pkt, c->hash, c->hash_len, 2) &&
        WPACKET_put_prefixed_bytes(&pkt, c->app, c->app_len, 1) &&
        WPACKET_get_total_written(&pkt, &body) && body <= TSRN_COOKIE_MAX_BODY;
    unsigned char *mac = nullptr;
    // The order matters: body is set only when ok holds, the MAC's room is reserved directly
    // behind the body, and the MAC then covers out[0..body), which the packet wrote in place. On
    // failure *outlen stays untouched, though out may already hold part of a cookie.
    if (!ok || !WPACKET_allocate_bytes(&pkt, TSRN_COOKIE_MAC_LEN, &mac) ||
        !cookie_mac(libctx, propq, key, out, body, mac) || !WPACKET_finish(&pkt)) {
        WPACKET_drop_subs(&pkt);
        return 0;
    }
    *outlen = body + TSRN_COOKIE_MAC_LEN;
    return 1;
}

tsrn_cookie_status tsrn_hrr_cookie_open(TSRN_LIB_CTX *libctx, const char *propq,
                                        const unsigned char key[TSRN_COOKIE_KEY_LEN],
                                        const unsigned char *cookie, size_t len, int dtls,
                                        uint16_t chosen_cipher, uint64_t now, tsrn_hrr_cookie *out)
{
    if (len < TSRN_COOKIE_MAC_LEN)
        return TSRN_COOKIE_DECODE;
    // The MAC is the last 32 bytes and the rest is body. A cookie of exactly 32 bytes has an empty
    // body, and even with a matching MAC it ends as TSRN_COOKIE_DECODE when the format is read.
    const size_t body = len - TSRN_COOKIE_MAC_LEN;
    unsigned char mac[TSRN_COOKIE_MAC_LEN];
    if (!cookie_mac(libctx, propq, key, cookie, body, mac))
        return TSRN_COOKIE_INTERNAL;
    // CRYPTO_memcmp takes the same time wherever the first difference lies, which memcmp does not
    // promise.
    if (CRYPTO_memcmp(mac, cookie + body, TSRN_COOKIE_MAC_LEN) != 0)
        return TSRN_COOKIE_MAC_MISMATCH;

    // Only a cookie with a valid MAC is read; it was made by this server.
    PACKET pkt;
    unsigned int format = 0;
    unsigned int version = 0;
    unsigned int group = 0;
    unsigned int cipher = 0;
    if (!PACKET_buf_init(&pkt, cookie, body) || !PACKET_get_net_2(&pkt, &format))
        return TSRN_COOKIE_DECODE;
    // The format is judged before anything behind it is read, so a cookie with another layout is
    // ignored instead of being reported as malformed.
    if (format != TSRN_COOKIE_FORMAT_VERSION)
        return TSRN_COOKIE_IGNORED;
    if (!PACKET_get_net_2(&pkt, &version))
        return TSRN_COOKIE_DECODE;
    if (version != (dtls ? kDtls13 : kTls13))
        return TSRN_COOKIE_BAD_VERSION;
    if (!PACKET_get_net_2(&pkt, &group) || !PACKET_get_net_2(&pkt, &cipher))
        return TSRN_COOKIE_DECODE;
    if (cipher != chosen_cipher)
        return TSRN_COOKIE_BAD_CIPHER;
    unsigned int key_share = 0;
    uint64_t made = 0;
    PACKET hash;
    PACKET app;
    // Trailing bytes are refused, so the fields must fill the body exactly. Only the hash needs a
    // length check: the one-byte prefix already holds app to 255, which is TSRN_COOKIE_MAX_APP.
    if (!PACKET_get_1(&pkt, &key_share) || !PACKET_get_net_8(&pkt, &made) ||
        !PACKET_get_length_prefixed_2(&pkt, &hash) || !PACKET_get_length_prefixed_1(&pkt, &app) ||
        PACKET_remaining(&pkt) != 0 || PACKET_remaining(&hash) > TSRN_COOKIE_MAX_HASH)
        return TSRN_COOKIE_DECODE;
    // Testing made > now first keeps the unsigned subtraction from wrapping. With made = 1000, a
    // cookie is still accepted at now = 1600 and ignored at 1601.
    if (made > now || now - made > TSRN_COOKIE_LIFETIME)
        return TSRN_COOKIE_IGNORED;

    // out is filled only once every check has passed; for any other status it keeps its old
    // contents. hash and app point into cookie, so that buffer must outlive out.
    out->format = static_cast<uint16_t>(format);
    out->version = static_cast<uint16_t>(version);
    out->group = static_cast<uint16_t>(group);
    out->cipher = static_cast<uint16_t>(cipher);
    out->key_share = static_cast<uint8_t>(key_share);
    out->time = made;
    out->hash = PACKET_data(&hash);
    out->hash_len = PACKET_remaining(&hash);
    out->app = PACKET_data(&app);
    out->app_len = PACKET_remaining(&app);
    return TSRN_COOKIE_VALID;
}

int tsrn_hrr_rebuild(int dtls, uint16_t version, const unsigned char *sid, size_t sid_len,
                     const tsrn_hrr_cookie *c, const unsigned char *cookie, size_t cookie_len,
                     unsigned char *out, size_t cap, size_t *outlen)
{
    WPACKET pkt;
    if (sid_len > 32 || !WPACKET_init_static_len(&pkt, out, cap, 0))
        return 0;
    // Each open is paired with a close, and the last two closes end the extension block and then
    // the message, which fills in their lengths. The bytes must equal the message the client
    // received, or the transcript hashes differ.
    const int ok = WPACKET_put_bytes_u8(&pkt, kHelloRetryRequestType)
                   // DTLS: message_seq and the fragment fields follow the length, which
                   // does not count them; the transcript leaves them out.
                   && WPACKET_open_sub_len_skip(&pkt, 3, dtls ? kDtlsHeaderExtra : 0) &&
                   WPACKET_put_bytes_u16(&pkt, dtls ? kLegacyDtls : kLegacyTls) &&
                   WPACKET_copy_bytes(&pkt, kHrrRandom, sizeof(kHrrRandom)) &&
                   WPACKET_put_prefixed_bytes(&pkt, sid, sid_len, 1) &&
                   WPACKET_put_bytes_u16(&pkt, c->cipher) && WPACKET_put_bytes_u8(&pkt, 0) &&
                   WPACKET_open_sub_len(&pkt, 2) &&
                   WPACKET_put_bytes_u16(&pkt, kExtSupportedVersions) &&
                   WPACKET_open_sub_len(&pkt, 2) && WPACKET_put_bytes_u16(&pkt, version) &&
                   WPACKET_close(&pkt) &&
                   (c->key_share == 0 ||
                    (WPACKET_put_bytes_u16(&pkt, kExtKeyShare) && WPACKET_open_sub_len(&pkt, 2) &&
                     WPACKET_put_bytes_u16(&pkt, c->group) && WPACKET_close(&pkt))) &&
                   WPACKET_put_bytes_u16(&pkt, kExtCookie) && WPACKET_open_sub_len(&pkt, 2) &&
                   WPACKET_put_prefixed_bytes(&pkt, cookie, cookie_len, 2) && WPACKET_close(&pkt) &&
                   WPACKET_close(&pkt) && WPACKET_close(&pkt) &&
                   WPACKET_get_total_written(&pkt, outlen) && WPACKET_finish(&pkt);
    if (!ok) {
        WPACKET_drop_subs(&pkt);
        return 0;
    }
    // The skipped header bytes were reserved but not written. They start at offset 4, behind the
    // type byte and the three length bytes.
    if (dtls)
        memset(out + 4, 0, kDtlsHeaderExtra);
    return 1;
}
