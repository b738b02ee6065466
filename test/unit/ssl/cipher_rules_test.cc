// Cipher rules and lists: the default list, the rule language's edge cases
// as one table, TLS 1.3 suite lists and the ClientHello suite writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "err_queue.h"
#include "ssl_local.h"
#include "tessarn/buffer.h"

namespace {

using Names = std::vector<std::string>;

// Keeps the order of the list and copies each name into a string, so the result stays valid after
// the list itself has been replaced.
Names names_of(const TESSARN_STACK *sk)
{
    Names out;
    for (int i = 0; i < TESSARN_sk_num(sk); i++)
        out.push_back(static_cast<const SSL_CIPHER *>(TESSARN_sk_value(sk, i))->name);
    return out;
}

// The suites of a list below TLS 1.3.
Names older_of(const TESSARN_STACK *sk)
{
    Names out;
    for (int i = 0; i < TESSARN_sk_num(sk); i++) {
        auto *c = static_cast<const SSL_CIPHER *>(TESSARN_sk_value(sk, i));
        // Decides by the lowest version a suite supports. Cipher rule strings act on these older
        // suites only; the TLS 1.3 ones have their own setter and would otherwise stand at the
        // front of each expected list.
        if (c->min_tls < TLS1_3_VERSION)
            out.push_back(c->name);
    }
    return out;
}

// In order of preference, as these three stand at the head of a default list.
const Names kTls13Default = {"TLS_AES_256_GCM_SHA384", "TLS_CHACHA20_POLY1305_SHA256",
                             "TLS_AES_128_GCM_SHA256"};

// Owns a context for the length of one test or one table row. The method can be chosen, because
// the Suite B rows depend on the protocol version.
struct Ctx {
    SSL_CTX *ctx;
    explicit Ctx(const SSL_METHOD *m = TLS_method()) : ctx(SSL_CTX_new(m)) {}
    ~Ctx() { SSL_CTX_free(ctx); }
};

TEST(CipherRules, DefaultList)
{
    Ctx c;
    ASSERT_NE(c.ctx, nullptr);
    const TESSARN_STACK *list = SSL_CTX_get_ciphers(c.ctx);
    const Names n = names_of(list);
    // Makes sure that the three TLS 1.3 suites and the entry at index 3 exist before they are
    // read.
    ASSERT_GT(n.size(), 4u);
    EXPECT_EQ(Names(n.begin(), n.begin() + 3), kTls13Default);
    EXPECT_EQ(n[3], "ECDHE-ECDSA-AES256-GCM-SHA384");
    std::set<uint32_t> ids;
    for (int i = 0; i < TESSARN_sk_num(list); i++) {
        auto *s = static_cast<const SSL_CIPHER *>(TESSARN_sk_value(list, i));
        SCOPED_TRACE(s->name);
        // Authentication is tested as a bit mask, whereas the encryption value is compared as a
        // whole.
        EXPECT_EQ(s->algorithm_auth & SSL_aNULL, 0u);
        EXPECT_NE(s->algorithm_enc, SSL_eNULL);
        EXPECT_EQ(s->algo_strength & SSL_NOT_DEFAULT, 0u);
        EXPECT_TRUE(ids.insert(s->id).second) << "no suite twice";
    }
    // The id-sorted copy holds the same suites in id order.
    const TESSARN_STACK *by_id = c.ctx->cipher_list_by_id;
    // Equal counts, together with the strict order below, also rule out a suite that appears twice
    // in the sorted copy.
    ASSERT_EQ(TESSARN_sk_num(by_id), TESSARN_sk_num(list));
    for (int i = 1; i < TESSARN_sk_num(by_id); i++)
        EXPECT_LT(static_cast<const SSL_CIPHER *>(TESSARN_sk_value(by_id, i - 1))->id,
                  static_cast<const SSL_CIPHER *>(TESSARN_sk_value(by_id, i))->id);
    // (EC)DHE with AEAD before the other (EC)DHE suites.
    auto pos = [&](const char *name) { return std::find(n.begin(), n.end(), name) - n.begin(); };
    // A name that is not in the list gets the position n.size(), so a missing left-hand suite
    // fails the check. Here AEAD counts for more than the choice between DHE and ECDHE.
    EXPECT_LT(pos("DHE-RSA-AES128-GCM-SHA256"), pos("ECDHE-ECDSA-AES256-SHA384"));
    // Ephemeral key exchange outranks AEAD: an ECDHE suite with CBC still comes before a plain RSA
    // suite with GCM.
    EXPECT_LT(pos("ECDHE-RSA-AES128-SHA"), pos("AES256-GCM-SHA384"));
    // Within plain RSA, AEAD outranks key length, so AES-128 with GCM comes before AES-256 with
    // CBC.
    EXPECT_LT(pos("AES128-GCM-SHA256"), pos("AES256-SHA"));
}

// One rule string with its expected outcome. The return value and the replacement of the lists are
// separate facts: "RC4" fails with 0 and still replaces the lists, while "!" fails and leaves them
// alone.
struct RuleRow {
    const char *what;
    const char *rules;
    // A function and not a context, so that the loop can build a new context for each row.
    const SSL_METHOD *(*method)(void);
    int result;      // of SSL_CTX_set_cipher_list
    int reason;      // the error recorded, or 0 for none
    bool replaced;   // the lists changed
    // Runs last, for failed rows too, and receives the names below TLS 1.3 as they stand after the
    // call.
    std::function<void(const Names &older, SSL_CTX *ctx)> check;
};

TEST(CipherRules, RuleStrings)
{
    // An untouched context that supplies the default order the rows compare with. Rows built on
    // "DEFAULT" thus follow the library's table and need no fixed list of names here.
    Ctx ref;
    const Names def = older_of(SSL_CTX_get_ciphers(ref.ctx));
    // The returned lambda holds its own copy of the names, because the parameter is gone by the
    // time a row is checked.
    auto expect_older = [](Names want) {
        return [want](const Names &older, SSL_CTX *) { EXPECT_EQ(older, want); };
    };
    auto nothing = [](const Names &, SSL_CTX *) {};
    const RuleRow rows[] = {
        {"DEFAULT minus kRSA", "DEFAULT:!kRSA", TLS_method, 1, 0, true,
         [&](const Names &older, SSL_CTX *) {
             // Works out the expected list from the suite table: each default name is looked up,
             // and it is dropped if its key exchange is exactly SSL_kRSA. The remaining names must
             // keep their order.
             Names want;
             for (const std::string &n : def) {
                 bool krsa = false;
                 for (int i = 0; i < ssl3_num_ciphers(); i++)
                     if (n == ssl3_cipher_at(i)->name)
                         krsa = ssl3_cipher_at(i)->algorithm_mkey == SSL_kRSA;
                 if (!krsa)
                     want.push_back(n);
             }
             // Without this check the row would also pass if the default list held no such suite
             // and the rule had nothing to remove.
             EXPECT_LT(want.size(), def.size());
             EXPECT_EQ(older, want);
         }},
        {"default in lower case", "default", TLS_method, 1, 0, true, expect_older(def)},
        {"no RC4 suite exists", "RC4", TLS_method, 0, SSL_R_NO_CIPHER_MATCH, true,
         [](const Names &older, SSL_CTX *ctx) {
             // No older suite is left and the call reports failure, yet the TLS 1.3 suites stay,
             // since the rule string has no power over them.
             EXPECT_TRUE(older.empty());
             EXPECT_EQ(names_of(SSL_CTX_get_ciphers(ctx)), kTls13Default);
         }},
        {"unknown alias is skipped", "NOSUCHALIAS:AES128-SHA", TLS_method, 1, 0, true,
         expect_older({"AES128-SHA"})},
        {"lone operator", "!", TLS_method, 0, SSL_R_INVALID_COMMAND, false, nothing},
        {"empty word after +", "AES+", TLS_method, 0, SSL_R_INVALID_COMMAND, false, nothing},
        {"character outside the word set", "AES128-SHA#", TLS_method, 0, SSL_R_INVALID_COMMAND,
         false, nothing},
        {"operator right after a rule", "AES128-SHA:AES256-SHA!AES128-SHA", TLS_method, 1, 0, true,
         expect_older({"AES256-SHA"})},
        {"strength sort", "ALL:@STRENGTH", TLS_method, 1, 0, true,
         [](const Names &older, SSL_CTX *ctx) {
             ASSERT_FALSE(older.empty());
             const TESSARN_STACK *l = SSL_CTX_get_ciphers(ctx);
             // Higher than any real strength, so the first suite compared always passes.
             int last = 1 << 30;
             // Starts behind the three TLS 1.3 suites. They keep their own order in front, and
             // their strengths, 256, 256 and 128 bits, must not lower the bound for the sorted
             // part.
             for (int i = 3; i < TESSARN_sk_num(l); i++) {
                 const int b = static_cast<const SSL_CIPHER *>(TESSARN_sk_value(l, i))->strength_bits;
                 EXPECT_LE(b, last);
                 last = b;
             }
         }},
        {"security level", "AES128-SHA:@seclevel=3", TLS_method, 1, 0, true,
         [](const Names &, SSL_CTX *ctx) { EXPECT_EQ(SSL_CTX_get_security_level(ctx), 3); }},
        {"bad level, later rules still run", "@SECLEVEL=9:@SECLEVEL=4:AES128-SHA", TLS_method, 0,
         SSL_R_INVALID_COMMAND, false,
         [](const Names &, SSL_CTX *ctx) { EXPECT_EQ(SSL_CTX_get_security_level(ctx), 4); }},
        {"unknown special", "AES128-SHA:@FOO", TLS_method, 0, SSL_R_INVALID_COMMAND, false, nothing},
        {"killed for good", "AES128-SHA:!AES128-SHA:AES128-SHA", TLS_method, 0,
         SSL_R_NO_CIPHER_MATCH, true, expect_older({})},
        {"deleted comes back", "AES128-SHA:-AES128-SHA:AES128-SHA", TLS_method, 1, 0, true,
         expect_older({"AES128-SHA"})},
        {"standard name works too", "TLS_RSA_WITH_AES_128_CBC_SHA", TLS_method, 1, 0, true,
         expect_older({"AES128-SHA"})},
        {"combined selection", "kECDHE+aECDSA+AESGCM", TLS_method, 1, 0, true,
         [](const Names &older, SSL_CTX *) {
             // Compared as sets, because this row is about which suites match all three words and
             // not about their order.
             EXPECT_EQ(std::set<std::string>(older.begin(), older.end()),
                       (std::set<std::string>{"ECDHE-ECDSA-AES128-GCM-SHA256",
                                              "ECDHE-ECDSA-AES256-GCM-SHA384"}));
         }},
        {"empty intersection", "kRSA+aECDSA", TLS_method, 0, SSL_R_NO_CIPHER_MATCH, true,
         expect_older({})},
        {"version alias", "TLSv1.2+aECDSA+AES256", TLS_method, 1, 0, true,
         expect_older({"ECDHE-ECDSA-AES256-GCM-SHA384", "ECDHE-ECDSA-AES256-CCM",
                       "ECDHE-ECDSA-AES256-CCM8", "ECDHE-ECDSA-AES256-SHA384"})},
        {"move to end", "ECDHE-RSA-AES128-SHA:AES128-SHA:+ECDHE-RSA-AES128-SHA", TLS_method, 1, 0,
         true, expect_older({"AES128-SHA", "ECDHE-RSA-AES128-SHA"})},
        {"Suite B 128 on TLS 1.2", "SUITEB128", tls12_method, 1, 0, true,
         expect_older({"ECDHE-ECDSA-AES128-GCM-SHA256", "ECDHE-ECDSA-AES256-GCM-SHA384"})},
        {"Suite B 128 only", "SUITEB128ONLY", TLS_method, 1, 0, true,
         expect_older({"ECDHE-ECDSA-AES128-GCM-SHA256"})},
        {"Suite B 192", "suiteb192", TLS_method, 1, 0, true,
         expect_older({"ECDHE-ECDSA-AES256-GCM-SHA384"})},
        {"Suite B on TLS 1.1", "SUITEB128", tls11_method, 0,
         SSL_R_AT_LEAST_TLS_1_2_NEEDED_IN_SUITEB_MODE, false, nothing},
    };
    for (const RuleRow &r : rows) {
        SCOPED_TRACE(r.what);
        // A new context for each row, so that a security level or a shortened list from one row
        // cannot affect the next.
        Ctx c(r.method());
        ASSERT_NE(c.ctx, nullptr);
        // The pointer is compared later only for rows that must keep the lists. After a
        // replacement the old list may be gone, which is why the names are copied now.
        const TESSARN_STACK *before = SSL_CTX_get_ciphers(c.ctx);
        const Names before_names = names_of(before);
        ERR_clear_error();
        EXPECT_EQ(SSL_CTX_set_cipher_list(c.ctx, r.rules), r.result);
        if (r.reason != 0) {
            EXPECT_EQ(tsrn_test::last_error(), std::make_pair(ERR_LIB_SSL, r.reason));
        } else {
            // A successful row must leave no error behind, not even for an alias that was skipped.
            EXPECT_EQ(ERR_peek_error(), 0u);
        }
        ERR_clear_error();
        if (!r.replaced) {
            // Compares the pointer, so the very same list object must still be in place and not a
            // rebuilt one with equal content. The names then show that it was not altered either.
            EXPECT_EQ(SSL_CTX_get_ciphers(c.ctx), before) << "a refused string keeps the lists";
            EXPECT_EQ(names_of(SSL_CTX_get_ciphers(c.ctx)), before_names);
        }
        // Also run after a refusal. In the row "@SECLEVEL=9:@SECLEVEL=4:AES128-SHA" the call fails
        // and the lists stay, but the check finds level 4 in force.
        r.check(older_of(SSL_CTX_get_ciphers(c.ctx)), c.ctx);
        // The preference list and the copy sorted by id must stay in step, whether the row
        // succeeded or not.
        EXPECT_EQ(TESSARN_sk_num(c.ctx->cipher_list_by_id), TESSARN_sk_num(c.ctx->cipher_list));
    }
}

TEST(CipherRules, Tls13Lists)
{
    Ctx c;
    // An unknown name is passed over as long as another one in the string is valid; the call fails
    // only when none is, as with the lone "bogus" below.
    ASSERT_EQ(SSL_CTX_set_ciphersuites(c.ctx, "TLS_AES_128_GCM_SHA256:bogus"), 1);
    Names n = names_of(SSL_CTX_get_ciphers(c.ctx));
    EXPECT_EQ(n[0], "TLS_AES_128_GCM_SHA256");
    // rfind with position 0 tests for a prefix: a result other than 0 means that the name does not
    // start with "TLS_", so the older suites begin at index 1.
    EXPECT_NE(n[1].rfind("TLS_", 0), 0u) << "one TLS 1.3 suite left";
    // One TLS 1.3 suite plus the older ones; the next steps on this same context count from here.
    const size_t total = n.size();

    ERR_clear_error();
    EXPECT_EQ(SSL_CTX_set_ciphersuites(c.ctx, "bogus"), 0);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_SSL, SSL_R_NO_CIPHER_MATCH));
    EXPECT_EQ(names_of(SSL_CTX_get_ciphers(c.ctx)).size(), total) << "the old list stays";

    EXPECT_EQ(SSL_CTX_set_ciphersuites(c.ctx, ""), 1);
    n = names_of(SSL_CTX_get_ciphers(c.ctx));
    // The total included one TLS 1.3 suite, so one entry fewer means that none is left while the
    // older suites are all still there.
    EXPECT_EQ(n.size(), total - 1);
    EXPECT_EQ(n[0], "ECDHE-ECDSA-AES256-GCM-SHA384");

    // Lower case, blanks, repeats and over-long elements.
    const std::string mixed = " tls_chacha20_poly1305_sha256 : TLS_CHACHA20_POLY1305_SHA256:"
                              "TLS_SHA384_SHA384:"
                              + std::string(90, 'X');
    EXPECT_EQ(SSL_CTX_set_ciphersuites(c.ctx, mixed.c_str()), 1);
    n = names_of(SSL_CTX_get_ciphers(c.ctx));
    EXPECT_EQ(n[0], "TLS_CHACHA20_POLY1305_SHA256");
    // The repeated ChaCha20 name adds no second entry, so the next suite follows directly at index
    // 1.
    EXPECT_EQ(n[1], "TLS_SHA384_SHA384");
    // An older suite at index 2 shows that the 90-character element was skipped without failing
    // the call.
    EXPECT_EQ(n[2], "ECDHE-ECDSA-AES256-GCM-SHA384");

    // A connection takes its own lists when it changes them.
    SSL *s = SSL_new(c.ctx);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(SSL_set_ciphersuites(s, "TLS_AES_256_GCM_SHA384"), 1);
    // The change gives the connection a list object of its own. The two checks below then confirm
    // that only the connection sees the new suite and the context keeps its earlier choice.
    EXPECT_NE(SSL_get_ciphers(s), SSL_CTX_get_ciphers(c.ctx));
    EXPECT_EQ(names_of(SSL_get_ciphers(s))[0], "TLS_AES_256_GCM_SHA384");
    EXPECT_EQ(names_of(SSL_CTX_get_ciphers(c.ctx))[0], "TLS_CHACHA20_POLY1305_SHA256");
    SSL_free(s);
}

// The ClientHello suite list written for a connection.
class HelloList : public ::testing::Test {
protected:
    void SetUp() override
    {
        ctx = SSL_CTX_new(TLS_client_method());
        ASSERT_NE(ctx, nullptr);
        ssl = SSL_new(ctx);
        // Another view of ssl that reaches its internal fields. It is not owned, so TearDown
        // releases ssl alone.
        sc = reinterpret_cast<SSL_CONNECTION *>(ssl);
        // Level 0 and a PSK callback: every suite of the list may be written.
        SSL_set_security_level(ssl, 0);
        // It supplies no key and always returns 0; only its presence counts here, as PSK suites
        // would otherwise be left out.
        sc->psk_client_callback = [](SSL *, const char *, char *, unsigned int, unsigned char *,
                                     unsigned int) { return 0u; };
        buf = BUF_MEM_new();
    }
    void TearDown() override
    {
        BUF_MEM_free(buf);
        SSL_free(ssl);
        SSL_CTX_free(ctx);
    }
    // The bytes written, or empty on failure.
    std::vector<unsigned char> write(TESSARN_STACK *sk)
    {
        WPACKET pkt;
        EXPECT_TRUE(WPACKET_init(&pkt, buf));
        // The result is kept until the packet has been closed, so that a failed write also
        // finishes the packet before the function returns.
        const int ok = ssl_cipher_list_to_bytes(sc, sk, &pkt);
        // The byte count is read while the packet is still open, because the finish call ends its
        // use.
        size_t n = 0;
        WPACKET_get_total_written(&pkt, &n);
        EXPECT_TRUE(WPACKET_finish(&pkt));
        if (!ok)
            return {};
        // Copied out, since the tests call write several times and each call fills the same buffer
        // from the start.
        return std::vector<unsigned char>(buf->data, buf->data + n);
    }
    SSL_CTX *ctx = nullptr;
    SSL *ssl = nullptr;
    SSL_CONNECTION *sc = nullptr;
    BUF_MEM *buf = nullptr;
};

TEST_F(HelloList, SignallingSuitesAndGrease)
{
    TESSARN_STACK *sk = SSL_get_ciphers(ssl);
    // Suites whose authentication no usable scheme supports are left out.
    size_t n = 0;
    // Adds 1 for each suite usable under the current settings; the lengths expected below are
    // built on this count.
    for (int i = 0; i < TESSARN_sk_num(sk); i++)
        n += !ssl_cipher_disabled(sc, static_cast<const SSL_CIPHER *>(TESSARN_sk_value(sk, i)));
    // Guards against an almost empty list, with which the length checks would say little.
    ASSERT_GT(n, 40u);
    std::vector<unsigned char> out = write(sk);
    // Two bytes for each suite and two for the renegotiation signalling suite 00 FF at the end.
    ASSERT_EQ(out.size(), 2 * n + 2);
    // 13 02 is TLS_AES_256_GCM_SHA384, the first suite of the default list.
    EXPECT_EQ(out[0], 0x13);
    EXPECT_EQ(out[1], 0x02);
    EXPECT_EQ(out[out.size() - 2], 0x00);
    EXPECT_EQ(out.back(), 0xFF);

    sc->mode |= SSL_MODE_SEND_FALLBACK_SCSV;
    out = write(sk);
    // With the fallback mode set there are two signalling suites, 4 bytes more than the real ones:
    // first 00 FF, then 56 00 as the very last.
    ASSERT_EQ(out.size(), 2 * n + 4);
    EXPECT_EQ(out[out.size() - 4], 0x00);
    EXPECT_EQ(out[out.size() - 3], 0xFF);
    EXPECT_EQ(out[out.size() - 2], 0x56);
    EXPECT_EQ(out.back(), 0x00);

    // No renegotiation suite once TLS 1.0 is off.
    sc->mode &= ~SSL_MODE_SEND_FALLBACK_SCSV;
    sc->min_proto_version = TLS1_2_VERSION;
    out = write(sk);
    // The count n still holds: raising the minimum version removes only the signalling suite and
    // none of the real ones.
    ASSERT_EQ(out.size(), 2 * n);

    sc->options |= SSL_OP_GREASE;
    out = write(sk);
    ASSERT_EQ(out.size(), 2 * n + 2);
    // A GREASE value has two equal bytes that end in the digit A, such as 2A 2A. The upper digit
    // can vary, so only this shape is checked. It goes in front, which moves the first real suite
    // to index 2.
    EXPECT_EQ(out[0] & 0x0F, 0x0A);
    EXPECT_EQ(out[0], out[1]);
    EXPECT_EQ(out[2], 0x13);
}

TEST_F(HelloList, LengthCap)
{
    TESSARN_STACK *many = TESSARN_sk_new_null();
    const SSL_CIPHER *aes = ssl3_cipher_by_id(0x0300002F);
    // At two bytes each, 40000 entries make 80000 bytes, more than a two-byte length field can
    // express. Repeats are fine, as the writer does not filter them.
    for (int i = 0; i < 40000; i++)
        ASSERT_TRUE(TESSARN_sk_push(many, aes));
    sc->options |= SSL_OP_NO_TLSv1_3;  // a TLS 1.2 suite must be usable at the maximum
    std::vector<unsigned char> out = write(many);
    // 0xFFFE is 65534, the largest even number below 65536. It holds 32767 entries: 32766 suites
    // and one signalling suite, whose place must be kept free while the suites are written.
    EXPECT_EQ(out.size(), 0xFFFEu) << "suites up to the cap, then the signalling suite";
    EXPECT_EQ(out[out.size() - 1], 0xFF);
    sc->mode |= SSL_MODE_SEND_FALLBACK_SCSV;
    out = write(many);
    // The size stays the same with two signalling suites, so one real suite fewer fits: 32765 and
    // 2.
    EXPECT_EQ(out.size(), 0xFFFEu);
    EXPECT_EQ(out[out.size() - 2], 0x56);
    TESSARN_sk_free(many);
}

TEST_F(HelloList, Refusals)
{
    ERR_clear_error();
    // A null list is reported as an internal error and writes nothing, unlike the two cases below,
    // which fail because of the configuration.
    EXPECT_TRUE(write(nullptr).empty());
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_SSL, ERR_GET_REASON(ERR_R_INTERNAL_ERROR)));

    // Only TLS 1.3 suites while TLS 1.3 is off: nothing usable at the maximum.
    TESSARN_STACK *tls13 = TESSARN_sk_new_null();
    TESSARN_sk_push(tls13, ssl3_cipher_by_id(0x03001301));
    sc->options |= SSL_OP_NO_TLSv1_3;
    EXPECT_TRUE(write(tls13).empty());
    const char *data = nullptr;
    // Peeking leaves the entry in the queue, so the reason can still be checked afterwards. The
    // text belongs to the queue and is not freed here.
    ERR_peek_last_error_all(nullptr, nullptr, nullptr, &data, nullptr);
    EXPECT_STREQ(data, "No ciphers enabled for max supported SSL/TLS version");
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_SSL, SSL_R_NO_CIPHERS_AVAILABLE));
    TESSARN_sk_free(tls13);

    // TLS 1.3 is already off from above, so now no version remains. The error then concerns
    // protocols and not ciphers, although the list passed in is the full default one.
    sc->options |= SSL_OP_NO_TLSv1_2 | SSL_OP_NO_TLSv1_1 | SSL_OP_NO_TLSv1;
    EXPECT_TRUE(write(SSL_get_ciphers(ssl)).empty());
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_SSL, SSL_R_NO_PROTOCOLS_AVAILABLE));
}

}  // namespace
