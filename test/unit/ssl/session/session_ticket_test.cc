// Tickets presented by a client, sealed by Nettle with the context's keys:
// the statuses of the reader with the context's own keys, with the two
// kinds of ticket-key callback and under the decrypt callback's answers;
// the ClientHello entry; and the ticket MAC object's two forms.
#include <gtest/gtest.h>

#include <string>

#include "alloc_hooks.h"
#include "err_queue.h"
#include "session_fixtures.h"
#include "tessarn/params.h"

namespace {

using sess_test::Bytes;
using sess_test::Endpoint;
using sess_test::seal_ticket;

// Builds the plaintext that good_ticket seals: an encoded TLS 1.3 session with a 32-byte secret
// and a host name. OwnKeysStatuses checks the host name and the key length of the decrypted
// session, so a change to either must be made in both places.
Bytes session_plaintext()
{
    SSL_SESSION *s = sess_test::session_with(TLS1_3_VERSION, {}, 2000000000);
    s->cipher = ssl3_cipher_by_id(0x03001301);
    const Bytes secret(32, 0x6E);
    SSL_SESSION_set1_master_key(s, secret.data(), secret.size());
    s->hostname = TSRN_strndup("resume.test", 11);
    const Bytes der = sess_test::encode(s);
    SSL_SESSION_free(s);
    return der;
}

// A server connection whose context holds the same keys that good_ticket seals with, so a ticket
// decrypts unless the test damages it or changes the setup. Each row builds its own, because the
// new-ticket flag and the callbacks would otherwise carry over.
struct TicketCase {
    Endpoint e;
    Bytes keys = sess_test::ticket_keys();
    explicit TicketCase(int version = TLS1_2_VERSION) : e(TLS_server_method(), version)
    {
        SSL_CTX_set_tlsext_ticket_keys(e.ctx, keys.data(), (long)keys.size());
        e.sc->server = 1;
    }
    // sid stands for the ClientHello's session id, which the reader puts into the session it
    // returns; by default it is empty.
    int decrypt(const Bytes &t, SSL_SESSION **out, const Bytes &sid = {})
    {
        return ssl_ticket_decrypt(e.sc, t.data(), t.size(), sid.data(), sid.size(), out);
    }
};

Bytes good_ticket() { return seal_ticket(sess_test::ticket_keys(), session_plaintext()); }

TEST(SessionTicket, OwnKeysStatuses)
{
    const Bytes good = good_ticket();
    Bytes flipped = good;
    // The ticket ends with its 32-byte tag, so this leaves the key name, IV and ciphertext intact
    // and only the MAC comparison can fail.
    flipped.back() ^= 1;
    Bytes wrong_name = good;
    // The key name is the first 16 bytes of the ticket, so this one fails before any key is
    // applied to it.
    wrong_name[0] ^= 1;
    Bytes trailing = session_plaintext();
    // The extra byte is added before sealing, so the MAC and the padding are right and only the
    // check that the session uses up the whole plaintext can refuse it.
    trailing.push_back(0);
    const Bytes keys = sess_test::ticket_keys();
    // The short rows sit on the size limits. A key name and an IV take 16 + 16 = 32 bytes, so 31
    // is one too few; with the 32-byte tag that makes 64, which leaves nothing for ciphertext. The
    // zero-filled plaintext of 32 bytes is sealed without padding, and its last byte, 0, is no
    // valid padding length.
    struct Row {
        const char *what;
        Bytes ticket;
        int version;
        bool secret_cb;
        int status;
        // A readable ticket clears the flag in TLS 1.2 but keeps it in TLS 1.3, where a ticket
        // read with the context's own keys is renewed. Refused tickets set it too, except when a
        // session-secret callback is present below TLS 1.3: there the good ticket is ignored and
        // no new one is promised.
        int expected;  // the new-ticket flag afterwards
    } rows[] = {
        {"empty", {}, TLS1_2_VERSION, false, SSL_TICKET_EMPTY, 1},
        {"31 bytes", Bytes(good.begin(), good.begin() + 31), TLS1_2_VERSION, false,
         SSL_TICKET_NO_DECRYPT, 1},
        {"no room for a block", Bytes(good.begin(), good.begin() + 64), TLS1_2_VERSION, false,
         SSL_TICKET_NO_DECRYPT, 1},
        {"wrong key name", wrong_name, TLS1_2_VERSION, false, SSL_TICKET_NO_DECRYPT, 1},
        {"last byte flipped", flipped, TLS1_2_VERSION, false, SSL_TICKET_NO_DECRYPT, 1},
        {"bad padding", seal_ticket(keys, Bytes(32, 0), false), TLS1_2_VERSION, false,
         SSL_TICKET_NO_DECRYPT, 1},
        {"not a session", seal_ticket(keys, Bytes(40, 0x30)), TLS1_2_VERSION, false,
         SSL_TICKET_NO_DECRYPT, 1},
        {"bytes after the session", seal_ticket(keys, trailing), TLS1_2_VERSION, false,
         SSL_TICKET_NO_DECRYPT, 1},
        {"TLS 1.2", good, TLS1_2_VERSION, false, SSL_TICKET_SUCCESS, 0},
        {"TLS 1.3", good, TLS1_3_VERSION, false, SSL_TICKET_SUCCESS_RENEW, 1},
        {"session-secret callback", good, TLS1_2_VERSION, true, SSL_TICKET_NO_DECRYPT, 0},
        {"session-secret callback, TLS 1.3", good, TLS1_3_VERSION, true,
         SSL_TICKET_SUCCESS_RENEW, 1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        TicketCase c(r.version);
        // These rows need only a callback that is set. Any non-null pointer does, and the function
        // is not meant to be called through this type.
        if (r.secret_cb)
            c.e.sc->session_secret_cb = reinterpret_cast<void (*)(void)>(&session_plaintext);
        ERR_clear_error();
        // An invalid non-null value shows that the reader itself stores null when it refuses a
        // ticket; starting from null would hide an output left unset.
        SSL_SESSION *s = reinterpret_cast<SSL_SESSION *>(1);
        const Bytes sid(32, 0xE1);
        EXPECT_EQ(c.decrypt(r.ticket, &s, sid), r.status);
        EXPECT_EQ(c.e.sc->ticket_expected, r.expected);
        // An unusable ticket leads to a full handshake and is not an error, so the queue stays
        // empty even for the rows that fail in the MAC, the padding or the parser. It was cleared
        // just before the call to drop what earlier code left there.
        EXPECT_EQ(ERR_peek_error(), 0u);
        // The comparison takes in both SSL_TICKET_SUCCESS and SSL_TICKET_SUCCESS_RENEW and relies
        // on their being the highest statuses.
        if (r.status >= SSL_TICKET_SUCCESS) {
            ASSERT_NE(s, nullptr);
            EXPECT_STREQ(s->hostname, "resume.test");
            EXPECT_EQ(s->master_key_length, 32u);
            EXPECT_EQ(Bytes(s->session_id, s->session_id + s->session_id_length), sid);
        } else {
            EXPECT_EQ(s, nullptr);
        }
        SSL_SESSION_free(s);
    }
}

// The plaintext of a ticket holds a master secret: its buffer is wiped.
TEST(SessionTicket, DecryptedTicketIsWiped)
{
    TicketCase c;
    const Bytes t = good_ticket();
    // The plaintext buffer is recognised by its size alone: the ciphertext, which is the ticket
    // less key name, IV and tag, plus one spare cipher block. That comes to the ticket's size less
    // 48. If the reader sizes its buffer differently, this sum must follow.
    const size_t cap = t.size() - 16 - 16 - 32 + 16;
    SSL_SESSION *s = nullptr;
    // Tracking covers the decryption only. The ticket was sealed before it starts and the session
    // is freed after it stops, so buffers of either cannot be taken for the reader's.
    tsrn_test::alloc_track(true);
    EXPECT_EQ(c.decrypt(t, &s), SSL_TICKET_SUCCESS);
    tsrn_test::alloc_track(false);
    int plain = 0;
    for (const auto &b : tsrn_test::alloc_released_take()) {
        if (b.size == cap) {
            plain++;
            EXPECT_TRUE(b.zero);
        }
    }
    // Exactly one match is required; with none, the loop above would have checked nothing and the
    // test would pass without proof.
    EXPECT_EQ(plain, 1);
    SSL_SESSION_free(s);
}

// The decrypt callback's view and its answers.
struct DecSeen {
    // The defaults for status and key-name length are values that no row expects, so a callback
    // that did not run cannot look like one that did.
    int calls = 0;
    int status = -1;
    size_t keyname_len = 99;
    bool session = false;
    // The answers used below are 0 abort, 1 ignore, 2 ignore and renew, 3 use, 4 use and renew.
    int answer = 3;
};
// Shared by decrypt_cb and the test, which must reset it and set the answer before each
// decryption.
DecSeen g_dec;
int decrypt_cb(SSL *, void *session, const unsigned char *, size_t keyname_len, int status, void *)
{
    g_dec.calls++;
    g_dec.status = status;
    g_dec.keyname_len = keyname_len;
    g_dec.session = session != nullptr;
    return g_dec.answer;
}

TEST(SessionTicket, DecryptCallbackAnswers)
{
    const Bytes good = good_ticket();
    Bytes bad = good;
    bad.back() ^= 1;
    const Bytes short31(good.begin(), good.begin() + 31);
    // seen_status is what the reader found before asking, status what it returns after the answer.
    // With a good ticket the callback sees 5 and answer 2 turns that into SSL_TICKET_NO_DECRYPT.
    // With a bad MAC it sees 4, and answer 3 is fatal because there is no session to use.
    struct Row {
        const char *what;
        const Bytes *ticket;
        int answer;
        int seen_status;
        size_t keyname_len;
        int status;
    } rows[] = {
        {"session, abort", &good, 0, 5, 16, SSL_TICKET_FATAL_ERR_OTHER},
        {"session, ignore", &good, 1, 5, 16, SSL_TICKET_NONE},
        {"session, ignore and renew", &good, 2, 5, 16, SSL_TICKET_NO_DECRYPT},
        {"session, use", &good, 3, 5, 16, SSL_TICKET_SUCCESS},
        {"session, use and renew", &good, 4, 5, 16, SSL_TICKET_SUCCESS_RENEW},
        {"session, unknown answer", &good, 9, 5, 16, SSL_TICKET_FATAL_ERR_OTHER},
        {"bad MAC, use", &bad, 3, 4, 16, SSL_TICKET_FATAL_ERR_OTHER},
        {"bad MAC, ignore and renew", &bad, 2, 4, 16, SSL_TICKET_NO_DECRYPT},
        {"31 bytes, ignore", &short31, 1, 4, 16, SSL_TICKET_NONE},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        TicketCase c;
        SSL_CTX_set_session_ticket_cb(c.e.ctx, nullptr, decrypt_cb, nullptr);
        g_dec = DecSeen{};
        g_dec.answer = r.answer;
        SSL_SESSION *s = nullptr;
        EXPECT_EQ(c.decrypt(*r.ticket, &s), r.status);
        EXPECT_EQ(g_dec.calls, 1);
        EXPECT_EQ(g_dec.status, r.seen_status);
        EXPECT_EQ(g_dec.keyname_len, r.keyname_len);
        // The callback is shown a session whenever the ticket decrypted, but the caller receives
        // one only if the answer is to use it. In the "session, ignore" row the first is true and
        // the second false.
        EXPECT_EQ(g_dec.session, r.seen_status == SSL_TICKET_SUCCESS);
        EXPECT_EQ(s != nullptr, r.status >= SSL_TICKET_SUCCESS);
        SSL_SESSION_free(s);
    }
    // An empty ticket reaches the callback with a key-name length of 0.
    TicketCase c;
    SSL_CTX_set_session_ticket_cb(c.e.ctx, nullptr, decrypt_cb, nullptr);
    g_dec = DecSeen{};
    g_dec.answer = 2;
    SSL_SESSION *s = nullptr;
    // The answer "ignore and renew" does not turn an empty ticket into SSL_TICKET_NO_DECRYPT, as
    // it does for one that fails to decrypt.
    EXPECT_EQ(c.decrypt({}, &s), SSL_TICKET_EMPTY);
    EXPECT_EQ(g_dec.keyname_len, 0u);
}

// Ticket-key callbacks of both kinds, keyed with the context's test keys.
struct KeySeen {
    int calls = 0;
    int answer = 1;
    bool provider_ctx = false;
    bool hmac_ctx = false;
};
KeySeen g_key;

// The test keys are laid out as a 16-byte name, a 32-byte HMAC key from offset 16 and the AES-256
// key from offset 48. The cipher is released right after the init call, so the context must hold
// its own reference to it.
int init_cipher(EVP_CIPHER_CTX *cctx, const unsigned char *iv)
{
    EVP_CIPHER *aes = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
    const Bytes keys = sess_test::ticket_keys();
    const int ok = EVP_DecryptInit_ex(cctx, aes, nullptr, keys.data() + 48, iv);
    EVP_CIPHER_free(aes);
    return ok;
}

// New-style callback, given a provider MAC context. An answer of 0 or less returns before anything
// is keyed, so those rows also show that the reader stops without using the two contexts.
int evp_key_cb(SSL *, unsigned char *, unsigned char *iv, EVP_CIPHER_CTX *cctx,
               EVP_MAC_CTX *mctx, int enc)
{
    g_key.calls++;
    g_key.provider_ctx = mctx != nullptr;
    EXPECT_EQ(enc, 0);
    if (g_key.answer <= 0)
        return g_key.answer;
    const Bytes keys = sess_test::ticket_keys();
    TSRN_PARAM params[2] = {
        TSRN_PARAM_construct_utf8_string("digest", const_cast<char *>("SHA256"), 0),
        TSRN_PARAM_construct_end()};
    if (!EVP_MAC_init(mctx, keys.data() + 16, 32, params) || !init_cipher(cctx, iv))
        return -1;
    return g_key.answer;
}

// Old-style callback, given an HMAC_CTX. It keys both contexts whatever the answer is, which suits
// its rows, as they use only 1 and 2.
int hmac_key_cb(SSL *, unsigned char *, unsigned char *iv, EVP_CIPHER_CTX *cctx, HMAC_CTX *hctx,
                int enc)
{
    g_key.calls++;
    g_key.hmac_ctx = hctx != nullptr;
    EXPECT_EQ(enc, 0);
    const Bytes keys = sess_test::ticket_keys();
    EVP_MD *md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    static EVP_MD *held = nullptr;  // the HMAC context keeps a borrowed digest
    // The digest must outlive this call, because the reader goes on using hctx after it returns.
    // It is therefore released only on the next call, when the earlier ticket is finished; on the
    // first call this frees null.
    EVP_MD_free(held);
    held = md;
    if (!HMAC_Init_ex(hctx, keys.data() + 16, 32, md, nullptr) || !init_cipher(cctx, iv))
        return -1;
    return g_key.answer;
}

TEST(SessionTicket, TicketKeyCallbacks)
{
    const Bytes good = good_ticket();
    // The callback, not the protocol version, decides about renewal here: answer 1 gives plain
    // success even in TLS 1.3, where the context's own keys would give SSL_TICKET_SUCCESS_RENEW.
    struct Row {
        const char *what;
        bool old_style;
        int answer;
        int version;
        int status;
    } rows[] = {
        {"new style, decrypt", false, 1, TLS1_3_VERSION, SSL_TICKET_SUCCESS},
        {"new style, renew", false, 2, TLS1_2_VERSION, SSL_TICKET_SUCCESS_RENEW},
        {"new style, unknown key", false, 0, TLS1_2_VERSION, SSL_TICKET_NO_DECRYPT},
        {"new style, failure", false, -1, TLS1_2_VERSION, SSL_TICKET_FATAL_ERR_OTHER},
        {"old style, decrypt", true, 1, TLS1_2_VERSION, SSL_TICKET_SUCCESS},
        {"old style, renew", true, 2, TLS1_2_VERSION, SSL_TICKET_SUCCESS_RENEW},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        TicketCase c(r.version);
        // Control 72 installs the old-style callback. The call takes a generic function pointer,
        // hence the cast back and forth.
        if (r.old_style)
            SSL_CTX_callback_ctrl(c.e.ctx, 72, reinterpret_cast<void (*)(void)>(hmac_key_cb));
        else
            SSL_CTX_set_tlsext_ticket_key_evp_cb(c.e.ctx, evp_key_cb);
        g_key = KeySeen{};
        g_key.answer = r.answer;
        SSL_SESSION *s = nullptr;
        EXPECT_EQ(c.decrypt(good, &s), r.status);
        EXPECT_EQ(g_key.calls, 1);
        EXPECT_EQ(g_key.provider_ctx, !r.old_style);
        EXPECT_EQ(g_key.hmac_ctx, r.old_style);
        EXPECT_EQ(s != nullptr, r.status >= SSL_TICKET_SUCCESS);
        SSL_SESSION_free(s);
        // A ticket too short for a key name and IV never reaches the callback.
        g_key.calls = 0;
        EXPECT_EQ(c.decrypt(Bytes(good.begin(), good.begin() + 31), &s), SSL_TICKET_NO_DECRYPT);
        EXPECT_EQ(g_key.calls, 0);
    }
}

TEST(SessionTicket, ClientHelloEntry)
{
    const Bytes good = good_ticket();
    struct Row {
        const char *what;
        int version;
        bool no_ticket;
        bool has_ext;
        int status;
    } rows[] = {
        {"ticket", TLS1_2_VERSION, false, true, SSL_TICKET_SUCCESS},
        {"no-ticket option", TLS1_2_VERSION, true, true, SSL_TICKET_NONE},
        {"no extension", TLS1_2_VERSION, false, false, SSL_TICKET_NONE},
        {"below TLS 1.0", 0x0300, false, true, SSL_TICKET_NONE},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        TicketCase c(r.version);
        if (r.no_ticket)
            SSL_set_options(c.e.ssl, SSL_OP_NO_TICKET);
        EXPECT_EQ(tls1_tickets_allowed(c.e.sc), r.no_ticket ? 0 : 1);
        // Set beforehand so that the check below proves the entry clears the flag in each row,
        // also when it returns SSL_TICKET_NONE without reading the ticket.
        c.e.sc->ticket_expected = 1;
        const ssl_hello_ticket_view hello = {nullptr, 0, r.has_ext, good.data(), good.size()};
        SSL_SESSION *s = reinterpret_cast<SSL_SESSION *>(1);
        EXPECT_EQ(ssl_ticket_from_client_hello(c.e.sc, &hello, &s), r.status);
        EXPECT_EQ(c.e.sc->ticket_expected, 0);
        EXPECT_EQ(s != nullptr, r.status == SSL_TICKET_SUCCESS);
        SSL_SESSION_free(s);
    }
}

// Both forms of the MAC give the HMAC-SHA256 tag of RFC 4231, test case 2.
TEST(SessionTicket, MacObjectFormsAgree)
{
    const std::string key = "Jefe", data = "what do ya want for nothing?";
    const Bytes want = {0x5b, 0xdc, 0xc1, 0x46, 0xbf, 0x60, 0x75, 0x4e, 0x6a, 0x04, 0x24,
                        0x26, 0x08, 0x95, 0x75, 0xc7, 0x5a, 0x00, 0x3f, 0x08, 0x9d, 0x27,
                        0x39, 0x83, 0x9d, 0xec, 0x58, 0xb9, 0x64, 0xec, 0x38, 0x43};
    for (bool old_style : {false, true}) {
        SCOPED_TRACE(old_style);
        TicketCase c;
        // Setting an old-style callback is enough to make the context's MAC objects use HMAC_CTX.
        // The callback itself does not run, as the test keys the MAC directly.
        if (old_style)
            SSL_CTX_callback_ctrl(c.e.ctx, 72, reinterpret_cast<void (*)(void)>(hmac_key_cb));
        TLS_TICKET_MAC *mac = ssl_ticket_mac_new(c.e.ctx);
        ASSERT_NE(mac, nullptr);
        EXPECT_EQ(ssl_ticket_mac_get0_hmac_ctx(mac) != nullptr, old_style);
        EXPECT_EQ(ssl_ticket_mac_get0_provider_ctx(mac) != nullptr, !old_style);
        ASSERT_EQ(ssl_ticket_mac_init(mac, reinterpret_cast<const unsigned char *>(key.data()),
                                      key.size(), "SHA256"),
                  1);
        EXPECT_EQ(ssl_ticket_mac_size(mac), 32u);
        ASSERT_EQ(ssl_ticket_mac_update(mac, reinterpret_cast<const unsigned char *>(data.data()),
                                        data.size()),
                  1);
        unsigned char tag[64];
        size_t len = 0;
        // A buffer of 31 bytes is one short of the tag. The refusal must leave the computation
        // untouched, since the next call has to produce the right tag from the same object.
        EXPECT_EQ(ssl_ticket_mac_final(mac, tag, &len, 31), 0);
        ASSERT_EQ(ssl_ticket_mac_final(mac, tag, &len, sizeof(tag)), 1);
        EXPECT_EQ(Bytes(tag, tag + len), want);
        ssl_ticket_mac_free(mac);
    }
    ssl_ticket_mac_free(nullptr);
}

// Failed allocations inside the reader never yield a session.
TEST(SessionTicket, FailedAllocationsYieldNoSession)
{
    const Bytes good = good_ticket();
    TicketCase c;
    // The ticket and the connection are made outside the swept function, so only allocations made
    // while decrypting or freeing the session are failed.
    const auto sweep = tsrn_test::alloc_fail_sweep_threads(
        [&] {
            SSL_SESSION *s = nullptr;
            const int st = c.decrypt(good, &s);
            EXPECT_EQ(s != nullptr, st == SSL_TICKET_SUCCESS);
            // A run in which no allocation failed must succeed; otherwise a reader that refused
            // every ticket would satisfy the check above.
            if (!tsrn_test::alloc_fail_hit()) {
                EXPECT_EQ(st, SSL_TICKET_SUCCESS);
            }
            SSL_SESSION_free(s);
        },
        200);
    // Guards against a sweep that hardly failed anything and so proved nothing.
    EXPECT_GT(sweep.failed_runs, 3);
    // gtest evaluates the streamed message only when the check fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(sweep.leaks.empty()) << sweep.leaks.front();
}

}  // namespace
