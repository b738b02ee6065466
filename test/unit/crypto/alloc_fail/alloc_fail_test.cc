// Failed allocations across the library: representative calls of every
// family run with each of their allocations failing in turn. A run must not
// crash, must free everything it took (the live-block count returns to where
// it was; ASan checks the rest), and a call that reports failure leaves an
// error on the queue. Calls that succeed despite a failure (a cache that
// could not grow, say) must still give the right result.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "alloc_hooks.h"
#include "internal/hashtable.h"
#include "internal/namemap.h"
#include "internal/packet.h"
#include "internal/property.h"
#include "test_provider.h"
#include "tessarn/bio.h"
#include "tessarn/bn.h"
#include "tessarn/buffer.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/lhash.h"
#include "tessarn/libctx.h"
#include "tessarn/param_build.h"
#include "tessarn/params.h"
#include "tessarn/params_util.h"
#include "tessarn/provider.h"
#include "tessarn/rand.h"
#include "tessarn/stack.h"

namespace {

// A call under test: returns whether it succeeded; on success it has
// checked its own result. `raises`: a failure must leave an error queued.
struct Case {
    const char *name;
    bool raises;
    // Called many times in one process, on the main thread for the clean run and on a new thread
    // for each run after it, so it must leave nothing behind that changes the next run.
    std::function<bool()> run;
};

// SHA-256("abc"), FIPS 180-4 example.
const unsigned char kAbc256[32] = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                                   0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                                   0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};

// A fresh library context with the test provider loaded.
struct TestCtx {
    // Members are initialised in this order, so ctx is set, possibly to null, before the
    // constructor body tests it.
    TSRN_LIB_CTX *ctx = TSRN_LIB_CTX_new();
    TSRN_PROVIDER *prov = nullptr;
    bool ok = false;
    // A constructor cannot return failure, so callers must test ok before using ctx or prov. The
    // provider has to be registered in the context before it can be loaded by name.
    TestCtx()
    {
        if (ctx != nullptr && evp_test_provider_register(ctx))
            prov = TSRN_PROVIDER_load(ctx, "evp-test");
        ok = prov != nullptr;
    }
    // Also runs for a half-built object: prov may be null, and so may ctx. The provider goes first
    // because it was loaded into the context.
    ~TestCtx()
    {
        if (prov != nullptr)
            TSRN_PROVIDER_unload(prov);
        TSRN_LIB_CTX_free(ctx);
    }
};

bool fetch_and_digest()
{
    // Declared first so that its destructor runs last, after the explicit frees at the end: the
    // digest is gone before its provider is unloaded.
    TestCtx t;
    if (!t.ok)
        return false;
    EVP_MD *md = EVP_MD_fetch(t.ctx, "SHA-256", nullptr);
    if (md == nullptr)
        return false;
    EVP_MD_CTX *mctx = EVP_MD_CTX_new();
    unsigned char out[32];
    unsigned int n = 0;
    // Each step runs only if the one before it worked, and every outcome falls through to the same
    // two frees. The message is split as "a" and "bc" so the digest has to carry state between
    // updates.
    bool ok = mctx != nullptr && EVP_DigestInit_ex(mctx, md, nullptr) == 1
              && EVP_DigestUpdate(mctx, "a", 1) == 1 && EVP_DigestUpdate(mctx, "bc", 2) == 1
              && EVP_DigestFinal_ex(mctx, out, &n) == 1;
    // A wrong digest is reported through EXPECT and not through the return value, so it fails the
    // test even in a run where a failed allocation would excuse a false return.
    if (ok) {
        EXPECT_EQ(n, 32u);
        EXPECT_EQ(memcmp(out, kAbc256, 32), 0);
    }
    EVP_MD_CTX_free(mctx);
    EVP_MD_free(md);
    return ok;
}

bool quick_digest()
{
    // The one-shot call leaves no object here to free, so an early return is enough; the context
    // and provider go with t.
    TestCtx t;
    if (!t.ok)
        return false;
    unsigned char out[32];
    size_t n = 0;
    if (EVP_Q_digest(t.ctx, "SHA2-256", nullptr, "abc", 3, out, &n) != 1)
        return false;
    EXPECT_EQ(n, 32u);
    EXPECT_EQ(memcmp(out, kAbc256, 32), 0);
    return true;
}

bool cipher_round_trip()
{
    TestCtx t;
    if (!t.ok)
        return false;
    EVP_CIPHER *c = EVP_CIPHER_fetch(t.ctx, "AES-128-CBC", nullptr);
    if (c == nullptr)
        return false;
    const unsigned char key[16] = {1, 2, 3}, iv[16] = {4, 5, 6};
    unsigned char msg[40], ct[64], pt[64];
    for (int i = 0; i < 40; i++)
        msg[i] = (unsigned char)i;
    int n1 = 0, n2 = 0, m1 = 0, m2 = 0;
    EVP_CIPHER_CTX *e = EVP_CIPHER_CTX_new();
    // One context is used for both directions, so the second init must replace the encryption
    // state. The && chain also guarantees that n1 and m1 are set before they serve as offsets into
    // ct and pt.
    bool ok = e != nullptr && EVP_CipherInit_ex(e, c, nullptr, key, iv, 1) == 1
              && EVP_CipherUpdate(e, ct, &n1, msg, 40) == 1 && EVP_CipherFinal_ex(e, ct + n1, &n2) == 1
              && EVP_CipherInit_ex(e, c, nullptr, key, iv, 0) == 1
              && EVP_CipherUpdate(e, pt, &m1, ct, n1 + n2) == 1
              && EVP_CipherFinal_ex(e, pt + m1, &m2) == 1;
    if (ok) {
        // 40 bytes are two full blocks plus 8, and padding fills the third, giving 48. Decryption
        // strips those 8 bytes again, giving 40.
        EXPECT_EQ(n1 + n2, 48);
        EXPECT_EQ(m1 + m2, 40);
        EXPECT_EQ(memcmp(pt, msg, 40), 0);
    }
    EVP_CIPHER_CTX_free(e);
    EVP_CIPHER_free(c);
    return ok;
}

bool properties()
{
    TSRN_LIB_CTX *ctx = TSRN_LIB_CTX_new();
    if (ctx == nullptr)
        return false;
    // The three parses do not depend on one another, so later ones still run after an earlier one
    // fails. Any of d, q and q2 may then be null.
    TSRN_PROPERTY_LIST *d = tsrn_parse_property(ctx, "provider=sweep,fips=no,sweep.size=3");
    TSRN_PROPERTY_LIST *q = tsrn_parse_query(ctx, "provider=sweep,?fips=yes", 1);
    TSRN_PROPERTY_LIST *q2 = tsrn_parse_query(ctx, "sweep.size=3,sweep.colour=blue", 1);
    // Merging needs both queries, so it is skipped if either is null. The result is only checked
    // for existence; the score below is taken from q.
    TSRN_PROPERTY_LIST *m = q != nullptr && q2 != nullptr ? tsrn_property_list_merge(q, q2) : nullptr;
    bool ok = m != nullptr && d != nullptr;
    if (ok) {
        // d matches provider=sweep but says fips=no, while q asks for ?fips=yes. The question mark
        // makes that a preference, so the mismatch must not reject d and the score stays at least
        // 1.
        EXPECT_GE(tsrn_property_query_score(q, d), 1);
    }
    tsrn_property_list_free(m);
    tsrn_property_list_free(q2);
    tsrn_property_list_free(q);
    tsrn_property_list_free(d);
    TSRN_LIB_CTX_free(ctx);
    return ok;
}

bool name_map()
{
    TSRN_NAMEMAP *nm = tsrn_namemap_ctx_new(nullptr);
    if (nm == nullptr)
        return false;
    // The colon separates three names that share one number; passing 0 asks for a new one.
    int a = tsrn_namemap_add_names(nm, 0, "SWEEP-1:sweep-one:S1", ':');
    int b = a > 0 ? tsrn_namemap_add_name(nm, 0, "SWEEP-2") : 0;
    bool ok = a > 0 && b > 0;
    if (ok) {
        // The name was added as "S1" and is looked up as "s1", so this also checks that case is
        // ignored.
        EXPECT_EQ(tsrn_namemap_name_to_number(nm, "s1"), a);
        EXPECT_NE(a, b);
    }
    tsrn_namemap_ctx_free(nm);
    return ok;
}

bool stack()
{
    TESSARN_STACK *st = TESSARN_sk_new_null();
    if (st == nullptr)
        return false;
    // Only the addresses are stored, never the contents. Static storage keeps them the same from
    // run to run.
    static int items[100];
    bool ok = true;
    for (int i = 0; ok && i < 100; i++)
        ok = TESSARN_sk_push(st, &items[i]) > 0;
    // The copy is made only from a complete stack. Inserting one more item into it gives 100 + 1 =
    // 101, and both stacks are freed separately.
    TESSARN_STACK *dup = ok ? TESSARN_sk_dup(st) : nullptr;
    ok = ok && dup != nullptr && TESSARN_sk_insert(dup, &items[0], 3) > 0;
    if (ok) {
        EXPECT_EQ(TESSARN_sk_num(dup), 101);
    }
    TESSARN_sk_free(dup);
    TESSARN_sk_free(st);
    return ok;
}

uint32_t str_hash(const void *p)
{
    return TESSARN_LH_string_hash(static_cast<const char *>(p));
}
int str_cmp(const void *a, const void *b)
{
    return strcmp(static_cast<const char *>(a), static_cast<const char *>(b));
}

bool lhash()
{
    TESSARN_LHASH *lh = TESSARN_LH_new(str_hash, str_cmp);
    if (lh == nullptr)
        return false;
    // The table holds pointers to these strings, so they must outlive it. The longest, "k199",
    // takes 5 of the 8 bytes with its terminator.
    static char keys[200][8];
    bool ok = true;
    for (int i = 0; ok && i < 200; i++) {
        snprintf(keys[i], sizeof(keys[i]), "k%d", i);
        // The return value is not used to detect failure; the table's error count is read after
        // each insert, and the loop stops at the first error.
        TESSARN_LH_insert(lh, keys[i]);
        ok = TESSARN_LH_error(lh) == 0;
    }
    if (ok) {
        EXPECT_EQ(TESSARN_LH_num_items(lh), 200u);
        // The key passed in is a different "k150" from the stored one, so the match is by content,
        // and the result must be the very pointer that was inserted.
        EXPECT_EQ(TESSARN_LH_retrieve(lh, "k150"), keys[150]);
    }
    TESSARN_LH_free(lh);
    return ok;
}

bool hash_table()
{
    TSRN_HT_CONFIG conf{};
    // A small starting size against 300 inserts, so that growing the table is part of what gets
    // swept.
    conf.init_neighborhoods = 4;
    conf.collision_check = 1;
    conf.no_rcu = 1;
    TSRN_HASHTABLE *ht = tsrn_hashtable_new(&conf);
    if (ht == nullptr)
        return false;
    static uint64_t vals[300];
    bool ok = true;
    // The key is the eight bytes of the counter, so all 300 keys differ and the final count must
    // be exactly 300.
    for (uint64_t i = 0; ok && i < 300; i++) {
        TSRN_HT_KEY key{};
        tsrn_ht_key_set(&key, &i, sizeof(i));
        TSRN_HT_VALUE v{&vals[i], 1};
        ok = tsrn_hashtable_insert(ht, &key, &v, nullptr) == 1;
    }
    if (ok) {
        EXPECT_EQ(tsrn_hashtable_count(ht), 300u);
    }
    tsrn_hashtable_free(ht);
    return ok;
}

bool bio_chain()
{
    BIO *mem = BIO_new(BIO_s_mem());
    BIO *buf = BIO_new(BIO_f_buffer());
    if (mem == nullptr || buf == nullptr) {
        BIO_free(mem);
        BIO_free(buf);
        return false;
    }
    // From here on the two are one chain with buf at its head: writes pass through the buffer to
    // mem, and BIO_free_all releases both.
    BIO *chain = BIO_push(buf, mem);
    std::string data(5000, 'x');
    // The flushes push buffered bytes down to mem, whose length is read next: 5000 bytes plus the
    // 5 of "n=42\n" make 5005.
    bool ok = BIO_write(chain, data.data(), (int)data.size()) == (int)data.size()
              && BIO_flush(chain) == 1 && BIO_printf(chain, "%s=%d\n", "n", 42) == 5
              && BIO_flush(chain) == 1;
    if (ok) {
        char *p = nullptr;
        long n = BIO_get_mem_data(mem, &p);
        EXPECT_EQ(n, 5005);
    }
    BIO_free_all(chain);
    return ok;
}

bool error_queue()
{
    // Queues an error with formatted text before anything else, so allocations made while
    // recording an error are hit too. Losing the text is tolerated: success only means that
    // something was printed.
    ERR_raise_data(ERR_LIB_CRYPTO, ERR_R_PASSED_INVALID_ARGUMENT, "value %d of %s", 7, "sweep");
    BIO *mem = BIO_new(BIO_s_mem());
    if (mem == nullptr)
        return false;
    ERR_print_errors(mem);
    char *p = nullptr;
    long n = BIO_get_mem_data(mem, &p);
    bool ok = n > 0;
    BIO_free(mem);
    return ok;
}

bool wpacket()
{
    BUF_MEM *bm = BUF_MEM_new();
    if (bm == nullptr)
        return false;
    WPACKET pkt;
    bool ok = WPACKET_init(&pkt, bm) == 1;
    if (!ok) {
        BUF_MEM_free(bm);
        return false;
    }
    std::string blob(3000, 'y');
    // A 2-byte length prefix, 3000 bytes of body and a 4-byte integer add up to the 3006 checked
    // below. The total is read before the packet is finished.
    ok = WPACKET_open_sub_len(&pkt, 2) == 1
         && WPACKET_copy_bytes(&pkt, blob.data(), blob.size()) == 1 && WPACKET_close(&pkt) == 1
         && WPACKET_put_bytes_u32(&pkt, 0x01020304) == 1;
    size_t written = 0;
    ok = ok && WPACKET_get_total_written(&pkt, &written) == 1;
    if (ok) {
        EXPECT_EQ(written, 3006u);
    }
    // A packet that failed part-way is still finished: that drops its open
    // sub-packets and frees its bookkeeping.
    if (WPACKET_finish(&pkt) != 1) {
        WPACKET_drop_subs(&pkt);
        ok = false;
    }
    // The buffer belongs to this function and not to the packet, so it is freed last, once the
    // packet no longer writes to it.
    BUF_MEM_free(bm);
    return ok;
}

bool param_builder()
{
    TSRN_PARAM_BLD *bld = TSRN_PARAM_BLD_new();
    BIGNUM *bn = BN_create_secure();
    bool ok = bld != nullptr && bn != nullptr && BN_assign_word(bn, 0xDEADBEEF) == 1
              && TSRN_PARAM_BLD_push_utf8_string(bld, "name", "sweep", 0) == 1
              && TSRN_PARAM_BLD_push_BN(bld, "secret", bn) == 1
              && TSRN_PARAM_BLD_push_int(bld, "n", 5) == 1;
    TSRN_PARAM *p = ok ? TSRN_PARAM_BLD_to_param(bld) : nullptr;
    TSRN_PARAM *d = p != nullptr ? TSRN_PARAM_merge(p, nullptr) : nullptr;
    // Replaces the earlier value without losing a failure: d can be non-null only if p was, and p
    // only if every push succeeded.
    ok = d != nullptr;
    if (ok) {
        int n = 0;
        EXPECT_EQ(TSRN_PARAM_get_int(TSRN_PARAM_locate(d, "n"), &n), 1);
        EXPECT_EQ(n, 5);
    }
    // The merged array goes before the one it was made from, in case it refers to p's data. p
    // carries the secret number, hence the clearing free.
    TSRN_PARAM_free(d);
    TSRN_PARAM_clear_free(p);
    BN_release(bn);
    TSRN_PARAM_BLD_free(bld);
    return ok;
}

bool big_numbers()
{
    BN_CTX *ctx = BN_CTX_create();
    // These start null because the decimal parser creates the numbers itself. After a failure they
    // may still be null when released.
    BIGNUM *a = nullptr, *b = nullptr;
    BIGNUM *r = BN_create(), *q = BN_create(), *m = BN_create();
    bool ok = ctx != nullptr && r != nullptr && q != nullptr && m != nullptr
              && BN_from_decimal_text(&a, "123456789012345678901234567890123456789") > 0
              && BN_from_decimal_text(&b, "98765432109876543210987") > 0
              && BN_multiply(r, a, b, ctx) == 1 && BN_div(q, m, r, b, ctx) == 1;
    char *text = ok ? BN_to_decimal_text(q) : nullptr;
    ok = text != nullptr;
    if (ok) {
        // r is a times b, so dividing by b must give back a with remainder zero, which checks
        // multiplication and division against each other.
        EXPECT_STREQ(text, "123456789012345678901234567890123456789");
        EXPECT_TRUE(BN_test_zero(m));
    }
    TSRN_free(text);
    BN_release(a);
    BN_release(b);
    BN_release(r);
    BN_release(q);
    BN_release(m);
    BN_CTX_release(ctx);
    return ok;
}

// The random generator chain built on first use: seed source, primary and
// the thread's two generators.
bool random_chain()
{
    TSRN_LIB_CTX *ctx = TSRN_LIB_CTX_new();
    if (ctx == nullptr)
        return false;
    TSRN_PROVIDER *prov = TSRN_PROVIDER_load(ctx, "default");
    // Both buffers start as zeros, so the comparison below also catches the case where neither was
    // filled. Two random 48-byte strings are equal with negligible probability.
    unsigned char a[48] = {0}, b[48] = {0};
    bool ok = prov != nullptr && RAND_bytes_ex(ctx, a, sizeof(a), 0) == 1
              && RAND_priv_bytes_ex(ctx, b, sizeof(b), 0) == 1;
    if (ok) {
        EXPECT_NE(0, memcmp(a, b, sizeof(a)));
    }
    if (prov != nullptr)
        TSRN_PROVIDER_unload(prov);
    TSRN_LIB_CTX_free(ctx);
    return ok;
}
// For entries marked false a failed run need not queue an error, but the leak check still applies.
// Names must stay distinct after punctuation is turned into underscores, since they become test
// names.
const Case kCases[] = {
    {"provider, fetch and digest", true, fetch_and_digest},
    {"quick digest", true, quick_digest},
    {"cipher round trip", true, cipher_round_trip},
    {"properties", true, properties},
    {"name map", true, name_map},
    {"stack", false, stack},
    {"linear hash", false, lhash},
    {"hash table", false, hash_table},
    {"BIO chain", true, bio_chain},
    {"error queue", false, error_queue},
    {"WPACKET", true, wpacket},
    {"parameter builder", true, param_builder},
    {"big numbers", true, big_numbers},
    {"random generator chain", true, random_chain},
};

class AllocFail : public ::testing::TestWithParam<Case> {};

// Run n makes allocation n fail, counting from 0, until a run ends with no failure delivered,
// which means the sweep has passed the last allocation. A case that makes five allocations is hit
// in runs 0 to 4, and run 5 ends the loop with runs at 5.
TEST_P(AllocFail, EachAllocationFailsCleanly)
{
    const Case &c = GetParam();
    ASSERT_TRUE(tsrn_test::alloc_hooks_installed());
    // One clean run first: one-time global set-up is not part of the sweep.
    ERR_clear_error();
    const bool warm = c.run();
    if (!warm)
        ERR_print_errors_fp(stderr);
    ASSERT_TRUE(warm) << c.name;
    ERR_clear_error();
    // Each run is on a new thread, so that what the thread keeps for itself
    // (its error queue) is released before the blocks are counted.
    std::vector<std::string> silent, leaked;
    long runs = 0;
    for (;; runs++) {
        bool ok = false, hit = false, raised = false;
        std::string site;
        // Taken afresh for each run, so a block leaked in one run is reported once and not again
        // in all later ones.
        const long live = tsrn_test::alloc_live();
        tsrn_test::alloc_track(true);
        // Capturing by reference is sound because the thread is joined at once; the locals outlive
        // it and are read only after the join.
        std::thread([&] {
            // Armed inside the thread, directly before the case, so that the count starts with the
            // case's own allocations.
            tsrn_test::alloc_fail_nth(runs);
            ok = c.run();
            hit = tsrn_test::alloc_fail_hit();
            site = tsrn_test::alloc_fail_site();
            tsrn_test::alloc_fail_off();
            // The error queue belongs to the thread, so it has to be inspected here, before the
            // thread ends, and after failing is switched off.
            raised = ERR_peek_error() != 0;
            ERR_clear_error();
        }).join();
        tsrn_test::alloc_track(false);
        if (!hit)
            break;
        // The error queue's own blocks carry no site: when one of them
        // cannot be had, there is nowhere to put an error.
        if (!ok && c.raises && !raised && site.rfind("?:", 0) != 0)
            silent.push_back(site);
        if (tsrn_test::alloc_live() != live) {
            // Names the allocation that was made to fail, then where each block still held was
            // allocated. Results are collected so that one test run lists every bad site of the
            // case.
            std::string what = site + " (left:";
            for (const auto &s : tsrn_test::alloc_tracked_live_sites())
                what += " " + s;
            leaked.push_back(what + ")");
        }
    }
    EXPECT_TRUE(silent.empty()) << c.name << ": failed without an error when the allocation at "
                                << ::testing::PrintToString(silent) << " failed";
    EXPECT_TRUE(leaked.empty()) << c.name << ": blocks left behind when the allocation at "
                                << ::testing::PrintToString(leaked) << " failed";
    // Zero means that even the first run met no failure, so the sweep would have passed without
    // testing anything.
    EXPECT_GT(runs, 0) << c.name << " allocates nothing";
}

INSTANTIATE_TEST_SUITE_P(Families, AllocFail, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             // Test names may hold only letters, digits and underscores: "quick
                             // digest" becomes "quick_digest". The cast matters because isalnum is
                             // undefined for negative char values.
                             std::string s;
                             for (const char *p = info.param.name; *p; p++)
                                 s += isalnum((unsigned char)*p) ? *p : '_';
                             return s;
                         });

}  // namespace
