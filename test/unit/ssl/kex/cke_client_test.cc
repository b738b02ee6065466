// The client's ClientKeyExchange on connections set up by hand: the PSK
// preamble and its callback's answers, the RSA premaster (decrypted by
// GnuTLS), the DHE and ECDHE values, SRP's A, the GOST fetch failures, and
// the secrets dropped on failure.
#include <gnutls/abstract.h>
#include <gnutls/gnutls.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "alloc_hooks.h"
#include "crypto/srp.h"
#include "handshake/kex_cke.h"
#include "kex_fixture.h"
#include "ssl_local.h"
#include "tessarn/bio.h"
#include "tessarn/err.h"
#include "tessarn/pem.h"
#include "tessarn/sslerr.h"
#include "tessarn/x509_cert.h"

namespace {

std::string cke_file(const char *name)
{
    // A file that can't be opened gives an empty string, not an error; the caller notices when
    // parsing the PEM text fails.
    std::ifstream f(std::string(KEX_TEST_CERTS_DIR "/") + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A hand-made client connection together with the packet its message is written to. The base
// supplies the connection and the alert and reason readers; each test constructs the message,
// reads it with body(), and checks with secrets_gone() that nothing secret stays behind.
struct CkeConn : kextest::HandConn {
    WPACKET pkt{};
    BUF_MEM *buf = BUF_MEM_new();

    explicit CkeConn(uint16_t suite)
    {
        open(suite);
        // EXPECT and not ASSERT, since a constructor can't use the early return that ASSERT makes.
        EXPECT_TRUE(WPACKET_init(&pkt, buf));
    }
    // A copy would share buf and free it a second time.
    CkeConn(const CkeConn &) = delete;
    CkeConn &operator=(const CkeConn &) = delete;
    ~CkeConn()
    {
        // The packet writes into buf, so it is finished before the buffer is freed.
        WPACKET_finish(&pkt);
        BUF_MEM_free(buf);
    }
    std::vector<unsigned char> body()
    {
        size_t n = 0;
        // The buffer can be larger than the message, so the packet's own count decides how many
        // bytes are copied.
        EXPECT_TRUE(WPACKET_get_total_written(&pkt, &n));
        return std::vector<unsigned char>(buf->data, buf->data + n);
    }
    bool secrets_gone() const { return s->s3.premaster == nullptr && s->s3.hs.psk == nullptr; }
};

// PSK callback behaviours, chosen per case.
enum CkePskMode { kPskOk, kPskZero, kPskTooLong, kPskLongIdentity, kPskMaxIdentity, kPskOddLength };
// The callback gets no argument for test data, so its behaviour and what it saw pass through these
// globals. A test must set the mode before it constructs the message.
CkePskMode g_cke_mode = kPskOk;
std::string g_cke_hint_seen;
bool g_cke_hint_null = false;

unsigned int cke_psk_cb(SSL *, const char *hint, char *identity, unsigned int max_identity,
                        unsigned char *psk, unsigned int max_psk)
{
    // Recorded apart from the text, because an absent hint and an empty one both leave an empty
    // string below.
    g_cke_hint_null = hint == nullptr;
    g_cke_hint_seen = hint != nullptr ? hint : "";
    EXPECT_EQ(max_identity, 256U);
    EXPECT_EQ(max_psk, 512U);
    switch (g_cke_mode) {
    case kPskZero:
        return 0;
    case kPskTooLong:
        // One more than max_psk. Nothing is written to psk, so the returned length alone must
        // cause the refusal.
        return 513;
    case kPskLongIdentity:
        memset(identity, 'i', 257);  // past the limit it was given
        break;
    case kPskMaxIdentity:
        // This fills the allowed 256 bytes and writes no terminator. The session's copy is still
        // expected to have length 256, so the caller's buffer must hold a zero after them.
        memset(identity, 'm', 256);
        break;
    case kPskOk:
        memcpy(identity, "client", 6);
        break;
    case kPskOddLength:  // a length no other block of the exchange has
        memcpy(identity, "client", 6);
        memset(psk, 0x5A, 37);
        return 37;
    }
    // Reached by the cases that break out of the switch; they differ only in the identity and
    // share this 16-byte PSK.
    memset(psk, 0x5A, 16);
    return 16;
}

TEST(CkeClient, PskPreambleCases)
{
    struct {
        const char *name;
        CkePskMode mode;
        const char *hint;  // the session's hint
        bool with_cb;
        int alert;  // 0: written
        int reason;
        size_t identity_len;
    } const cases[] = {
        {"identity written", kPskOk, "srv", true, 0, 0, 6},
        {"empty hint passed as absent", kPskOk, "", true, 0, 0, 6},
        {"256-byte identity", kPskMaxIdentity, nullptr, true, 0, 0, 256},
        {"257-byte identity", kPskLongIdentity, nullptr, true, SSL_AD_INTERNAL_ERROR,
         ERR_R_INTERNAL_ERROR, 0},
        {"callback returns 0", kPskZero, nullptr, true, SSL_AD_HANDSHAKE_FAILURE,
         SSL_R_PSK_IDENTITY_NOT_FOUND, 0},
        {"callback returns 513", kPskTooLong, nullptr, true, SSL_AD_HANDSHAKE_FAILURE,
         ERR_R_INTERNAL_ERROR, 0},
        {"no callback", kPskOk, nullptr, false, SSL_AD_INTERNAL_ERROR, SSL_R_PSK_NO_CLIENT_CB, 0},
    };
    // Each row gets a new connection, so an alert or a secret from one row can't satisfy the
    // checks of the next.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CkeConn conn(0x008C);  // PSK-AES128-CBC-SHA
        // The session gets a heap copy, because it frees its hint itself while the table holds
        // literals.
        if (c.hint != nullptr)
            conn.s->session->psk_identity_hint = TSRN_strdup(c.hint);
        conn.s->psk_client_callback = c.with_cb ? cke_psk_cb : nullptr;
        g_cke_mode = c.mode;
        const int ok = tls_construct_client_key_exchange(conn.s, &conn.pkt);
        EXPECT_EQ(ok, c.alert == 0 ? 1 : 0);
        // Alert 0 marks the rows that must succeed. The others end here, after the check that the
        // failure left neither PSK nor premaster.
        if (c.alert != 0) {
            EXPECT_EQ(conn.alert(), c.alert);
            EXPECT_EQ(conn.reason(), c.reason);
            EXPECT_TRUE(conn.secrets_gone());
            continue;
        }
        // Rows without a hint skip this. For "" the callback must have been given a null pointer,
        // for "srv" the text itself.
        if (c.hint != nullptr) {
            EXPECT_EQ(g_cke_hint_null, c.hint[0] == '\0');
            EXPECT_EQ(g_cke_hint_seen, c.hint);
        }
        const std::vector<unsigned char> body = conn.body();
        // The message is a two-byte length and the identity: "client" gives 00 06 and six bytes, 8
        // in all; the 256-byte identity gives 01 00 and 258 in all.
        ASSERT_EQ(body.size(), 2 + c.identity_len);
        EXPECT_EQ((size_t)(body[0] << 8 | body[1]), c.identity_len);
        EXPECT_EQ(strlen(conn.s->session->psk_identity), c.identity_len);
        // Checked before the post-work, which consumes the PSK and drops it.
        ASSERT_EQ(conn.s->s3.hs.psklen, 16U);
        // Plain PSK has no premaster of its own: the post-work still makes
        // the master secret.
        ASSERT_EQ(tls_client_key_exchange_post_work(conn.s), 1);
        EXPECT_EQ(conn.s->session->master_key_length, 48U);
        EXPECT_TRUE(conn.secrets_gone());
    }
}

TEST(CkeClient, RsaPremasterCarriesClientVersion)
{
    CkeConn conn(0x002F);  // AES128-SHA
    const std::string pem = cke_file("rsa-leaf.pem");
    BIO *bio = BIO_new_mem_buf(pem.data(), (int)pem.size());
    // The client encrypts to the public key of the session's peer certificate, so the test puts
    // the server's leaf certificate there itself.
    conn.s->session->peer = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    ASSERT_NE(conn.s->session->peer, nullptr);
    // The two versions must differ for the test to mean anything: the premaster has to start with
    // the offered 03 03, where the negotiated version would give 03 01.
    conn.s->version = TLS1_VERSION;  // negotiated lower than offered
    conn.s->client_version = TLS1_2_VERSION;
    ASSERT_EQ(tls_construct_client_key_exchange(conn.s, &conn.pkt), 1);
    const std::vector<unsigned char> body = conn.body();
    // A 2048-bit RSA key gives a 256-byte ciphertext, after a two-byte length of 01 00.
    ASSERT_EQ(body.size(), 2U + 256U);
    EXPECT_EQ(body[0] << 8 | body[1], 256);
    ASSERT_EQ(conn.s->s3.premaster_len, 48U);
    EXPECT_EQ(conn.s->s3.premaster[0], 0x03);
    EXPECT_EQ(conn.s->s3.premaster[1], 0x03);

    // GnuTLS unwraps the same premaster with the server's key.
    const std::string key = cke_file("rsa-leaf.key");
    gnutls_privkey_t pk;
    ASSERT_EQ(gnutls_privkey_init(&pk), 0);
    gnutls_datum_t kd = {(unsigned char *)key.data(), (unsigned int)key.size()};
    ASSERT_EQ(gnutls_privkey_import_x509_raw(pk, &kd, GNUTLS_X509_FMT_PEM, nullptr, 0), 0);
    // The ciphertext starts after the two length bytes and points into body without a copy. The
    // plaintext is allocated by GnuTLS and so is released with gnutls_free.
    gnutls_datum_t ct = {(unsigned char *)body.data() + 2, 256}, pt = {nullptr, 0};
    ASSERT_EQ(gnutls_privkey_decrypt_data(pk, 0, &ct, &pt), 0);
    // All 48 bytes are compared, the two version bytes and the 46 that follow.
    EXPECT_EQ(std::vector<unsigned char>(pt.data, pt.data + pt.size),
              std::vector<unsigned char>(conn.s->s3.premaster, conn.s->s3.premaster + 48));
    gnutls_free(pt.data);
    gnutls_privkey_deinit(pk);
}

TEST(CkeClient, EphemeralValues)
{
    struct {
        const char *name;
        uint16_t suite;
        uint16_t group;
        // An uncompressed P-256 point is 1 + 32 + 32 = 65 bytes and takes a one-byte length; an
        // ffdhe2048 value is 256 bytes and takes a two-byte length.
        size_t value_len;  // the encoded public value
        size_t len_bytes;
        bool psk;
    } const cases[] = {
        {"DHE ffdhe2048", 0x0033, 0x0100, 256, 2, false},
        {"ECDHE P-256", 0xC013, 23, 65, 1, false},
        {"ECDHE-PSK: identity before the point", 0xC035, 23, 65, 1, true},
        {"DHE-PSK", 0x0090, 0x0100, 256, 2, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CkeConn conn(c.suite);
        // This key takes the place of the server's ephemeral value; the client makes its own key
        // in the same group.
        conn.s->exts.peer_tmp = ssl_generate_pkey_group(conn.s, c.group);
        ASSERT_NE(conn.s->exts.peer_tmp, nullptr);
        // Set for the plain DHE and ECDHE rows too: the exact body size below shows that no
        // identity is written for them.
        conn.s->psk_client_callback = cke_psk_cb;
        g_cke_mode = kPskOk;
        ASSERT_EQ(tls_construct_client_key_exchange(conn.s, &conn.pkt), 1);
        const std::vector<unsigned char> body = conn.body();
        // A PSK suite puts a two-byte length and "client" first, 8 bytes. ECDHE-PSK then has 8 + 1
        // + 65 = 74 bytes, DHE-PSK 8 + 2 + 256 = 266.
        const size_t pre = c.psk ? 2 + 6 : 0;
        ASSERT_EQ(body.size(), pre + c.len_bytes + c.value_len);
        if (c.psk) {
            EXPECT_EQ(std::string(body.begin() + 2, body.begin() + 8), "client");
        }
        const size_t len = c.len_bytes == 1 ? body[pre] : (size_t)(body[pre] << 8 | body[pre + 1]);
        EXPECT_EQ(len, c.value_len);
        // The premaster exists only between these two calls: constructing the message makes it,
        // and the post-work turns it into the master secret and drops it.
        EXPECT_NE(conn.s->s3.premaster, nullptr);
        ASSERT_EQ(tls_client_key_exchange_post_work(conn.s), 1);
        EXPECT_TRUE(conn.secrets_gone());
    }
}

TEST(CkeClient, SrpValueAndRefusals)
{
    {
        CkeConn conn(0xC01D);
        BN_ULONG g = 0;
        conn.s->srp_ctx.N = srp_known_group("1024", &g);
        conn.s->srp_ctx.g = BN_create();
        BN_assign_word(conn.s->srp_ctx.g, g);
        conn.s->srp_ctx.login = TSRN_strdup("alice");
        // A must exist before the message is constructed; the first refusal below is the same
        // suite without this step.
        ASSERT_EQ(srp_client_make_A(conn.s), 1);
        ASSERT_EQ(tls_construct_client_key_exchange(conn.s, &conn.pkt), 1);
        const std::vector<unsigned char> body = conn.body();
        // The length is computed because A is random and is written without leading zero bytes:
        // 1024 bits give 128 bytes, 1016 bits give 127.
        const int alen = (BN_bit_length(conn.s->srp_ctx.A) + 7) / 8;
        ASSERT_EQ(body.size(), 2U + (size_t)alen);
        EXPECT_EQ(body[0] << 8 | body[1], alen);
        EXPECT_STREQ(conn.s->session->srp_username, "alice");
    }
    // Nothing but the suite is set on these connections, so each one lacks the input its key
    // exchange needs.
    struct {
        const char *name;
        uint16_t suite;
        int alert;
    } const refusals[] = {
        {"SRP without A", 0xC01D, SSL_AD_INTERNAL_ERROR},
        {"RSA without a server key", 0x002F, SSL_AD_INTERNAL_ERROR},
        {"ECDHE without a server key", 0xC013, SSL_AD_INTERNAL_ERROR},
        {"GOST: no GOST digest", 0x0081, SSL_AD_INTERNAL_ERROR},
        {"GOST 2018: no GOST digest", 0xC100, SSL_AD_INTERNAL_ERROR},
    };
    for (const auto &c : refusals) {
        SCOPED_TRACE(c.name);
        CkeConn conn(c.suite);
        if (conn.s->new_cipher == nullptr)
            continue;  // reported by the fixture
        EXPECT_EQ(tls_construct_client_key_exchange(conn.s, &conn.pkt), 0);
        EXPECT_EQ(conn.alert(), c.alert);
        EXPECT_TRUE(conn.secrets_gone());
    }
}

// The PSK and the premaster are wiped when freed, on success (the master
// secret consumes them) and on failure (dropped by the constructor). A
// 37-byte PSK makes its blocks stand out: the copy (37 bytes) and the PSK
// premaster (2 + other secret + 2 + 37 bytes).
TEST(CkeClient, SecretsAreWipedOnEveryPath)
{
    // Without the hooks no freed block would be recorded, and the checks for zeroed blocks would
    // have nothing to look at.
    ASSERT_TRUE(tsrn_test::alloc_hooks_installed());
    const std::string pem = cke_file("rsa-leaf.pem");
    struct {
        const char *name;
        uint16_t suite;
        bool fail;  // no server certificate: the RSA part fails after the PSK
        // Two length fields of two bytes make the 4. The other secret is 48 bytes for RSA, 32 for
        // the P-256 shared value and, for plain PSK, as long as the PSK: 89, 73 and 78 bytes in
        // all.
        size_t psk_premaster;  // 0: none made
    } const cases[] = {
        {"RSA-PSK", 0x0094, false, 4 + 48 + 37},
        {"RSA-PSK failing after the PSK", 0x0094, true, 0},
        {"ECDHE-PSK", 0xC035, false, 4 + 32 + 37},
        {"plain PSK", 0x008C, false, 4 + 37 + 37},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CkeConn conn(c.suite);
        conn.s->psk_client_callback = cke_psk_cb;
        g_cke_mode = kPskOddLength;
        // Leaving out the certificate is the only difference in the failing row. The PSK has been
        // copied by then, so the failure path has something to wipe.
        if (!c.fail) {
            BIO *bio = BIO_new_mem_buf(pem.data(), (int)pem.size());
            conn.s->session->peer = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
            BIO_free(bio);
        }
        conn.s->exts.peer_tmp = ssl_generate_pkey_group(conn.s, 23);
        // Tracking covers only the construction and the post-work, which keeps blocks from the
        // set-up out of the counts.
        tsrn_test::alloc_track(true);
        const int ok = tls_construct_client_key_exchange(conn.s, &conn.pkt);
        EXPECT_EQ(ok, c.fail ? 0 : 1);
        if (ok) {
            EXPECT_EQ(tls_client_key_exchange_post_work(conn.s), 1);
        }
        tsrn_test::alloc_track(false);
        EXPECT_TRUE(conn.secrets_gone());
        size_t copies = 0, premasters = 0;
        for (const tsrn_test::ReleasedBlock &blk : tsrn_test::alloc_released_take()) {
            // The size test also guards against 0, which in the failing row means that no
            // premaster was made.
            if (blk.size == 37 || (c.psk_premaster != 0 && blk.size == c.psk_premaster)) {
                (blk.size == 37 ? copies : premasters)++;
                EXPECT_TRUE(blk.zero) << "a freed block of " << blk.size << " bytes kept data";
            }
        }
        // One PSK copy is expected in every row, the failing one included. A count of zero would
        // mean that it was never freed, or freed outside the tracked span.
        EXPECT_EQ(copies, 1U);
        if (c.psk_premaster != 0) {
            EXPECT_GE(premasters, 1U);  // the PRF's own blocks may share the size
        }
    }
}

}  // namespace
