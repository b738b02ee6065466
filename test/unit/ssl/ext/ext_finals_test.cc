// The final checks as one table: each case prepares a connection, runs one
// final with the extension present or absent, and names the alert and
// reason it must raise (or none) and what it must leave behind.
#include <functional>

#include "ext_fixtures.h"
#include "tessarn/ssl_config.h"

namespace {

using ext_test::Bytes;
using ext_test::Conn;

// One row of the table in Cases. Rows are filled by position, so a field added anywhere but at the
// end shifts the values of each existing row. The loop there calls prepare, run and after in that
// order on a connection made for the row alone.
struct FinalCase {
    const char *name;
    const SSL_METHOD *(*method)();
    bool server;
    // Runs once a session is attached, so it may write through s->session.
    std::function<void(SSL_CONNECTION *)> prepare;
    // Calls the final directly and hands back its return value, which is compared with result.
    std::function<int(SSL_CONNECTION *)> run;
    int result;
    int alert;  // -1 none
    // Compared only when alert is not -1; rows that expect success put 0 here.
    int reason;
    // Returns true when the connection was left as expected. It runs for rows that must fail as
    // well.
    std::function<bool(SSL_CONNECTION *)> after;
};

// The finals are called directly, with no block collected first, so each row passes the message
// context and the present flag (0 or 1) itself.
constexpr unsigned int kFinCh = SSL_EXT_CLIENT_HELLO;
constexpr unsigned int kFinSh13 = SSL_EXT_TLS1_3_SERVER_HELLO;
constexpr unsigned int kFinEe = SSL_EXT_TLS1_3_ENCRYPTED_EXTENSIONS;
constexpr unsigned int kFinHrr = SSL_EXT_TLS1_3_HELLO_RETRY_REQUEST;

// sni_cb ignores its argument, so what it must return travels through these two globals. They
// outlive a row, which is why set_sni writes both each time.
int g_sni_result = 0;
int g_sni_alert = 0;
// Touches *al only when a row asked for an alert. Otherwise the caller's own value stands, so the
// 112 expected in the TLS 1.2 warning row does not come from this callback.
int sni_cb(SSL *, int *al, void *)
{
    if (g_sni_alert != 0)
        *al = g_sni_alert;
    return g_sni_result;
}
// Leaving out alert resets it to 0, so the 49 of the fatal row cannot leak into a later one. Rows
// that never call this have no callback from here installed.
void set_sni(SSL_CONNECTION *s, int result, int alert = 0)
{
    g_sni_result = result;
    g_sni_alert = alert;
    // The context stores the callback as a plain void(void) pointer, hence the cast; it has to be
    // called through its real type again.
    SSL_CONNECTION_GET_CTX(s)->servername_cb = reinterpret_cast<void (*)(void)>(sni_cb);
}

// Returns a new reference on one shared key. The static pointer keeps its own reference, so a
// connection may release the one it was given and later rows can still use the key.
EVP_PKEY *some_key()
{
    // The lambda runs on the first call only, so the key file is read once however many rows need
    // it.
    static EVP_PKEY *k = [] {
        BIO *b = BIO_new_file(ext_test::cert_path("p256-leaf.key").c_str(), "r");
        EVP_PKEY *p = PEM_read_bio_PrivateKey(b, nullptr, nullptr, nullptr);
        BIO_free(b);
        return p;
    }();
    EVP_PKEY_up_ref(k);
    return k;
}

const auto nothing = [](SSL_CONNECTION *) {};
const auto no_after = [](SSL_CONNECTION *) { return true; };

TEST(ExtensionFinals, Cases)
{
    // The array is built whole before the first row runs, but the lambda bodies run later, one row
    // at a time. They capture nothing and work only on the connection passed in.
    const FinalCase cases[] = {
        // Renegotiation safety (the legacy options are set only here).
        {"client, peer without renegotiation_info", tls12_method, false, nothing,
         [](SSL_CONNECTION *s) { return final_renegotiate(s, kFinCh, 0); }, 0, 40,
         SSL_R_UNSAFE_LEGACY_RENEGOTIATION_DISABLED, no_after},
        {"client, legacy server connect allowed", tls12_method, false,
         [](SSL_CONNECTION *s) { s->options |= SSL_OP_LEGACY_SERVER_CONNECT; },
         [](SSL_CONNECTION *s) { return final_renegotiate(s, kFinCh, 0); }, 1, -1, 0, no_after},
        {"client, unsafe renegotiation allowed", tls12_method, false,
         [](SSL_CONNECTION *s) { s->options |= SSL_OP_ALLOW_UNSAFE_LEGACY_RENEGOTIATION; },
         [](SSL_CONNECTION *s) { return final_renegotiate(s, kFinCh, 0); }, 1, -1, 0, no_after},
        {"client, renegotiation_info present", tls12_method, false, nothing,
         [](SSL_CONNECTION *s) { return final_renegotiate(s, kFinCh, 1); }, 1, -1, 0, no_after},
        {"server, renegotiation without renegotiation_info", tls12_method, true,
         [](SSL_CONNECTION *s) { s->s3.renegotiate = 1; },
         [](SSL_CONNECTION *s) { return final_renegotiate(s, kFinCh, 0); }, 0, 40,
         SSL_R_UNSAFE_LEGACY_RENEGOTIATION_DISABLED, no_after},
        {"server, first handshake without renegotiation_info", tls12_method, true, nothing,
         [](SSL_CONNECTION *s) { return final_renegotiate(s, kFinCh, 0); }, 1, -1, 0, no_after},
        // Server-name callback.
        {"server name: warning in TLS 1.2 sends alert 112 and goes on", tls12_method, true,
         [](SSL_CONNECTION *s) {
             set_sni(s, SSL_TLSEXT_ERR_ALERT_WARNING);
             // Starts at 1 so that the 0 checked afterwards shows that the final cleared it.
             s->exts.servername_done = 1;
         },
         [](SSL_CONNECTION *s) { return final_server_name(s, kFinCh, 1); }, 1, -1, 0,
         [](SSL_CONNECTION *s) {
             // The first byte is the alert level and the second its description. The row still
             // expects result 1 and no failure alert, because a warning does not end the
             // handshake.
             return s->send_alert[0] == SSL3_AL_WARNING && s->send_alert[1] == 112
                    && s->exts.servername_done == 0;
         }},
        {"server name: warning in TLS 1.3 sends nothing", tls13_method, true,
         [](SSL_CONNECTION *s) { set_sni(s, SSL_TLSEXT_ERR_ALERT_WARNING); },
         [](SSL_CONNECTION *s) { return final_server_name(s, kFinCh, 1); }, 1, -1, 0,
         [](SSL_CONNECTION *s) { return s->send_alert[0] == 0 && s->s3.alert_pending == 0; }},
        {"server name: fatal with the callback's alert", tls13_method, true,
         [](SSL_CONNECTION *s) { set_sni(s, SSL_TLSEXT_ERR_ALERT_FATAL, 49); },
         [](SSL_CONNECTION *s) { return final_server_name(s, kFinCh, 1); }, 0, 49,
         SSL_R_CALLBACK_FAILED, no_after},
        {"server name: accepted name kept in a new session", tls13_method, true,
         [](SSL_CONNECTION *s) {
             set_sni(s, SSL_TLSEXT_ERR_OK);
             // 12 is the length of the name without its terminator.
             s->hostname = TSRN_strndup("example.test", 12);
         },
         [](SSL_CONNECTION *s) { return final_server_name(s, kFinCh, 1); }, 1, -1, 0,
         [](SSL_CONNECTION *s) {
             // The null test comes first because building a std::string from a null pointer is
             // undefined.
             return s->session->hostname != nullptr
                    && std::string(s->session->hostname) == "example.test";
         }},
        // Maximum fragment length and ALPN.
        {"an unspecified fragment length mode becomes none", tls12_method, false,
         [](SSL_CONNECTION *s) { s->session->max_fragment_len_mode = 255; },
         [](SSL_CONNECTION *s) { return final_maxfragmentlen(s, SSL_EXT_TLS1_2_SERVER_HELLO, 1); },
         1, -1, 0, [](SSL_CONNECTION *s) { return s->session->max_fragment_len_mode == 0; }},
        {"resumed client without ALPN loses early data", tls13_method, false,
         [](SSL_CONNECTION *s) {
             // The session remembers "h2" while the final is told that no ALPN answer came, so the
             // two disagree. early_data_ok starts at 1 to make its clearing visible.
             s->hit = 1;
             s->exts.early_data_ok = 1;
             s->session->alpn_selected = static_cast<unsigned char *>(TSRN_memdup("h2", 2));
             s->session->alpn_selected_len = 2;
         },
         [](SSL_CONNECTION *s) { return final_alpn(s, kFinEe, 0); }, 1, -1, 0,
         [](SSL_CONNECTION *s) { return s->exts.early_data_ok == 0; }},
        // Extended master secret.
        {"ems required but not received", tls12_method, true,
         [](SSL_CONNECTION *s) { s->s3.flags |= TLS1_FLAGS_REQUIRED_EXTMS; },
         [](SSL_CONNECTION *s) { return final_ems(s, kFinCh, 0); }, 0, 40, SSL_R_INCONSISTENT_EXTMS,
         no_after},
        {"resuming client, ems differs from the session", tls12_method, false,
         [](SSL_CONNECTION *s) {
             // The resumed session has the flag, but the final is told that the extension is
             // absent; that mismatch alone causes alert 40.
             s->hit = 1;
             s->session->flags |= SSL_SESS_FLAG_EXTMS;
         },
         [](SSL_CONNECTION *s) { return final_ems(s, SSL_EXT_TLS1_2_SERVER_HELLO, 0); }, 0, 40,
         SSL_R_INCONSISTENT_EXTMS, no_after},
        // Mandatory extensions.
        {"TLS 1.3 without signature_algorithms", tls13_method, true, nothing,
         [](SSL_CONNECTION *s) { return final_sig_algs(s, kFinCh, 0); }, 0, 109,
         SSL_R_MISSING_SIGALGS_EXTENSION, no_after},
        {"HelloRetryRequest without supported_versions", tls13_method, false, nothing,
         [](SSL_CONNECTION *s) { return final_supported_versions(s, kFinHrr, 0); }, 0, 109,
         SSL_R_MISSING_SUPPORTED_VERSIONS_EXTENSION, no_after},
        {"pre_shared_key without psk_key_exchange_modes", tls13_method, true,
         [](SSL_CONNECTION *s) {
             // Static storage starts zeroed, so no entry is marked present and
             // psk_key_exchange_modes counts as missing. It also keeps the table alive after this
             // lambda returns, while the final still reads it.
             static TSRN_RAW_EXT none[TLSEXT_IDX_num_builtins + 1];
             s->exts.finals_exts = none;
         },
         [](SSL_CONNECTION *s) { return final_psk(s, kFinCh, 1); }, 0, 109,
         SSL_R_MISSING_PSK_KEX_MODES_EXTENSION, no_after},
        // The key_share / HelloRetryRequest decision.
        {"group in supported_groups, no share: HelloRetryRequest", tls13_method, true,
         [](SSL_CONNECTION *s) { s->exts.hrr_candidate_group = 23; },
         [](SSL_CONNECTION *s) { return final_key_share(s, kFinCh, 1); }, 1, -1, 0,
         [](SSL_CONNECTION *s) {
             // Asking for another ClientHello is a success, so the result is 1 and the decision
             // shows only in this state: group 23 moves from candidate to chosen group.
             return s->hello_retry_request == SSL_HRR_PENDING && s->group_id == 23;
         }},
        {"second ClientHello still without a usable share", tls13_method, true,
         [](SSL_CONNECTION *s) {
             // Same candidate group as two rows up, but a retry has already been requested. A
             // second one is not allowed, so the missing share is now fatal.
             s->hello_retry_request = SSL_HRR_PENDING;
             s->exts.hrr_candidate_group = 23;
         },
         [](SSL_CONNECTION *s) { return final_key_share(s, kFinCh, 1); }, 0, 40,
         SSL_R_NO_SUITABLE_KEY_SHARE, no_after},
        {"no key_share at all", tls13_method, true, nothing,
         [](SSL_CONNECTION *s) { return final_key_share(s, kFinCh, 0); }, 0, 109,
         SSL_R_NO_SUITABLE_KEY_SHARE, no_after},
        {"stateless server, good share, no cookie: HelloRetryRequest", tls13_method, true,
         [](SSL_CONNECTION *s) {
             // The share itself is good; the stateless flag without an accepted cookie is what
             // forces the retry.
             s->s3.flags |= TLS1_FLAGS_STATELESS;
             s->exts.peer_tmp = some_key();
         },
         [](SSL_CONNECTION *s) { return final_key_share(s, kFinCh, 1); }, 1, -1, 0,
         [](SSL_CONNECTION *s) { return s->hello_retry_request == SSL_HRR_PENDING; }},
        {"stateless server, second ClientHello without a cookie", tls13_method, true,
         [](SSL_CONNECTION *s) {
             s->s3.flags |= TLS1_FLAGS_STATELESS;
             s->exts.peer_tmp = some_key();
             // The one difference from the row before: with the retry already pending, the missing
             // cookie becomes a failure with alert 47 instead of another request.
             s->hello_retry_request = SSL_HRR_PENDING;
         },
         [](SSL_CONNECTION *s) { return final_key_share(s, kFinCh, 1); }, 0, 47,
         SSL_R_COOKIE_MISMATCH, no_after},
        {"good share after a HelloRetryRequest completes it", tls13_method, true,
         [](SSL_CONNECTION *s) {
             // Without the stateless flag no cookie is needed, so the same key and pending state
             // end in SSL_HRR_COMPLETE.
             s->exts.peer_tmp = some_key();
             s->hello_retry_request = SSL_HRR_PENDING;
         },
         [](SSL_CONNECTION *s) { return final_key_share(s, kFinCh, 1); }, 1, -1, 0,
         [](SSL_CONNECTION *s) { return s->hello_retry_request == SSL_HRR_COMPLETE; }},
        {"client, ServerHello without key_share, no PSK-only mode", tls13_method, false,
         [](SSL_CONNECTION *s) { s->exts.psk_kex_mode = TLSEXT_KEX_MODE_FLAG_KE_DHE; },
         [](SSL_CONNECTION *s) { return final_key_share(s, kFinSh13, 0); }, 0, 47,
         SSL_R_NO_SUITABLE_KEY_SHARE, no_after},
        // Early data.
        {"early data without allowance is rejected quietly", tls13_method, true,
         [](SSL_CONNECTION *s) {
             // Resumption, a nonzero limit and the accepting state are all in place, leaving
             // early_data_ok as the one condition that fails. Rejection is not an error: the
             // result stays 1 and only the status changes.
             s->max_early_data = 16384;
             s->hit = 1;
             s->rlayer.early_data_state = SSL_EARLY_DATA_ACCEPTING;
             s->exts.early_data_ok = 0;
         },
         [](SSL_CONNECTION *s) { return final_early_data(s, kFinCh, 1); }, 1, -1, 0,
         [](SSL_CONNECTION *s) { return s->early_data_status == SSL_EARLY_DATA_REJECTED; }},
        {"client: accepted early data it had ruled out", tls13_method, false, nothing,
         [](SSL_CONNECTION *s) { return final_early_data(s, kFinEe, 1); }, 0, 47,
         SSL_R_BAD_EARLY_DATA, no_after},
        {"ECH accepted without the inner marker", tls13_method, true,
         [](SSL_CONNECTION *s) { s->exts.ech.success = 1; },
         [](SSL_CONNECTION *s) { return final_ech(s, kFinCh, 1); }, 0, 47, SSL_R_ECH_REQUIRED,
         no_after},
    };
    for (const FinalCase &t : cases) {
        SCOPED_TRACE(t.name);
        // A new connection for each row, so flags, alerts and retry state cannot carry over.
        Conn c(t.method(), t.server);
        // Several rows read or write s->session, so one must be attached before prepare runs. The
        // connection holds its own reference, and the local one is dropped at once.
        SSL_SESSION *sess = SSL_SESSION_new();
        SSL_set_session(c.ssl, sess);
        SSL_SESSION_free(sess);
        t.prepare(c.sc);
        EXPECT_EQ(t.run(c.sc), t.result);
        EXPECT_EQ(c.alert(), t.alert);
        if (t.alert != -1) {
            EXPECT_EQ(c.reason(), t.reason);
        }
        EXPECT_TRUE(t.after(c.sc));
        // The psk row points this at a static table that the connection does not own, so it is
        // detached before c is destroyed.
        c.sc->exts.finals_exts = nullptr;
    }
}

// Point formats: a server takes any list; a client that negotiated an
// elliptic-curve suite needs the uncompressed form.
TEST(ExtensionFinals, PointFormats)
{
    // A list length of 1, then format 1; format 0, the uncompressed form, is missing.
    const Bytes no_zero = {1, 1};
    Conn s(tls12_method(), true);
    s.sc->new_cipher = ssl3_cipher_by_id(0x0300C02B);
    PACKET p;
    PACKET_buf_init(&p, no_zero.data(), no_zero.size());
    EXPECT_EQ(tls_parse_ec_pt_formats(s.sc, &p, kFinCh, nullptr, 0), 1);
    // What is stored is the list without its length byte: {1, 1} on the wire becomes {1}.
    EXPECT_EQ(Bytes(s.sc->exts.peer_ecpointformats,
                    s.sc->exts.peer_ecpointformats + s.sc->exts.peer_ecpointformats_len),
              (Bytes{1}));

    Conn c(tls12_method(), false);
    // Both sides use the same suite and the same bytes, so only the role and the message can
    // explain the different outcome.
    c.sc->new_cipher = s.sc->new_cipher;
    ASSERT_NE(c.sc->new_cipher, nullptr);
    // Parsing consumes the packet, so it is set up again over the same bytes.
    PACKET_buf_init(&p, no_zero.data(), no_zero.size());
    EXPECT_EQ(tls_parse_ec_pt_formats(c.sc, &p, SSL_EXT_TLS1_2_SERVER_HELLO, nullptr, 0), 0);
    EXPECT_EQ(c.alert(), SSL_AD_ILLEGAL_PARAMETER);
    EXPECT_EQ(c.reason(), SSL_R_TLS_INVALID_ECPOINTFORMAT_LIST);

    // A list length of 0. Even a server, which takes any formats, refuses a list with none.
    const Bytes empty = {0};
    Conn e(tls12_method(), true);
    PACKET_buf_init(&p, empty.data(), empty.size());
    EXPECT_EQ(tls_parse_ec_pt_formats(e.sc, &p, kFinCh, nullptr, 0), 0);
    EXPECT_EQ(e.reason(), SSL_R_BAD_EXTENSION);
}

// The inner ClientHello lists at most 20 compressed extensions; outer
// copies repeat the inner entry.
TEST(ExtensionFinals, EchCompressedListAndOuterCopies)
{
    Conn c(tls13_method(), false);
    tsrn_ext_ech_state &ech = c.sc->exts.ech;
    // With inner set, the calls below act for the inner hello. They write no extension bytes, so a
    // null packet is enough.
    ech.has_config = ech.attempted = ech.inner = 1;
    ech.row = TLSEXT_IDX_supported_groups;
    // Each call adds one entry to the compressed list, even for the same row, so this loop fills
    // it exactly and the next call is the first to fail.
    for (int i = 0; i < TSRN_ECH_MAX_COMPRESSED; i++)
        ASSERT_EQ(tsrn_ech_same_ext(c.sc, nullptr), TSRN_ECH_SAME_EXT_CONTINUE);
    EXPECT_EQ(tsrn_ech_same_ext(c.sc, nullptr), TSRN_ECH_SAME_EXT_ERR);
    // A row that is not compressed takes no place in the list, so it still continues although the
    // list is full.
    ech.row = TLSEXT_IDX_server_name;  // built for both hellos
    EXPECT_EQ(tsrn_ech_same_ext(c.sc, nullptr), TSRN_ECH_SAME_EXT_CONTINUE);
    // One past the last valid row index, which must be refused rather than used for a lookup.
    ech.row = TLSEXT_IDX_num_builtins;
    EXPECT_EQ(tsrn_ech_same_ext(c.sc, nullptr), TSRN_ECH_SAME_EXT_ERR);

    // The outer hello copies the inner value of a compressed row.
    ASSERT_EQ(c.collect(ext_test::ext(10, {0, 2, 0, 29}), kFinCh, 0), 1);
    // Switches to the outer hello, which looks up the row in the entries just collected, as if
    // they were the inner hello's.
    ech.inner = 0;
    ech.inner_exts = c.raw;
    ech.inner_exts_count = c.count;
    ech.row = TLSEXT_IDX_supported_groups;
    BUF_MEM *buf = BUF_MEM_new();
    WPACKET pkt;
    size_t n = 0;
    ASSERT_TRUE(WPACKET_init(&pkt, buf));
    // DONE means the extension has been written and the row's own constructor is not needed,
    // unlike CONTINUE above.
    EXPECT_EQ(tsrn_ech_same_ext(c.sc, &pkt), TSRN_ECH_SAME_EXT_DONE);
    ASSERT_TRUE(WPACKET_get_total_written(&pkt, &n));
    // Eight bytes in all: type 10 and length 4 in two bytes each, then the four data bytes
    // unchanged.
    EXPECT_EQ(Bytes(buf->data, buf->data + n), ext_test::ext(10, {0, 2, 0, 29}));
    WPACKET_finish(&pkt);
    BUF_MEM_free(buf);
    // The array belongs to c.raw and was only lent to the ECH state, so the second pointer is
    // cleared before the connection is torn down.
    ech.inner_exts = nullptr;
}

}  // namespace
