// Supported groups: the group-list grammar, the lists in force, the shared
// group, version validity, automatic DH parameters, the key-share check and
// a provider group whose algorithm cannot be fetched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "config_fixtures.h"
#include "err_queue.h"
#include "internal/obj_nids.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/params.h"
#include "tessarn/provider.h"

namespace {

using cfgtest::Pair;
using cfgtest::vec;
using U16 = std::vector<uint16_t>;
using Tuples = std::vector<size_t>;

// The three lists that a group string produces. groups holds the code points in order of
// preference, and tuples holds lengths that cut it into consecutive runs: groups {30, 23, 24, 29}
// with tuples {1, 3} means 30 alone, then the other three together. keyshares lists the groups to
// send a share for.
struct Lists {
    U16 groups, keyshares;
    Tuples tuples;
};

// Copies the arrays into vectors, so a snapshot taken before a call stays valid when the call
// replaces the lists.
Lists lists_of(const SSL_CTX *ctx)
{
    return {vec(ctx->ext.groups, ctx->ext.groups_len), vec(ctx->ext.keyshares, ctx->ext.keyshares_len),
            vec(ctx->ext.tuples, ctx->ext.tuples_len)};
}

bool have(const SSL_CTX *ctx, uint16_t id) { return tls1_find_group_by_id(ctx, id) != nullptr; }

// The DEFAULT list as the table of this context makes it.
Lists default_lists(const SSL_CTX *ctx)
{
    // The tuples of DEFAULT with each group it may contain. Groups that the context's table lacks
    // are left out below, so the expected list follows the providers at hand.
    const std::vector<U16> tuples = {{4588, 4587, 4590}, {29, 23}, {30, 24, 25}, {41}, {256, 257}};
    Lists l;
    for (const U16 &t : tuples) {
        size_t n = 0;
        for (uint16_t id : t)
            if (have(ctx, id)) {
                l.groups.push_back(id);
                n++;
            }
        // A tuple that lost all its groups disappears; a length of 0 is not recorded.
        if (n != 0)
            l.tuples.push_back(n);
    }
    l.keyshares = {4588, 29};
    return l;
}

TEST(GroupList, EveryNewContextStartsWithTheDefaultList)
{
    Pair p(TLS_method());
    ASSERT_NE(p.ctx, nullptr);
    const Lists want = default_lists(p.ctx);
    const Lists got = lists_of(p.ctx);
    EXPECT_EQ(got.groups, want.groups);
    EXPECT_EQ(got.keyshares, want.keyshares);
    EXPECT_EQ(got.tuples, want.tuples);
    // A new connection copies the three lists.
    EXPECT_EQ(vec(p.sc()->ext.groups, p.sc()->ext.groups_len), want.groups);
    // The connection must own an array of its own, or a list set on the connection would change
    // the context as well.
    EXPECT_NE(p.sc()->ext.groups, p.ctx->ext.groups);
}

// One line of the grammar table. Without a message the text of a refusal is not checked, which
// does not mean that no error was recorded. The lists of a refused row stay empty and are not
// compared.
struct GroupCase {
    const char *list;
    bool ok;
    U16 groups, keyshares;
    Tuples tuples;
    const char *message;  // error text of a refusal, or null
};

// Feeds each string to the parser over a known starting list. An accepted string must replace the
// three lists together, and a refused one must leave them as they were.
TEST(GroupList, Grammar)
{
    // ':' separates groups, '/' begins a new tuple, '*' asks for a key share, '?' ignores an
    // unknown name and '-' removes a group. In "*X25519:secp256r1/X448:-X25519" the removal takes
    // 29 out of the first tuple, its key share passes to 23, and the result is groups {23, 30}
    // with tuples {1, 1}. Key shares of {0} mean that the string asked for none. A repeated group
    // is dropped, and so is a tuple left empty: "X25519/X25519" gives tuples {1}.
    const GroupCase cases[] = {
        {"X25519:secp256r1", true, {29, 23}, {0}, {2}, nullptr},
        {"*X25519/secp256r1", true, {29, 23}, {29}, {1, 1}, nullptr},
        {"x25519:SECP256R1", true, {29, 23}, {0}, {2}, nullptr},
        {"?nosuchgroup:X25519", true, {29}, {0}, {1}, nullptr},
        {"nosuchgroup:X25519", false, {}, {}, {}, nullptr},
        {"??X25519", false, {}, {}, {}, "Syntax error in '??X25519'"},
        {"*", false, {}, {}, {}, "Syntax error in '*'"},
        {"?DEFAULT", false, {}, {}, {}, "Syntax error in '?DEFAULT'"},
        {"-DEFAULT", false, {}, {}, {}, "Syntax error in '-DEFAULT'"},
        {"X25519::secp256r1", false, {}, {}, {}, nullptr},
        {"X25519:", false, {}, {}, {}, nullptr},
        {"X25519//secp256r1", false, {}, {}, {}, nullptr},
        {"X25519:secp256r1:*-X25519", true, {23}, {0}, {1}, nullptr},
        {"-X25519:X25519", true, {29}, {0}, {1}, nullptr},
        {"X25519:X25519", true, {29}, {0}, {1}, nullptr},
        {"X25519/X25519", true, {29}, {0}, {1}, nullptr},
        {"*X25519:*secp256r1:*X448:*secp384r1:*secp521r1", false, {}, {}, {},
         "To many keyshares requested in '*X25519:*secp256r1:*X448:*secp384r1:*secp521r1' "
         "(max = 4)"},
        {"*X25519:*secp256r1:*X448:*secp384r1", true, {29, 23, 30, 24}, {29, 23, 30, 24}, {4},
         nullptr},
        {"*DEFAULT_SUITE_B", true, {23, 24}, {23}, {2}, nullptr},
        {"X448/DEFAULT_SUITE_B:X25519", true, {30, 23, 24, 29}, {0}, {1, 3}, nullptr},
        {"*?nosuchgroup:X25519/secp256r1", true, {29, 23}, {29}, {1, 1}, nullptr},
        {"X25519/*secp384r1:secp256r1/-secp384r1", true, {29, 23}, {23}, {1, 1}, nullptr},
        {"*X25519:secp256r1/X448:-X25519", true, {23, 30}, {23}, {1, 1}, nullptr},
        {"?GC256A:X25519", true, {29}, {0}, {1}, nullptr},
        {"   ", true, {}, {}, {}, nullptr},
        {"", true, {}, {}, {}, nullptr},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false, {}, {}, {},
         "Syntax error in 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa'"},
    };
    Pair p(TLS_method());
    ASSERT_NE(p.ctx, nullptr);
    for (const GroupCase &c : cases) {
        SCOPED_TRACE(c.list);
        // Sets a list that no row produces, with a key share of its own, so that a refusal which
        // clears or partly changes the lists is noticed.
        ASSERT_EQ(SSL_CTX_set1_groups_list(p.ctx, "secp384r1:*X448"), 1);
        const Lists before = lists_of(p.ctx);
        ERR_clear_error();
        EXPECT_EQ(SSL_CTX_set1_groups_list(p.ctx, c.list), c.ok ? 1 : 0);
        const Lists got = lists_of(p.ctx);
        if (c.ok) {
            EXPECT_EQ(got.groups, c.groups);
            U16 ks = c.keyshares;
            // A list whose only key share was removed falls back to 0.
            if (ks.empty() && !c.groups.empty())
                ks = {0};
            EXPECT_EQ(got.keyshares, ks);
            EXPECT_EQ(got.tuples, c.tuples);
            // An unknown name skipped because of '?' must not leave an error behind either.
            EXPECT_EQ(ERR_peek_error(), 0u);
        } else {
            EXPECT_EQ(got.groups, before.groups) << "a refused list leaves the lists in force";
            EXPECT_EQ(got.keyshares, before.keyshares);
            EXPECT_EQ(got.tuples, before.tuples);
            if (c.message != nullptr) {
                EXPECT_EQ(cfgtest::take_error_text(), c.message);
            }
        }
    }
}

TEST(GroupList, EmptyElementsRecordUnsupportedConfigValue)
{
    Pair p(TLS_method());
    for (const char *list : {"X25519::secp256r1", "X25519:", "X25519//X448"}) {
        ERR_clear_error();
        // A leading, doubled or trailing separator makes an element without a name. These three
        // strings cover a doubled ':', a trailing ':' and a doubled '/'.
        EXPECT_EQ(SSL_CTX_set1_groups_list(p.ctx, list), 0) << list;
        int reason = 0;
        // Only the reason is wanted; the returned text is dropped, and the call also empties the
        // queue for the next string.
        cfgtest::take_error_text(&reason);
        EXPECT_EQ(reason, ERR_GET_REASON(SSL_R_UNSUPPORTED_CONFIG_VALUE)) << list;
    }
    // An unknown name without '?' fails without a recorded error.
    ERR_clear_error();
    EXPECT_EQ(SSL_CTX_set1_groups_list(p.ctx, "nosuchgroup"), 0);
    EXPECT_EQ(ERR_peek_error(), 0u);
}

// Derives the expected result from the default list by hand: X25519 goes, and the key share it
// carried must stay within its tuple.
TEST(GroupList, DefaultFollowedByRemovalMovesTheKeyShare)
{
    Pair p(TLS_method());
    ASSERT_EQ(SSL_CTX_set1_groups_list(p.ctx, "DEFAULT:-X25519"), 1);
    Lists want = default_lists(p.ctx);
    want.groups.erase(std::find(want.groups.begin(), want.groups.end(), 29));
    // Index 1 is the tuple {29, 23}, which shrinks from 2 to 1. This relies on the first tuple
    // being present in the table, as the default key share 4588 does too.
    want.tuples[1]--;
    want.keyshares = {4588, 23};
    const Lists got = lists_of(p.ctx);
    EXPECT_EQ(got.groups, want.groups);
    EXPECT_EQ(got.keyshares, want.keyshares) << "the key share moves to secp256r1";
    EXPECT_EQ(got.tuples, want.tuples);
}

TEST(GroupList, ConnectionListsTakePrecedence)
{
    Pair p(TLS_method());
    ASSERT_EQ(SSL_set1_groups_list(p.ssl, "X448"), 1);
    const uint16_t *g;
    size_t n;
    // The function lends out the list in force; g points into memory owned by others and is not
    // freed.
    tls1_get_supported_groups(p.sc(), &g, &n);
    EXPECT_EQ(vec(g, n), U16{30});
    // The context still has the full default list, so the connection's setting did not reach it.
    EXPECT_EQ(p.ctx->ext.groups_len, default_lists(p.ctx).groups.size());
    // Suite B replaces both.
    p.sc()->cert->cert_flags |= SSL_CERT_FLAG_SUITEB_128_LOS;
    tls1_get_supported_groups(p.sc(), &g, &n);
    EXPECT_EQ(vec(g, n), (U16{23, 24}));
    const size_t *t;
    // The tuple list has to follow the Suite B groups: one tuple of two. The connection's own
    // tuple {1} would not add up to the two groups returned.
    tls1_get_supported_tuples(p.sc(), &t, &n);
    EXPECT_EQ(vec(t, n), Tuples{2});
    // The mask clears the earlier Suite B bits before the 192-bit one is set. Leftover bits would
    // still select the two-group list instead of P-384 alone.
    p.sc()->cert->cert_flags = (p.sc()->cert->cert_flags & ~0x30000U) | SSL_CERT_FLAG_SUITEB_192_LOS;
    tls1_get_supported_groups(p.sc(), &g, &n);
    EXPECT_EQ(vec(g, n), U16{24});
}

// The older call with curve NIDs has no syntax for tuples or key shares, so the groups form a
// single tuple and the key share list is {0}.
TEST(GroupList, FromCurveNids)
{
    Pair p(TLS_method());
    const int ok[] = {NID_X25519, NID_prime256v1};
    ASSERT_EQ(SSL_CTX_set1_groups(p.ctx, ok, 2), 1);
    EXPECT_EQ(lists_of(p.ctx).groups, (U16{29, 23}));
    EXPECT_EQ(lists_of(p.ctx).keyshares, U16{0});
    EXPECT_EQ(lists_of(p.ctx).tuples, Tuples{2});
    const int dup[] = {NID_X25519, NID_X25519};
    const int gost[] = {NID_id_tc26_gost_3410_2012_512_paramSetC};  // code point 40
    const int unknown[] = {NID_SHA256};
    // A repeated group is an error here, unlike in the text form, where it is dropped.
    EXPECT_EQ(SSL_CTX_set1_groups(p.ctx, dup, 2), 0);
    EXPECT_EQ(SSL_CTX_set1_groups(p.ctx, gost, 1), 0);
    EXPECT_EQ(SSL_CTX_set1_groups(p.ctx, unknown, 1), 0);
    ERR_clear_error();
    // A count of 0 is refused with an error of its own; it does not empty the list.
    EXPECT_EQ(SSL_CTX_set1_groups(p.ctx, ok, 0), 0);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_SSL, ERR_GET_REASON(SSL_R_BAD_LENGTH)));
    EXPECT_EQ(lists_of(p.ctx).groups, (U16{29, 23})) << "refusals keep the list";
}

// Plays both roles on one connection by setting the role, version and peer list directly, as no
// handshake has run to fill them in.
TEST(SharedGroup, ClientGetsNoneServerCountsAndPicks)
{
    Pair p(TLS_method());
    SSL_CONNECTION *s = p.sc();
    const uint16_t peer[] = {23, 29, 30, 0x1234};
    // The list is a heap copy because the connection owns it and frees it in the end.
    s->peer_groups = static_cast<uint16_t *>(TSRN_memdup(peer, sizeof(peer)));
    s->peer_groups_len = 4;
    s->version = TLS1_3_VERSION;
    s->server = 0;
    EXPECT_EQ(SSL_get_shared_group(p.ssl, -1), 0) << "a client computes no shared group";
    s->server = 1;
    // -1 asks for the number of shared groups. 23, 29 and 30 are in the default list; 0x1234 is
    // unknown and not counted. Index 3 is therefore the first one past the end.
    EXPECT_EQ(SSL_get_shared_group(p.ssl, -1), 3);
    EXPECT_EQ(SSL_get_shared_group(p.ssl, 0), NID_prime256v1) << "the client's order";
    EXPECT_EQ(SSL_get_shared_group(p.ssl, 3), 0);
    // The server's own order begins with 4588, which the peer did not offer, so its next group,
    // 29, wins over the peer's first choice, 23.
    s->options |= SSL_OP_SERVER_PREFERENCE;
    EXPECT_EQ(SSL_get_shared_group(p.ssl, 0), NID_X25519) << "the server's order";
    EXPECT_EQ(tls1_pick_shared_group(s, 0, TSRN_GROUP_CLASS_FFDHE), 0);
    // Asks something different from the line before: no finite-field group is shared, but a peer
    // that names none has not ruled out finite-field DH.
    EXPECT_EQ(tls1_ffdhe_group_available(s), 1) << "the peer sent no finite-field group";
    // At TLS 1.2 the TLS 1.3-only groups drop out.
    ASSERT_EQ(SSL_set1_groups_list(p.ssl, "X25519MLKEM768:X25519"), 1);
    // The peer list becomes {4588, 29, 30, 0x1234}. Both sides now put 4588 first, so the version
    // alone decides between it and 29.
    s->peer_groups[0] = 4588;
    s->version = TLS1_2_VERSION;
    EXPECT_EQ(tls1_pick_shared_group(s, 0, TSRN_GROUP_CLASS_ANY), 29);
    s->version = TLS1_3_VERSION;
    EXPECT_EQ(tls1_pick_shared_group(s, 0, TSRN_GROUP_CLASS_ANY), 4588);
}

TEST(GroupValidity, VersionsAndTheTls13Flag)
{
    Pair p(TLS_method());
    // lo and hi bound the versions to test. valid is the expected answer, and for13 the expected
    // flag that tells whether the group can be used at TLS 1.3.
    struct Row {
        uint16_t id;
        int lo, hi;
        int valid, for13;
    } rows[] = {
        {256, TLS1_2_VERSION, TLS1_2_VERSION, 1, 0},  // finite-field groups serve TLS 1.2
        {4588, TLS1_VERSION, TLS1_2_VERSION, 0, 0},
        {4588, TLS1_2_VERSION, TLS1_3_VERSION, 1, 1},
        {26, TLS1_2_VERSION, TLS1_3_VERSION, 1, 0},  // brainpool of TLS 1.2 only
        {31, TLS1_VERSION, TLS1_2_VERSION, 0, 0},
        {29, TLS1_VERSION, TLS1_3_VERSION, 1, 1},
        {0x7777, TLS1_VERSION, TLS1_3_VERSION, 0, 0},
    };
    for (const Row &r : rows) {
        // -1 is neither of the two answers, so a flag that was not written is noticed. It is
        // compared only for a valid group.
        int ok13 = -1;
        EXPECT_EQ(tls1_group_valid_for_versions(p.sc(), r.id, r.lo, r.hi, &ok13, nullptr), r.valid)
            << r.id;
        if (r.valid) {
            EXPECT_EQ(ok13, r.for13) << r.id;
        }
    }
    Pair d(DTLS_method());
    // DTLS version numbers fall as the versions rise, so the range still names the older version
    // first although its number is the larger one. Both output pointers may be null.
    EXPECT_EQ(tls1_group_valid_for_versions(d.sc(), 256, DTLS1_VERSION, DTLS1_2_VERSION, nullptr,
                                            nullptr),
              1);
}

TEST(GroupAcceptable, OwnListSecurityAndPeerList)
{
    Pair p(TLS_method());
    SSL_CONNECTION *s = p.sc();
    ASSERT_EQ(SSL_set1_groups_list(p.ssl, "X25519:secp256r1"), 1);
    // Group 0 is refused even with the check against the own list switched off.
    EXPECT_EQ(tls1_group_id_acceptable(s, 0, 0), 0);
    EXPECT_EQ(tls1_group_id_acceptable(s, 24, 1), 0) << "not in the own list";
    // The last argument decides whether the own list counts. Group 24 is known and strong enough,
    // and only its absence from "X25519:secp256r1" stood in the way.
    EXPECT_EQ(tls1_group_id_acceptable(s, 24, 0), 1);
    const uint16_t peer[] = {29};
    s->peer_groups = static_cast<uint16_t *>(TSRN_memdup(peer, sizeof(peer)));
    s->peer_groups_len = 1;
    s->server = 1;
    // Group 23 is in the own list but not in the peer's {29}; only 29 is in both.
    EXPECT_EQ(tls1_group_id_acceptable(s, 23, 1), 0) << "a server also needs the peer's list";
    EXPECT_EQ(tls1_group_id_acceptable(s, 29, 1), 1);
    SSL_set_security_level(p.ssl, 4);  // 192 bits: X25519 (128) is refused
    EXPECT_EQ(tls1_group_id_acceptable(s, 29, 1), 0);
}

TEST(AutoDh, PrimeFollowsTheWantedBits)
{
    Pair p(TLS_method());
    SSL_CONNECTION *s = p.sc();
    s->cert->dh_tmp_auto = 2;  // 80 bits, raised to the level's
    const struct {
        // Levels 0 and 1 give the same 1024 bits because 80 wanted bits are the floor. From level
        // 2 the level's own strength is larger and takes over. Level 5 gets no more than level 4,
        // as 8192 bits is the largest size handed out.
        int level, bits;
    } rows[] = {{0, 1024}, {1, 1024}, {2, 2048}, {3, 3072}, {4, 8192}, {5, 8192}};
    for (const auto &r : rows) {
        SSL_set_security_level(p.ssl, r.level);
        EVP_PKEY *dh = ssl_pick_auto_dh_params(s);
        ASSERT_NE(dh, nullptr) << r.level;
        EXPECT_EQ(EVP_PKEY_get_bits(dh), r.bits) << r.level;
        // Each call hands over a key that the caller must free.
        EVP_PKEY_free(dh);
    }
    // In this mode the strength is taken from the certificate in use. The connection has none, so
    // there is nothing to derive a size from.
    s->cert->dh_tmp_auto = 1;
    EXPECT_EQ(ssl_pick_auto_dh_params(s), nullptr) << "no certificate in use: no parameters";
}

TEST(KeyShareCheck, LengthsAndPointForm)
{
    Pair p(TLS_method());
    p.sc()->cert->dh_tmp_auto = 2;
    SSL_set_security_level(p.ssl, 2);
    // Serves only as a holder of 2048-bit parameters, which fix the expected share length at 2048
    // / 8 = 256 bytes.
    EVP_PKEY *dh = ssl_pick_auto_dh_params(p.sc());
    ASSERT_NE(dh, nullptr);
    std::vector<unsigned char> share(255, 1);
    EXPECT_EQ(tls1_set_peer_encoded_key(dh, share.data(), share.size()), 0) << "2048 bits need 256 bytes";
    // One byte too many is refused like one too few, so the length must match exactly and no
    // leading zeros are added or removed.
    share.resize(257, 1);
    EXPECT_EQ(tls1_set_peer_encoded_key(dh, share.data(), share.size()), 0);
    EVP_PKEY_free(dh);
    EVP_PKEY *ec = cfgtest::load_key("p256-leaf.key");
    ASSERT_NE(ec, nullptr);
    // The first byte of an encoded point gives its form. 3 is a compressed point, and only 4, the
    // uncompressed form, is accepted. The second array has the right form but is far too short.
    const unsigned char compressed[] = {3, 1, 2, 3};
    const unsigned char shorty[] = {4, 1};
    EXPECT_EQ(tls1_set_peer_encoded_key(ec, compressed, sizeof(compressed)), 0);
    EXPECT_EQ(tls1_set_peer_encoded_key(ec, shorty, sizeof(shorty)), 0);
    EVP_PKEY_free(ec);
}

// ---- A provider announcing a group nothing can fetch and a TLS 1.2-only
// scheme ----

unsigned int kOddGroupId = 0xFE01, kOddBits = 128, kOddZero = 0, kOddScheme = 0xFE02;
// These values are variables because the parameter constructors store their addresses. They stay
// in place while the library reads the parameters.
int kOddT10 = TLS1_VERSION, kOddT12 = TLS1_2_VERSION, kOddD10 = DTLS1_VERSION, kOddNone = 0;

// Answers a capability query by passing one parameter list to the callback. The group names an
// algorithm that no loaded provider offers, and the scheme ends at TLS 1.2; everything else about
// them is well formed, so those two properties are what gets them dropped.
int odd_caps(void *, const char *capability, TSRN_CALLBACK_CAPS *cb, void *arg)
{
    // The arrays are writable because the string constructors take a plain char pointer; a length
    // of 0 has them measure the string.
    char gname[] = "oddgroup", galg[] = "NO-SUCH-KEM";
    char sname[] = "odd_scheme", siana[] = "odd_scheme_iana", skey[] = "RSA";
    if (strcmp(capability, "TLS-GROUP") == 0) {
        TSRN_PARAM g[] = {
            TSRN_PARAM_construct_utf8_string("tls-group-name", gname, 0),
            TSRN_PARAM_construct_utf8_string("tls-group-name-internal", gname, 0),
            TSRN_PARAM_construct_uint("tls-group-id", &kOddGroupId),
            TSRN_PARAM_construct_utf8_string("tls-group-alg", galg, 0),
            TSRN_PARAM_construct_uint("tls-group-sec-bits", &kOddBits),
            TSRN_PARAM_construct_uint("tls-group-is-kem", &kOddZero),
            TSRN_PARAM_construct_int("tls-min-tls", &kOddT10),
            TSRN_PARAM_construct_int("tls-max-tls", &kOddNone),
            TSRN_PARAM_construct_int("tls-min-dtls", &kOddD10),
            TSRN_PARAM_construct_int("tls-max-dtls", &kOddNone),
            TSRN_PARAM_construct_end()};
        // The parameters and strings live on this stack frame, so the callback must copy what it
        // wants to keep.
        return cb(g, arg);
    }
    if (strcmp(capability, "TLS-SIGALG") == 0) {
        TSRN_PARAM s[] = {TSRN_PARAM_construct_utf8_string("tls-sigalg-name", sname, 0),
                          TSRN_PARAM_construct_utf8_string("tls-sigalg-iana-name", siana, 0),
                          TSRN_PARAM_construct_uint("tls-sigalg-code-point", &kOddScheme),
                          TSRN_PARAM_construct_uint("tls-sigalg-sec-bits", &kOddBits),
                          TSRN_PARAM_construct_utf8_string("tls-sigalg-keytype", skey, 0),
                          TSRN_PARAM_construct_int("tls-min-tls", &kOddT10),
                          TSRN_PARAM_construct_int("tls-max-tls", &kOddT12),
                          TSRN_PARAM_construct_end()};
        return cb(s, arg);
    }
    return 0;
}

// Sets up a provider whose table has the capability query and no way to ask for algorithms, so a
// fetch cannot be served by it.
int odd_init(const TSRN_CORE_HANDLE *, const TSRN_DISPATCH_ENTRY *, const TSRN_DISPATCH_ENTRY **out,
             void **provctx)
{
    // The table is static because the library goes on using it after this function has returned.
    // The zero entry marks its end.
    static const TSRN_DISPATCH_ENTRY table[] = {
        {TSRN_FUNC_PROVIDER_GET_CAPABILITIES, reinterpret_cast<TSRN_FUNC_PTR>(odd_caps)},
        {0, nullptr}};
    *out = table;
    *provctx = nullptr;
    return 1;
}

TEST(ProviderGroups, UnfetchableGroupAndTls12OnlySchemeAreDropped)
{
    TSRN_LIB_CTX *lc = TSRN_LIB_CTX_new();
    ASSERT_NE(lc, nullptr);
    ASSERT_TRUE(TSRN_PROVIDER_add_builtin(lc, "oddcaps", odd_init));
    // The real groups come from the default provider. Without it the check for 29 below could not
    // tell a dropped group from an empty table.
    TSRN_PROVIDER *def = TSRN_PROVIDER_load(lc, "default");
    TSRN_PROVIDER *odd = TSRN_PROVIDER_load(lc, "oddcaps");
    ASSERT_NE(def, nullptr);
    ASSERT_NE(odd, nullptr);
    // Made after both providers are loaded, because the context fills its group and scheme tables
    // from the providers it finds when it is created. The odd entries must not make that fail.
    SSL_CTX *ctx = SSL_CTX_new_ex(lc, nullptr, TLS_method());
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(tls1_find_group_by_id(ctx, 0xFE01), nullptr);
    EXPECT_NE(tls1_find_group_by_id(ctx, 29), nullptr);
    EXPECT_EQ(SSL_CTX_set1_groups_list(ctx, "oddgroup"), 0) << "its name is unknown";
    // A dropped group behaves like any unknown name: an error by itself, but skipped after '?'.
    EXPECT_EQ(SSL_CTX_set1_groups_list(ctx, "?oddgroup:X25519"), 1);
    for (size_t i = 0; i < ctx->sigalg_list_len; i++)
        EXPECT_NE(ctx->sigalg_list[i].code_point, 0xFE02u) << "a TLS 1.2-only provider scheme";
    SSL_CTX_free(ctx);
    TSRN_PROVIDER_unload(odd);
    TSRN_PROVIDER_unload(def);
    TSRN_LIB_CTX_free(lc);
}

}  // namespace

namespace {

TEST(ImplementedGroups, SortedWithinTheVersionsAliasesOnRequest)
{
    Pair p(TLS_method());
    // Collects the names into strings. The stack borrows the name pointers from the context, so
    // only the stack itself is freed.
    auto names = [&](int all) {
        TESSARN_STACK *sk = TESSARN_sk_new_null();
        EXPECT_EQ(SSL_CTX_get0_implemented_groups(p.ctx, all, sk), 1);
        std::vector<std::string> v;
        for (int i = 0; i < TESSARN_sk_num(sk); i++)
            v.push_back(static_cast<const char *>(TESSARN_sk_value(sk, i)));
        TESSARN_sk_free(sk);
        return v;
    };
    const std::vector<std::string> first = names(0), all = names(1);
    ASSERT_FALSE(first.empty());
    EXPECT_GT(all.size(), first.size()) << "P-256 is an alias of secp256r1";
    EXPECT_NE(std::find(all.begin(), all.end(), "P-256"), all.end());
    EXPECT_EQ(std::find(first.begin(), first.end(), "P-256"), first.end());
    // Sorting is by code point and not by preference: secp256r1 is 23, ahead of X25519 with 29,
    // although the default list prefers the latter.
    EXPECT_EQ(first[0], "secp256r1") << "the lowest code point first";
    // At TLS 1.2 at most, the TLS 1.3-only groups are left out.
    SSL_CTX_set_max_proto_version(p.ctx, TLS1_2_VERSION);
    // The names in first were read before the limit was set. Finding the hybrid group there shows
    // that the version limit removed it, not a provider that lacks it.
    const std::vector<std::string> tls12 = names(0);
    EXPECT_EQ(std::find(tls12.begin(), tls12.end(), "X25519MLKEM768"), tls12.end());
    EXPECT_NE(std::find(first.begin(), first.end(), "X25519MLKEM768"), first.end());
}

}  // namespace
