// The server's NewSessionTicket: the TLS 1.3 message fields (nonces,
// age adds, the seven-day lifetime cap), the stateless ticket checked and
// opened with Nettle's HMAC-SHA256 and AES-256-CBC under the context's
// keys, stateful tickets, and the ticket-key callback declining.
#include <gtest/gtest.h>
#include <nettle/aes.h>
#include <nettle/cbc.h>
#include <nettle/hmac.h>

#include <cstring>
#include <vector>

#include "handshake/server/srvr_local.h"
#include "session/ssl_sess_local.h"
#include "srv_test_util.h"
#include "ssl_local.h"
#include "tessarn/err.h"

namespace {

using TicketBytes = std::vector<unsigned char>;

// Each byte is widened before the shift, because a promoted int would overflow for a top byte of
// 0x80 or more. The bytes 00 09 3a 80 give 604800.
uint32_t be32(const unsigned char *p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The fields of a TLS 1.3 NewSessionTicket body.
struct Tls13Ticket {
    uint32_t lifetime = 0;
    uint32_t age_add = 0;
    TicketBytes nonce;
    TicketBytes ticket;
};

// Reads the fields in wire order: four bytes of lifetime, four of age add, a one-byte nonce
// length, the nonce, a two-byte ticket length, the ticket. Extensions after that are not read. A
// body under 9 bytes, such as the empty one of a failed write, gives zero fields.
Tls13Ticket parse_tls13(const TicketBytes &m)
{
    Tls13Ticket t;
    if (m.size() < 9)
        return t;
    t.lifetime = be32(m.data());
    t.age_add = be32(m.data() + 4);
    const size_t nlen = m[8];
    t.nonce.assign(m.begin() + 9, m.begin() + 9 + static_cast<long>(nlen));
    // With an 8-byte nonce the ticket length sits at offset 17 and the ticket starts at 19.
    const size_t at = 9 + nlen;
    const size_t tlen = (size_t{m[at]} << 8) | m[at + 1];
    t.ticket.assign(m.begin() + static_cast<long>(at + 2), m.begin() + static_cast<long>(at + 2 + tlen));
    return t;
}

// The returned bytes start at the lifetime field, so callers have no handshake header to skip.
TicketBytes write_ticket(SSL_CONNECTION *s, CON_FUNC_RETURN *r)
{
    return srv_construct_msg(tls_construct_new_session_ticket, s, r);
}

// Checks the MAC and decrypts a stateless ticket with Nettle; the session
// it holds, or none.
SSL_SESSION *open_ticket(const SSL_CTX *ctx, const TicketBytes &t)
{
    // Layout of a ticket: 16 bytes of key name, 16 of IV, the ciphertext, 32 of MAC.
    const size_t kName = 16, kIv = 16, kMac = 32;
    if (t.size() < kName + kIv + kMac || memcmp(t.data(), ctx->tick_key_name, kName) != 0)
        return nullptr;
    hmac_sha256_ctx h;
    hmac_sha256_set_key(&h, 32, ctx->secure_keys);
    // The MAC covers all that precedes it, name and IV included, and is checked before anything is
    // decrypted.
    hmac_sha256_update(&h, t.size() - kMac, t.data());
    unsigned char mac[32];
    hmac_sha256_digest(&h, sizeof(mac), mac);
    if (memcmp(mac, t.data() + t.size() - kMac, kMac) != 0)
        return nullptr;
    const size_t clen = t.size() - kName - kIv - kMac;
    // CBC works on whole blocks, and an empty ciphertext would leave no last byte to read the
    // padding from.
    if (clen == 0 || clen % 16 != 0)
        return nullptr;
    aes256_ctx aes;
    // The first 32 bytes of secure_keys are the MAC key, and the next 32 the AES key.
    aes256_set_decrypt_key(&aes, ctx->secure_keys + 32);
    unsigned char iv[16];
    // Nettle updates the IV in place while decrypting, so it works on a copy.
    memcpy(iv, t.data() + kName, kIv);
    TicketBytes plain(clen);
    cbc_decrypt(&aes, reinterpret_cast<nettle_cipher_func *>(aes256_decrypt), 16, iv, clen,
                plain.data(), t.data() + kName + kIv);
    // The last byte tells how many padding bytes to drop, from 1 to 16. A 100-byte session is
    // padded with 12 bytes to 112, and 100 are decoded.
    const size_t pad = plain.back();
    if (pad == 0 || pad > 16)
        return nullptr;
    const unsigned char *p = plain.data();
    // The caller owns the decoded session and must free it.
    return d2i_SSL_SESSION(nullptr, &p, static_cast<long>(clen - pad));
}

int decline_keys(SSL *, unsigned char *, unsigned char *, EVP_CIPHER_CTX *, EVP_MAC_CTX *, int)
{
    return 0;
}

class ServerTickets : public ::testing::Test {
protected:
    // Sets by hand the state that a handshake would leave behind, so that tickets can be written
    // without a peer.
    void SetUp() override
    {
        ctx = SSL_CTX_new(TLS_server_method());
        ASSERT_NE(ctx, nullptr);
        ssl = srv_new_connection(ctx, &s);
        ASSERT_NE(ssl, nullptr);
        s->new_cipher = ssl3_cipher_by_standard_name("TLS_AES_128_GCM_SHA256");
        s->session->cipher = s->new_cipher;
        s->session->cipher_id = s->new_cipher->id;
        s->session->ssl_version = TLS1_3_VERSION;
        // One day more than the seven-day cap, so that the cap shows in the announced lifetime.
        s->session->timeout = 8 * 86400 * TSRN_TIME_SECOND;
        // 32 bytes is the SHA-256 output length of the suite chosen above. The secret stays fixed,
        // so keys that differ between tickets owe it to the nonce.
        memset(s->s3.hs.resumption_master_secret, 0x3c, 32);
    }
    void TearDown() override
    {
        SSL_free(ssl);
        SSL_CTX_free(ctx);
        ERR_clear_error();
    }
    void as_tls13()
    {
        s->ssl.method = tls13_method();
        s->version = TLS1_3_VERSION;
    }
    // TearDown runs even when an assertion in SetUp fails, so the pointers need a defined value
    // from the start.
    SSL_CTX *ctx = nullptr;
    SSL *ssl = nullptr;
    SSL_CONNECTION *s = nullptr;
};

TEST_F(ServerTickets, Tls13TicketsHaveTheirOwnNonceAgeAndSession)
{
    as_tls13();
    CON_FUNC_RETURN r = CON_FUNC_ERROR;
    const Tls13Ticket first = parse_tls13(write_ticket(s, &r));
    ASSERT_EQ(r, CON_FUNC_SUCCESS);
    const SSL_SESSION *first_session = s->session;
    // The key is copied because the second ticket replaces s->session. The old session pointer is
    // afterwards only compared, not followed.
    TicketBytes first_key(s->session->master_key, s->session->master_key + s->session->master_key_length);
    const Tls13Ticket second = parse_tls13(write_ticket(s, &r));
    ASSERT_EQ(r, CON_FUNC_SUCCESS);
    // The nonce is the count of tickets sent before this one, as eight big-endian bytes.
    EXPECT_EQ(first.nonce, srv_hex("0000000000000000"));
    EXPECT_EQ(second.nonce, srv_hex("0000000000000001"));
    EXPECT_NE(first.age_add, second.age_add);
    EXPECT_EQ(s->sent_tickets, 2u);
    EXPECT_NE(s->session, first_session);
    // Eight days of session timeout are announced as seven.
    EXPECT_EQ(first.lifetime, 604800u);

    SSL_SESSION *opened = open_ticket(ctx, second.ticket);
    ASSERT_NE(opened, nullptr);
    // s->session now belongs to the second ticket, which is why that ticket is the one opened.
    EXPECT_EQ(TicketBytes(opened->master_key, opened->master_key + opened->master_key_length),
              TicketBytes(s->session->master_key, s->session->master_key + s->session->master_key_length));
    EXPECT_NE(TicketBytes(s->session->master_key, s->session->master_key + 32), first_key);
    EXPECT_EQ(opened->tick_age_add, second.age_add);
    SSL_SESSION_free(opened);
}

TEST_F(ServerTickets, StatefulTicketIsTheSessionId)
{
    as_tls13();
    s->options |= SSL_OP_NO_TICKET;
    CON_FUNC_RETURN r = CON_FUNC_ERROR;
    const Tls13Ticket t = parse_tls13(write_ticket(s, &r));
    ASSERT_EQ(r, CON_FUNC_SUCCESS);
    // A stateless ticket takes at least 80 bytes (16 + 16 + 16 + 32), so a length of 32 already
    // tells the two kinds apart.
    ASSERT_EQ(t.ticket.size(), 32u);
    EXPECT_EQ(t.ticket, TicketBytes(s->session->session_id, s->session->session_id + 32));
    // Early data with anti-replay on makes tickets stateful too.
    s->options &= ~SSL_OP_NO_TICKET;
    s->max_early_data = 1024;
    EXPECT_EQ(parse_tls13(write_ticket(s, &r)).ticket.size(), 32u);
}

TEST_F(ServerTickets, DeclinedKeysAndTls12Forms)
{
    CON_FUNC_RETURN r = CON_FUNC_ERROR;
    // TLS 1.2, resumed: lifetime hint 0, then a ticket that opens.
    s->version = TLS1_2_VERSION;
    s->hit = 1;
    const TicketBytes m12 = write_ticket(s, &r);
    ASSERT_EQ(r, CON_FUNC_SUCCESS);
    ASSERT_GT(m12.size(), 6u);
    EXPECT_EQ(be32(m12.data()), 0u);
    // Skips the four-byte lifetime hint and the two-byte ticket length.
    SSL_SESSION *opened = open_ticket(ctx, TicketBytes(m12.begin() + 6, m12.end()));
    EXPECT_NE(opened, nullptr);
    SSL_SESSION_free(opened);

    ASSERT_EQ(SSL_CTX_set_tlsext_ticket_key_evp_cb(ctx, decline_keys), 1);
    // TLS 1.2 still sends the message when the keys are declined: a zero hint and a zero-length
    // ticket.
    EXPECT_EQ(write_ticket(s, &r), srv_hex("00000000" "0000"));
    EXPECT_EQ(r, CON_FUNC_SUCCESS);

    s->hit = 0;
    as_tls13();
    // TLS 1.3 sends nothing at all when the keys are declined, yet the attempt counts as a sent
    // ticket.
    const size_t sent = s->sent_tickets;
    EXPECT_TRUE(write_ticket(s, &r).empty());
    EXPECT_EQ(r, CON_FUNC_DONT_SEND);
    EXPECT_EQ(s->sent_tickets, sent + 1);
}

TEST_F(ServerTickets, SessionTooLargeForATicketIsAnInternalError)
{
    as_tls13();
    // A host name that makes the encoded session exceed 0xFF00 bytes.
    TSRN_free(s->session->hostname);
    // The name alone fills 0xFF00 bytes, so its own encoding header already pushes the session
    // over the limit. The library's allocator is used because the session frees the name later.
    s->session->hostname = static_cast<char *>(TSRN_malloc(0xFF01));
    memset(s->session->hostname, 'a', 0xFF00);
    s->session->hostname[0xFF00] = '\0';
    // Starts as success so that the error can only come from the call.
    CON_FUNC_RETURN r = CON_FUNC_SUCCESS;
    EXPECT_TRUE(write_ticket(s, &r).empty());
    EXPECT_EQ(r, CON_FUNC_ERROR);
    EXPECT_EQ(s->statem.fatal_alert, SSL_AD_INTERNAL_ERROR);
}

}  // namespace
