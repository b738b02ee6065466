// Signature algorithm cross reference, the global name table, and object
// registration by a provider through the core's upcalls.
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "fake_provider.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/libctx.h"
#include "tessarn/objects.h"
#include "tessarn/provider.h"

namespace {

// Exercises three process-wide registries: signature algorithms mapped to digest and key numbers,
// names mapped to data by type, and objects that a provider registers while it loads. The first
// two are driven directly, including conflicting rows, aliases and a walk that runs beside a
// writer. The provider test goes through library contexts and then reads the result with the
// ordinary lookups. Entries mostly stay behind after a test, so expected counts and "not there
// yet" checks rely on other tests using different names and types.
TEST(ObjSigid, BuiltinAndAdded)
{
    int dig = -1, key = -1;
    ASSERT_EQ(OBJ_find_sigid_algs(668, &dig, &key), 1);
    EXPECT_EQ(dig, 672);
    EXPECT_EQ(key, 6);
    // This signature has no separate digest, so the digest is 0 and the key number equals the
    // signature number.
    ASSERT_EQ(OBJ_find_sigid_algs(1087, &dig, &key), 1);
    EXPECT_EQ(dig, 0);
    EXPECT_EQ(key, 1087);
    // Either output may be null when the caller wants only the other one.
    ASSERT_EQ(OBJ_find_sigid_algs(1471, nullptr, &key), 1);
    EXPECT_EQ(key, 1471);
    ASSERT_EQ(OBJ_find_sigid_algs(7, &dig, nullptr), 1);
    EXPECT_EQ(dig, 3);
    // 6 is a key algorithm, not a signature, so there is no row for it.
    EXPECT_EQ(OBJ_find_sigid_algs(6, &dig, &key), 0);
    EXPECT_EQ(OBJ_find_sigid_algs(0, &dig, &key), 0);

    // Adding a row that already exists with the same values succeeds; the same signature with
    // another digest is refused.
    EXPECT_EQ(OBJ_add_sigid(668, 672, 6), 1);
    EXPECT_EQ(OBJ_add_sigid(668, 673, 6), 0);
    EXPECT_EQ(OBJ_add_sigid(0, 672, 6), 0);
    EXPECT_EQ(OBJ_add_sigid(1, 672, 0), 0);
    // New rows, added out of order, are found and keep their values.
    for (int sig : {1700003, 1700001, 1700002}) {
        // The digest follows from the number: 1700001 gets 673, 1700002 gets 674 and 1700003 gets
        // 675.
        ASSERT_EQ(OBJ_add_sigid(sig, 672 + (sig - 1700000), 408), 1);
    }
    for (int sig : {1700001, 1700002, 1700003}) {
        ASSERT_EQ(OBJ_find_sigid_algs(sig, &dig, &key), 1);
        EXPECT_EQ(dig, 672 + (sig - 1700000));
        EXPECT_EQ(key, 408);
    }
    EXPECT_EQ(OBJ_add_sigid(1700002, 674, 408), 1);
    EXPECT_EQ(OBJ_add_sigid(1700002, 675, 408), 0);
    int sig = 0;
    ASSERT_EQ(OBJ_find_sigid_by_algs(&sig, 672, 6), 1);
    EXPECT_EQ(sig, 668);
    // The added row 1700003 has the same pair (675, 408), yet the reverse lookup gives 793.
    // Likewise (673, 408) gives 795 and not 1700001.
    ASSERT_EQ(OBJ_find_sigid_by_algs(&sig, 675, 408), 1);
    EXPECT_EQ(sig, 793);
    ASSERT_EQ(OBJ_find_sigid_by_algs(&sig, 673, 408), 1);
    EXPECT_EQ(sig, 795);
    EXPECT_EQ(OBJ_find_sigid_by_algs(&sig, 1, 2), 0);
}

TEST(ObjName, AliasesAndReplacement)
{
    // Static, because the table hands back this very pointer and so must not outlive the data.
    static const char digest[] = "the RSA-SHA1 digest";
    ASSERT_EQ(OBJ_NAME_add("RSA-SHA1", OBJ_NAME_TYPE_MD_METH, digest), 1);
    // For an alias the data is the name it stands for.
    ASSERT_EQ(OBJ_NAME_add("rsa-sha1-2", OBJ_NAME_TYPE_MD_METH | OBJ_NAME_ALIAS, "RSA-SHA1"), 1);
    EXPECT_EQ(OBJ_NAME_get("rsa-sha1-2", OBJ_NAME_TYPE_MD_METH), digest);
    // With the alias flag the lookup stops at the alias and returns its target's name instead of
    // following it.
    EXPECT_STREQ(OBJ_NAME_get("rsa-sha1-2", OBJ_NAME_TYPE_MD_METH | OBJ_NAME_ALIAS), "RSA-SHA1");
    EXPECT_EQ(OBJ_NAME_get("RSA-sha1-2", OBJ_NAME_TYPE_MD_METH), digest);  // any case
    EXPECT_EQ(OBJ_NAME_get("rsa-sha1-2", OBJ_NAME_TYPE_CIPHER_METH), nullptr);
    EXPECT_EQ(OBJ_NAME_get(nullptr, OBJ_NAME_TYPE_MD_METH), nullptr);

    static const char second[] = "second";
    // Adding a name again replaces its data; the lookup in lower case reaches the same entry.
    ASSERT_EQ(OBJ_NAME_add("RSA-SHA1", OBJ_NAME_TYPE_MD_METH, second), 1);
    EXPECT_EQ(OBJ_NAME_get("rsa-sha1", OBJ_NAME_TYPE_MD_METH), second);

    // A chain of ten aliases resolves; eleven do not.
    static std::vector<std::string> names;
    names.clear();
    // The list is completed before a c_str() is handed out, since growth could move the strings.
    for (int i = 0; i <= 11; i++)
        names.push_back("chain" + std::to_string(i));
    static const char end[] = "end of chain";
    ASSERT_EQ(OBJ_NAME_add(names[0].c_str(), OBJ_NAME_TYPE_CIPHER_METH, end), 1);
    for (int i = 1; i <= 11; i++)
        ASSERT_EQ(OBJ_NAME_add(names[(size_t)i].c_str(),
                               OBJ_NAME_TYPE_CIPHER_METH | OBJ_NAME_ALIAS,
                               names[(size_t)i - 1].c_str()),
                  1);
    // chain10 is ten steps away from chain0, the only real entry; chain11 needs one step more and
    // gives null.
    EXPECT_EQ(OBJ_NAME_get(names[10].c_str(), OBJ_NAME_TYPE_CIPHER_METH), end);
    EXPECT_EQ(OBJ_NAME_get(names[11].c_str(), OBJ_NAME_TYPE_CIPHER_METH), nullptr);

    EXPECT_EQ(OBJ_NAME_remove("RSA-SHA1", OBJ_NAME_TYPE_MD_METH), 1);
    // The alias was not removed, but its target is gone, so following it ends in null.
    EXPECT_EQ(OBJ_NAME_get("rsa-sha1-2", OBJ_NAME_TYPE_MD_METH), nullptr);
    EXPECT_EQ(OBJ_NAME_remove("RSA-SHA1", OBJ_NAME_TYPE_MD_METH), 0);
}

// Passed through the walk's void pointer: the type each visited entry must have, and the number of
// visits.
struct Walk {
    int type;
    int count;
};

// Adds a name of a different type, so the count of the walked type stays unaffected. Later visits
// repeat the same addition.
void count_entry(const OBJ_NAME *on, void *arg)
{
    Walk *w = static_cast<Walk *>(arg);
    EXPECT_EQ(on->type, w->type);
    w->count++;
    // A callback may register names itself.
    OBJ_NAME_add("added-from-walk", OBJ_NAME_TYPE_KDF_METH, "x");
}

// Walks run while other threads add names (which grows the table): the
// walk never sees freed buckets.
TEST(ObjName, WalkWhileAdding)
{
    static std::vector<std::string> names;
    names.clear();
    for (int i = 0; i < 3000; i++)
        names.push_back("walk-name-" + std::to_string(i));
    // These are in place before the first walk, which is why each walk must count at least 100.
    for (int i = 0; i < 100; i++)
        ASSERT_EQ(OBJ_NAME_add(names[(size_t)i].c_str(), OBJ_NAME_TYPE_MAC_METH, "v"), 1);
    std::atomic<bool> done{false};
    std::thread adder([&] {
        for (size_t i = 100; i < names.size(); i++)
            OBJ_NAME_add(names[i].c_str(), OBJ_NAME_TYPE_MAC_METH, "v");
        done = true;
    });
    int walks = 0;
    // Keeps walking until the writer is done, and at least three times even if it finishes early.
    while (!done || walks < 3) {
        Walk w{OBJ_NAME_TYPE_MAC_METH, 0};
        OBJ_NAME_do_all(OBJ_NAME_TYPE_MAC_METH, count_entry, &w);
        EXPECT_GE(w.count, 100);
        walks++;
    }
    adder.join();
    Walk w{OBJ_NAME_TYPE_MAC_METH, 0};
    OBJ_NAME_do_all(OBJ_NAME_TYPE_MAC_METH, count_entry, &w);
    // Exact only after the join, and only while no other test adds names of this type.
    EXPECT_EQ(w.count, 3000);
    EXPECT_STREQ(OBJ_NAME_get("added-from-walk", OBJ_NAME_TYPE_KDF_METH), "x");
}

// The fake provider registers an object and its signature mapping through
// the core's upcalls when it starts.
TEST(ObjProvider, RegistersThroughUpcalls)
{
    // Holds only if the fake provider has not been loaded earlier in this process.
    EXPECT_EQ(OBJ_sn2nid(FAKE_OBJ_SN), 0);
    TSRN_LIB_CTX *ctx = TSRN_LIB_CTX_new();
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(TSRN_PROVIDER_add_builtin(ctx, "fake", fake_provider_init), 1);
    TSRN_PROVIDER *prov = TSRN_PROVIDER_load(ctx, "fake");
    ASSERT_NE(prov, nullptr);
    int nid = OBJ_sn2nid(FAKE_OBJ_SN);
    ASSERT_GE(nid, OBJ_BUILTIN_COUNT);
    EXPECT_EQ(OBJ_ln2nid(FAKE_OBJ_LN), nid);
    EXPECT_EQ(OBJ_txt2nid(FAKE_OBJ_OID), nid);
    int dig = 0, key = 0;
    ASSERT_EQ(OBJ_find_sigid_algs(nid, &dig, &key), 1);
    EXPECT_EQ(dig, 672);
    EXPECT_EQ(key, 6);

    // A second start (another context) finds both already registered.
    TSRN_LIB_CTX *ctx2 = TSRN_LIB_CTX_new();
    ASSERT_EQ(TSRN_PROVIDER_add_builtin(ctx2, "fake", fake_provider_init), 1);
    TSRN_PROVIDER *prov2 = TSRN_PROVIDER_load(ctx2, "fake");
    ASSERT_NE(prov2, nullptr);
    // The same number from another context shows that objects are registered per process, not per
    // context.
    EXPECT_EQ(OBJ_sn2nid(FAKE_OBJ_SN), nid);
    // Peeking removes nothing, so an error queued earlier on this thread would show up here as
    // well.
    EXPECT_EQ(ERR_peek_error(), 0UL);
    EXPECT_EQ(TSRN_PROVIDER_unload(prov2), 1);
    EXPECT_EQ(TSRN_PROVIDER_unload(prov), 1);
    TSRN_LIB_CTX_free(ctx2);
    TSRN_LIB_CTX_free(ctx);
}

}  // namespace
