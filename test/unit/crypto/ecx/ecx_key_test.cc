// The ECX key record: lifetime, copies by selection, parameter import (the
// private key on the secure heap, a given public key checked against it,
// nothing changed on failure), keys from raw bytes of the four types only,
// and the shared secret with its argument checks.
#include <gtest/gtest.h>

#include <tessarn/crypto.h>
#include <tessarn/ecerr.h>
#include <tessarn/err.h>
#include <tessarn/params.h>
#include <tessarn/proverr.h>

#include "crypto/curve25519.h"
#include "crypto/curve448.h"
#include "crypto/ecx.h"
#include "ecx_key_ptr.h"
#include "ecx_vectors.h"
#include "err_queue.h"

using namespace ecx_test;

namespace {

// One row per key type. The number goes to tsrn_ecx_key_op, and the length holds for the private
// and the public key alike.
struct Kind {
    const char *name;
    ECX_KEY_KIND kind;
    int nid;
    size_t len;
};
// The order matters: EcxComputeKey takes rows 0 and 1 as the two key-exchange types, so X25519 and
// X448 must stay first. The names become test name suffixes and must be unique and plain
// alphanumeric.
const Kind kKinds[] = {{"X25519", ECX_KIND_X25519, 1034, 32},
                       {"X448", ECX_KIND_X448, 1035, 56},
                       {"ED25519", ECX_KIND_ED25519, 1087, 32},
                       {"ED448", ECX_KIND_ED448, 1088, 57}};

// The public key by the primitives directly.
Bytes public_of(const Kind &k, const Bytes &priv)
{
    // Computed without an ECX_KEY, so the tests compare the record's own derivation with a result
    // that did not pass through it.
    Bytes pub(k.len);
    switch (k.kind) {
    case ECX_KIND_X25519:
        tsrn_x25519_public_from_private(pub.data(), priv.data());
        break;
    case ECX_KIND_X448:
        tsrn_x448_public_from_private(pub.data(), priv.data());
        break;
    case ECX_KIND_ED25519:
        tsrn_ed25519_public_from_private(nullptr, pub.data(), priv.data(), nullptr);
        break;
    case ECX_KIND_ED448:
        tsrn_ed448_public_from_private(nullptr, pub.data(), priv.data(), nullptr);
        break;
    }
    return pub;
}

// Each TEST_P on this fixture runs once per row of kKinds.
class EcxKey : public ::testing::TestWithParam<Kind> {
protected:
    // The secure heap belongs to the process, so it is set up only if nothing has done so yet. It
    // has to exist before the CRYPTO_secure_allocated checks, which require private keys to lie in
    // it.
    static void SetUpTestSuite()
    {
        if (!CRYPTO_secure_malloc_initialized()) {
            ASSERT_EQ(CRYPTO_secure_malloc_init(1 << 16, 16), 1);
        }
    }
    // Starts from an empty queue, so that errors found later come from the test itself.
    void SetUp() override { ERR_clear_error(); }
};

TEST_P(EcxKey, LifetimeAndReferences)
{
    // Freeing a null key must be harmless.
    tsrn_ecx_key_free(nullptr);
    // The third argument becomes has_public, as checked below; the import tests pass 0 to start
    // with an empty key.
    ECX_KEY *k = tsrn_ecx_key_new(nullptr, GetParam().kind, 1, "provider=default");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->key_length, GetParam().len);
    EXPECT_EQ(k->has_public, 1u);
    EXPECT_STREQ(k->propq, "provider=default");
    // The private buffer is made by its own call, separately from the record, and must come from
    // the secure heap.
    ASSERT_NE(tsrn_ecx_key_allocate_privkey(k), nullptr);
    EXPECT_TRUE(CRYPTO_secure_allocated(k->private_key));
    // The count goes from 1 to 2 here and back to 1 at the first free. Reading refcount after that
    // free is valid only because of this second reference.
    EXPECT_EQ(tsrn_ecx_key_up_ref(k), 1);
    tsrn_ecx_key_free(k);
    EXPECT_EQ(k->refcount, 1);  // the second holder still has it
    tsrn_ecx_key_free(k);
}

TEST_P(EcxKey, FromRawBytesDerivesThePublicKey)
{
    const Kind &kind = GetParam();
    Rng rng((uint64_t)kind.nid);
    const Bytes priv = rng.bytes(kind.len);
    // With no algorithm identifier the type is chosen by the number alone; the
    // SubjectPublicKeyInfo tests do the reverse, passing an X509_ALGOR and 0.
    KeyPtr k(tsrn_ecx_key_op(nullptr, priv.data(), (int)kind.len, kind.nid, ECX_LOAD_PRIVATE, nullptr,
                                 nullptr));
    ASSERT_TRUE(k);
    EXPECT_EQ(k->kind, kind.kind);
    EXPECT_TRUE(CRYPTO_secure_allocated(k->private_key));
    EXPECT_EQ(Bytes(k->public_key, k->public_key + kind.len), public_of(kind, priv));
    // The derived public bytes must load again as a public key, which then holds no private part.
    KeyPtr p(tsrn_ecx_key_op(nullptr, k->public_key, (int)kind.len, kind.nid, ECX_LOAD_PUBLIC, nullptr,
                                 nullptr));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->private_key, nullptr);
    EXPECT_EQ(0, memcmp(p->public_key, k->public_key, kind.len));
}

// Only the four key types' numbers are taken; lengths must match the type.
TEST(EcxKeyOp, RefusesOtherIdentifiersAndLengths)
{
    // Longer than the largest length tried below, 57, so a length wrongly accepted would still be
    // read within the buffer.
    const Bytes b(64, 0x33);
    struct Case {
        // The first seven rows have a number of no supported type, with a length (32 or 57) that
        // would suit one. 1033, 1036 and 1089 lie right beside supported numbers, so a loose range
        // check would show. The other six have a supported number with a wrong length: one byte
        // off, the length of another type, or negative.
        int nid, len;
    } bad[] = {{0, 32}, {6, 32}, {408, 57}, {1036, 57}, {1089, 57}, {1033, 32}, {-1, 57},
               {1034, 31}, {1034, 33}, {1087, 57}, {1035, 57}, {1088, 56}, {1088, -1}};
    for (const auto &c : bad)
        for (int mode : {ECX_LOAD_PUBLIC, ECX_LOAD_PRIVATE}) {
            ERR_clear_error();
            EXPECT_EQ(tsrn_ecx_key_op(nullptr, b.data(), c.len, c.nid, mode, nullptr, nullptr), nullptr)
                << c.nid << "/" << c.len;
            // The oldest and the newest entry have the same code, so no different error was
            // stacked on the first.
            EXPECT_EQ(ERR_peek_error(), ERR_peek_last_error());  // one error
            EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_EC, EC_R_INVALID_ENCODING));
        }
    // Number and length are right here; only the missing data causes the refusal.
    EXPECT_EQ(tsrn_ecx_key_op(nullptr, nullptr, 32, 1034, ECX_LOAD_PUBLIC, nullptr, nullptr), nullptr);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_EC, EC_R_INVALID_ENCODING));
}

TEST_P(EcxKey, DuplicationBySelection)
{
    const Kind &kind = GetParam();
    const Bytes priv(kind.len, 0x21);
    KeyPtr full(tsrn_ecx_key_op(nullptr, priv.data(), (int)kind.len, kind.nid, ECX_LOAD_PRIVATE,
                                    nullptr, "fips=no"));
    ASSERT_TRUE(full);
    // Selection bits as the checks below show them: 0x01 is the private key, 0x02 the public key,
    // 0x03 both. Type, length and property query are copied whatever the selection.
    KeyPtr pubonly(tsrn_ecx_key_dup(full.get(), 0x02));
    KeyPtr privonly(tsrn_ecx_key_dup(full.get(), 0x01));
    KeyPtr both(tsrn_ecx_key_dup(full.get(), 0x03));
    ASSERT_TRUE(pubonly && privonly && both);
    EXPECT_TRUE(pubonly->has_public && pubonly->private_key == nullptr);
    EXPECT_TRUE(!privonly->has_public && privonly->private_key != nullptr);
    // A copied private key must not end up on the ordinary heap.
    EXPECT_TRUE(CRYPTO_secure_allocated(privonly->private_key));
    EXPECT_EQ(0, memcmp(both->private_key, priv.data(), kind.len));
    EXPECT_EQ(0, memcmp(both->public_key, full->public_key, kind.len));
    for (const ECX_KEY *k : {pubonly.get(), privonly.get(), both.get()}) {
        EXPECT_EQ(k->kind, kind.kind);
        EXPECT_EQ(k->key_length, kind.len);
        EXPECT_STREQ(k->propq, "fips=no");
    }
    // Parts the source lacks are simply absent.
    KeyPtr a(tsrn_ecx_key_dup(pubonly.get(), 0x01));
    // Copying does not derive: the source holds a private key from which the public one could be
    // computed, yet the copy has neither.
    KeyPtr b(tsrn_ecx_key_dup(privonly.get(), 0x02));
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(!a->has_public && a->private_key == nullptr);
    EXPECT_TRUE(!b->has_public && b->private_key == nullptr);
}

TEST_P(EcxKey, ImportFromParameters)
{
    const Kind &kind = GetParam();
    Rng rng(99);
    Bytes priv = rng.bytes(kind.len), pub = public_of(kind, priv);
    // Takes a mutable reference, so priv and pub cannot be const and no temporary can be passed;
    // each value needs a named vector.
    auto param = [](Bytes &b) { return TSRN_PARAM_construct_octet_string("x", b.data(), b.size()); };
    TSRN_PARAM pp = param(priv), pu = param(pub);

    // The private key alone: public key derived, private key on the secure heap.
    {
        KeyPtr k(tsrn_ecx_key_new(nullptr, kind.kind, 0, nullptr));
        // Public parameter first, private second; the last argument says whether a private key may
        // be included.
        ASSERT_EQ(tsrn_ecx_key_fromdata(k.get(), nullptr, &pp, 1), 1);
        EXPECT_TRUE(CRYPTO_secure_allocated(k->private_key));
        EXPECT_EQ(Bytes(k->public_key, k->public_key + kind.len), pub);
        EXPECT_TRUE(k->has_public);
    }
    // A matching pair is taken; a pair whose public half is another key's
    // is refused with one error and the key stays as it was.
    {
        KeyPtr k(tsrn_ecx_key_new(nullptr, kind.kind, 0, nullptr));
        ASSERT_EQ(tsrn_ecx_key_fromdata(k.get(), &pu, &pp, 1), 1);
        Bytes other = public_of(kind, rng.bytes(kind.len));
        TSRN_PARAM po = param(other);
        // A second, empty key, because k already holds the pair and could not show that a refusal
        // left nothing behind.
        KeyPtr fresh(tsrn_ecx_key_new(nullptr, kind.kind, 0, nullptr));
        ERR_clear_error();
        EXPECT_EQ(tsrn_ecx_key_fromdata(fresh.get(), &po, &pp, 1), 0);
        EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_EC, EC_R_INVALID_KEY));
        EXPECT_EQ(fresh->private_key, nullptr);
        EXPECT_FALSE(fresh->has_public);
    }
    // Wrong sizes, or a private key that may not be included, change nothing.
    {
        // One byte too few and one too many: 31 and 33 for X25519, 55 and 57 for X448.
        Bytes shortp(priv.begin(), priv.end() - 1), longp = pub;
        longp.push_back(0);
        TSRN_PARAM ps = param(shortp), pl = param(longp);
        KeyPtr k(tsrn_ecx_key_new(nullptr, kind.kind, 0, nullptr));
        EXPECT_EQ(tsrn_ecx_key_fromdata(k.get(), nullptr, &ps, 1), 0);
        // The same parameter was accepted above with the flag at 1.
        EXPECT_EQ(tsrn_ecx_key_fromdata(k.get(), nullptr, &pp, 0), 0);
        EXPECT_EQ(tsrn_ecx_key_fromdata(k.get(), &pl, nullptr, 1), 0);
        // Having neither half to import is a failure, not an empty success.
        EXPECT_EQ(tsrn_ecx_key_fromdata(k.get(), nullptr, nullptr, 1), 0);
        EXPECT_EQ(tsrn_ecx_key_fromdata(nullptr, &pu, nullptr, 1), 0);
        EXPECT_EQ(k->private_key, nullptr);
        EXPECT_FALSE(k->has_public);
        // The public key alone.
        ASSERT_EQ(tsrn_ecx_key_fromdata(k.get(), &pu, nullptr, 1), 1);
        // The key that met the refusals above could still be filled, and the missing private key
        // is no error even with the flag at 1.
        EXPECT_EQ(k->private_key, nullptr);
        EXPECT_EQ(Bytes(k->public_key, k->public_key + kind.len), pub);
    }
    ERR_clear_error();
}

INSTANTIATE_TEST_SUITE_P(Kinds, EcxKey, ::testing::ValuesIn(kKinds),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(EcxComputeKey, SharedSecretAndArgumentChecks)
{
    ERR_clear_error();
    // Only the two key-exchange types have a shared secret; the Ed25519 and Ed448 rows are left
    // out.
    for (const Kind &kind : {kKinds[0], kKinds[1]}) {
        Rng rng(kind.len);
        const Bytes a = rng.bytes(kind.len), b = rng.bytes(kind.len);
        KeyPtr ka(tsrn_ecx_key_op(nullptr, a.data(), (int)kind.len, kind.nid, ECX_LOAD_PRIVATE, nullptr, nullptr));
        KeyPtr kb(tsrn_ecx_key_op(nullptr, b.data(), (int)kind.len, kind.nid, ECX_LOAD_PRIVATE, nullptr, nullptr));
        ASSERT_TRUE(ka && kb);
        size_t n = 0;
        // A null output asks for the size: the call succeeds, sets n and needs no capacity.
        EXPECT_EQ(tsrn_ecx_compute_key(kb.get(), ka.get(), kind.len, nullptr, &n, 0), 1);
        EXPECT_EQ(n, kind.len);
        // The 0xee filler makes any write by a refused call visible.
        Bytes s1(kind.len, 0xee), s2(kind.len);
        EXPECT_EQ(tsrn_ecx_compute_key(kb.get(), ka.get(), kind.len, s1.data(), &n, kind.len - 1), 0);
        EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL));
        EXPECT_EQ(s1, Bytes(kind.len, 0xee));
        ASSERT_EQ(tsrn_ecx_compute_key(kb.get(), ka.get(), kind.len, s1.data(), &n, kind.len), 1);
        // Swapping the roles of the two keys must give the same secret, which is the point of the
        // exchange.
        ASSERT_EQ(tsrn_ecx_compute_key(ka.get(), kb.get(), kind.len, s2.data(), &n, kind.len), 1);
        EXPECT_EQ(s1, s2);

        // A small-order peer gives the refused zero secret; the output is
        // left alone.
        const Bytes zero(kind.len, 0);
        // The zero public key loads without complaint; it is refused only at derivation.
        KeyPtr z(tsrn_ecx_key_op(nullptr, zero.data(), (int)kind.len, kind.nid, ECX_LOAD_PUBLIC, nullptr, nullptr));
        Bytes out(kind.len, 0xee);
        EXPECT_EQ(tsrn_ecx_compute_key(z.get(), ka.get(), kind.len, out.data(), &n, out.size()), 0);
        EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_PROV, PROV_R_FAILED_DURING_DERIVATION));
        EXPECT_EQ(out, Bytes(kind.len, 0xee));

        // A key without its private half in the private role gets the same reason as a null peer
        // below.
        KeyPtr pubonly(tsrn_ecx_key_dup(ka.get(), 0x02));
        EXPECT_EQ(tsrn_ecx_compute_key(kb.get(), pubonly.get(), kind.len, out.data(), &n, out.size()), 0);
        EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_PROV, PROV_R_MISSING_KEY));
        EXPECT_EQ(tsrn_ecx_compute_key(nullptr, ka.get(), kind.len, out.data(), &n, out.size()), 0);
        EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_PROV, PROV_R_MISSING_KEY));
        // 33 fits neither 32 nor 56, so the stated length is wrong for both types even though the
        // keys and the buffer are right.
        EXPECT_EQ(tsrn_ecx_compute_key(kb.get(), ka.get(), 33, out.data(), &n, out.size()), 0);
        EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH));
    }
}

}  // namespace
