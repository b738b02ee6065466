// SLH-DSA key objects: creation by exact set name and the digests each
// family fetches, raw and parameter-array import (a refused one leaves the
// key as it was), duplication by selection (a public copy holds no secret),
// comparison, the text dump, and deterministic key generation with its
// pairwise check.
#include <gtest/gtest.h>

#include <algorithm>

#include "slh_dsa_test_util.h"
#include "tessarn/bio.h"
#include "tessarn/params.h"
#include "tessarn/proverr.h"

using namespace slhdsa_test;

namespace {

// Drives the key functions and then reads the key's fields directly, so that the stored bytes are
// checked as well as the return values. A key keeps everything in one array: two n-byte secret
// parts, then the public seed and the root, with pub pointing at offset 2n. Tests start from an
// empty key or a generated one, act on it, and compare through material, all_zero or the library's
// own comparison. Refused calls are also checked for the error they queue.
bool all_zero(const uint8_t *p, size_t n)
{
    return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

// Copies the whole array, not just the 4n bytes in use, so a stray write behind the key material
// shows up too.
Bytes material(const SLH_DSA_KEY *k)
{
    return Bytes(k->priv, k->priv + sizeof(k->priv));
}

TEST(SlhDsaKey, CreationByExactNameAndFetchedDigests)
{
    for (const auto &set : all_sets()) {
        SCOPED_TRACE(set);
        Key k = new_key(set);
        ASSERT_NE(k, nullptr);
        const SLH_DSA_PARAMS *p = k->params;
        EXPECT_EQ(tsrn_slh_dsa_key_has(k.get(), SLH_DSA_SELECT_PUBLIC), 0);
        EXPECT_EQ(p->pk_len, 2 * p->n);
        // The hypertree height divides evenly into d layers, for example 3 * 22 = 66 for the 128f
        // sets.
        EXPECT_EQ(p->hp * p->d, p->h);
        // md, tree index and leaf index bytes make up the H_msg output.
        EXPECT_EQ((p->k * p->a + 7) / 8 + (p->h - p->hp + 7) / 8 + (p->hp + 7) / 8, p->m);
        EXPECT_NE(k->md, nullptr);
        // Only the SHA-2 sets need HMAC, and only those above category 1 need the second, larger
        // digest.
        EXPECT_EQ(k->hmac != nullptr, !p->is_shake);
        EXPECT_EQ(k->md_big != nullptr, !p->is_shake && p->category != 1);

        std::string lower = set;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        // Creation needs the exact case, while the type match below accepts the lower-case name.
        EXPECT_EQ(tsrn_slh_dsa_key_new(nullptr, nullptr, lower.c_str()), nullptr);
        EXPECT_EQ(tsrn_slh_dsa_key_type_matches(k.get(), lower.c_str()), 1);
        // The family name alone is not a match for a full set name.
        EXPECT_EQ(tsrn_slh_dsa_key_type_matches(k.get(), "SLH-DSA"), 0);
    }
    EXPECT_EQ(tsrn_slh_dsa_key_new(nullptr, nullptr, "SLH-DSA-SHA2-128"), nullptr);
    EXPECT_EQ(tsrn_slh_dsa_key_new(nullptr, nullptr, nullptr), nullptr);
}

TEST(SlhDsaKey, RawAndParameterImport)
{
    const std::string set = "SLH-DSA-SHAKE-192f";
    Key full = gen_key(set);
    const size_t n = tsrn_slh_dsa_key_get_n(full.get());
    const uint8_t *priv = tsrn_slh_dsa_key_get_priv(full.get());
    // The public key is the tail of the private encoding, so pk repeats the last 2n bytes of sk.
    const Bytes sk(priv, priv + 4 * n), pk(priv + 2 * n, priv + 4 * n);
    const Bytes seeds(priv, priv + 2 * n);

    // A 4n-byte private parameter alone, or 2n private bytes with the 2n
    // public bytes, give a full key; with a wrong root the import still
    // succeeds (the pairwise check is what finds it).
    struct Case {
        const char *what;
        Bytes priv, pub;
        bool include_private;
        // ok is the expected return value; has_priv says whether a private part must be present
        // after a successful import.
        int ok, has_priv;
    };
    Bytes bad_root = sk;
    // Changes one bit in the last byte of the root and leaves both seeds intact.
    bad_root.back() ^= 1;
    const Case cases[] = {
        {"4n private", sk, {}, true, 1, 1},
        {"4n private, wrong root", bad_root, {}, true, 1, 1},
        {"2n private and public", seeds, pk, true, 1, 1},
        {"public only", {}, pk, false, 1, 0},
        {"private ignored without the flag", sk, pk, false, 1, 0},
        {"2n private without public", seeds, {}, true, 0, 0},
        {"3n private", Bytes(sk.begin(), sk.begin() + 3 * n), pk, true, 0, 0},
        {"4n+1 private", [&] { Bytes b = sk; b.push_back(0); return b; }(), {}, true, 0, 0},
        {"short public", {}, Bytes(pk.begin(), pk.end() - 1), false, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Key k = new_key(set);
        // Taken before the import, so that a refused one can be shown to have changed nothing.
        const Bytes before = material(k.get());
        TSRN_PARAM pp[2], pv[2];
        // The constructor takes a non-const pointer, hence the cast.
        pp[0] = TSRN_PARAM_construct_octet_string("pub", const_cast<uint8_t *>(c.pub.data()),
                                                  c.pub.size());
        pv[0] = TSRN_PARAM_construct_octet_string("priv", const_cast<uint8_t *>(c.priv.data()),
                                                  c.priv.size());
        pp[1] = pv[1] = TSRN_PARAM_construct_end();
        // An empty vector is passed as a null array, which stands for an absent parameter and not
        // for one of zero length.
        const int r = tsrn_slh_dsa_key_fromdata(k.get(), c.pub.empty() ? nullptr : pp,
                                                c.priv.empty() ? nullptr : pv, c.include_private);
        EXPECT_EQ(r, c.ok);
        if (!c.ok) {
            EXPECT_FALSE(no_error());
            EXPECT_EQ(material(k.get()), before);
            EXPECT_EQ(tsrn_slh_dsa_key_has(k.get(), SLH_DSA_SELECT_PUBLIC), 0);
            continue;
        }
        EXPECT_EQ(tsrn_slh_dsa_key_has(k.get(), SLH_DSA_SELECT_PRIVATE), c.has_priv);
        // The wrong-root key cannot equal the generated one, because the root belongs to the
        // public part, so that case is compared with itself.
        EXPECT_EQ(tsrn_slh_dsa_key_equal(k.get(), c.priv == bad_root ? k.get() : full.get(),
                                         SLH_DSA_SELECT_PUBLIC),
                  1);
    }

    // Raw setters: wrong lengths are refused with one error and change nothing.
    Key k = new_key(set);
    EXPECT_EQ(tsrn_slh_dsa_set_priv(k.get(), sk.data(), sk.size() - 1), 0);
    EXPECT_TRUE(one_error(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH));
    EXPECT_EQ(tsrn_slh_dsa_set_pub(k.get(), pk.data(), pk.size() + 1), 0);
    EXPECT_TRUE(one_error(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH));
    EXPECT_TRUE(all_zero(k->priv, sizeof(k->priv)));
    EXPECT_EQ(tsrn_slh_dsa_set_pub(k.get(), pk.data(), pk.size()), 1);
    // With only a public key set, the private getter returns null even though the array holds the
    // public bytes.
    EXPECT_EQ(tsrn_slh_dsa_key_get_priv(k.get()), nullptr);
    EXPECT_EQ(tsrn_slh_dsa_set_priv(k.get(), sk.data(), sk.size()), 1);
    EXPECT_EQ(tsrn_slh_dsa_key_equal(k.get(), full.get(), SLH_DSA_SELECT_PRIVATE), 1);
    // Setting a public key over a private one keeps no secret behind.
    EXPECT_EQ(tsrn_slh_dsa_set_pub(k.get(), pk.data(), pk.size()), 1);
    // Only the first 2n bytes must be zero, as the public key lies in the same array right behind
    // them.
    EXPECT_TRUE(all_zero(k->priv, 2 * n));
}

TEST(SlhDsaKey, DuplicateBySelection)
{
    Key src = gen_key("SLH-DSA-SHA2-256f");
    const size_t n = tsrn_slh_dsa_key_get_n(src.get());
    struct Case {
        int selection, has_pub, has_priv;
    };
    // Selecting the private part brings the public part along, and selecting nothing still gives a
    // key object, but an empty one.
    for (const Case c : {Case{0, 0, 0}, Case{SLH_DSA_SELECT_PUBLIC, 1, 0},
                         Case{SLH_DSA_SELECT_PRIVATE, 1, 1}, Case{0x87, 1, 1}}) {
        SCOPED_TRACE(c.selection);
        Key d(tsrn_slh_dsa_key_dup(src.get(), c.selection));
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(tsrn_slh_dsa_key_has(d.get(), SLH_DSA_SELECT_PUBLIC), c.has_pub);
        EXPECT_EQ(tsrn_slh_dsa_key_has(d.get(), SLH_DSA_SELECT_PRIVATE), c.has_priv);
        if (c.has_pub) {
            // The pointer must lead into the copy's own array; one copied from the source would
            // dangle once the source is freed.
            EXPECT_EQ(d->pub, d->priv + 2 * n);
            EXPECT_EQ(tsrn_slh_dsa_key_equal(d.get(), src.get(), SLH_DSA_SELECT_PUBLIC), 1);
        }
        // A copy without the private part holds no secret byte.
        if (!c.has_priv)
            EXPECT_TRUE(all_zero(d->priv, 2 * n));
        else
            EXPECT_EQ(material(d.get()), material(src.get()));
    }
    // The copy works on its own after the source is gone.
    Key d(tsrn_slh_dsa_key_dup(src.get(), 0x87));
    // Freed before the copy signs and verifies, so the copy cannot lean on the source's memory.
    src.reset();
    const Bytes msg = {1, 2, 3};
    EXPECT_EQ(verify(d.get(), msg, sign(d.get(), msg)), 1);
}

TEST(SlhDsaKey, Comparison)
{
    Key a = gen_key("SLH-DSA-SHAKE-128f", 1), b = gen_key("SLH-DSA-SHAKE-128f", 2);
    const size_t n = tsrn_slh_dsa_key_get_n(a.get());
    const uint8_t *pa = tsrn_slh_dsa_key_get_pub(a.get());
    // Same public part, different private part.
    Key c = new_key("SLH-DSA-SHAKE-128f");
    // Builds a key with the secrets of b and the public part of a, so that each half can be
    // compared separately.
    Bytes mixed(tsrn_slh_dsa_key_get_priv(b.get()), tsrn_slh_dsa_key_get_priv(b.get()) + 2 * n);
    mixed.insert(mixed.end(), pa, pa + 2 * n);
    ASSERT_EQ(tsrn_slh_dsa_set_priv(c.get(), mixed.data(), mixed.size()), 1);
    // The same 32 public bytes under another set with the same n, so only the set tells the two
    // keys apart.
    Key other_set = key_from("SLH-DSA-SHA2-128f", Bytes(pa, pa + 2 * n), false);

    EXPECT_EQ(tsrn_slh_dsa_key_equal(a.get(), c.get(), SLH_DSA_SELECT_PUBLIC), 1);
    // When the selection includes the public part, equal public parts are enough, although the
    // private parts differ here.
    EXPECT_EQ(tsrn_slh_dsa_key_equal(a.get(), c.get(), 0x87), 1);
    // With the private part alone selected, the secrets are compared and the difference shows.
    EXPECT_EQ(tsrn_slh_dsa_key_equal(a.get(), c.get(), SLH_DSA_SELECT_PRIVATE), 0);
    EXPECT_EQ(tsrn_slh_dsa_key_equal(b.get(), c.get(), SLH_DSA_SELECT_PRIVATE), 1);
    EXPECT_EQ(tsrn_slh_dsa_key_equal(a.get(), b.get(), SLH_DSA_SELECT_PUBLIC), 0);
    // An empty selection compares only the parameter set, so different keys of one set are equal
    // here and the last check below is not.
    EXPECT_EQ(tsrn_slh_dsa_key_equal(a.get(), b.get(), 0), 1);
    EXPECT_EQ(tsrn_slh_dsa_key_equal(a.get(), other_set.get(), SLH_DSA_SELECT_PUBLIC), 0);
    EXPECT_EQ(tsrn_slh_dsa_key_equal(a.get(), other_set.get(), 0), 0);
}

TEST(SlhDsaKey, TextDump)
{
    Key k = gen_key("SLH-DSA-SHA2-128f");
    // Prints the key to a memory BIO and hands back both the text and the return value.
    auto dump = [](const SLH_DSA_KEY *key, int selection, int *ret) {
        BIO *b = BIO_new(BIO_s_mem());
        *ret = tsrn_slh_dsa_key_to_text(b, key, selection);
        char *p = nullptr;
        const long len = BIO_get_mem_data(b, &p);
        // The data pointer belongs to the BIO, so the text is copied before the BIO is freed.
        std::string s(p, static_cast<size_t>(len));
        BIO_free(b);
        return s;
    };
    // Builds the expected hex block: 16 bytes a line, indented by four spaces, with a colon after
    // each byte but the last. A 32-byte value takes two lines, and the first one ends in a colon.
    auto hexline = [](const uint8_t *p, size_t len) {
        std::string s;
        // Room for two hex digits and the terminating null.
        char buf[4];
        for (size_t i = 0; i < len; i++) {
            s += (i % 16 == 0) ? (i == 0 ? "    " : "\n    ") : "";
            snprintf(buf, sizeof(buf), "%02x", p[i]);
            s += buf;
            s += i + 1 < len ? ":" : "";
        }
        return s + "\n";
    };
    int r = 0;
    const std::string priv_text = dump(k.get(), 0x87, &r);
    EXPECT_EQ(r, 1);
    // With n = 16 the private dump has all 64 bytes, so it repeats the 32 public bytes printed
    // after it.
    EXPECT_EQ(priv_text, "SLH-DSA-SHA2-128f Private-Key:\npriv:\n" + hexline(k->priv, 64)
                             + "pub:\n" + hexline(k->pub, 32));
    EXPECT_EQ(dump(k.get(), SLH_DSA_SELECT_PUBLIC, &r),
              "SLH-DSA-SHA2-128f Public-Key:\npub:\n" + hexline(k->pub, 32));
    // With nothing selected the heading is left out, but the public part is still printed.
    EXPECT_EQ(dump(k.get(), 0, &r), "pub:\n" + hexline(k->pub, 32));

    Key pub(tsrn_slh_dsa_key_dup(k.get(), SLH_DSA_SELECT_PUBLIC));
    // Asking a public-only key for its private part writes no text at all, not even a heading.
    EXPECT_EQ(dump(pub.get(), SLH_DSA_SELECT_PRIVATE, &r), "");
    EXPECT_EQ(r, 0);
    EXPECT_TRUE(one_error(ERR_LIB_PROV, PROV_R_MISSING_KEY));
    EXPECT_EQ(tsrn_slh_dsa_key_to_text(nullptr, k.get(), 0x87), 0);
    EXPECT_TRUE(one_error(ERR_LIB_PROV, ERR_GET_REASON(ERR_R_PASSED_NULL_PARAMETER)));
}

TEST(SlhDsaKey, GenerationIsDeterministicAndPairwiseChecked)
{
    for (const char *set : {"SLH-DSA-SHA2-128f", "SLH-DSA-SHAKE-256f"}) {
        SCOPED_TRACE(set);
        Key a = gen_key(set, 5), b = gen_key(set, 5), c = gen_key(set, 6);
        EXPECT_EQ(material(a.get()), material(b.get()));
        EXPECT_EQ(tsrn_slh_dsa_key_equal(a.get(), c.get(), SLH_DSA_SELECT_PUBLIC), 0);
        EXPECT_EQ(tsrn_slh_dsa_key_pairwise_check(a.get()), 1);
        const size_t n = tsrn_slh_dsa_key_get_n(a.get());
        // Offset 3n is where the root starts. With n = 16 the loop changes bytes 48 and 63, the
        // first and last of the root.
        for (size_t i : {size_t{0}, n - 1}) {
            a->priv[3 * n + i] ^= 0x80;
            EXPECT_EQ(tsrn_slh_dsa_key_pairwise_check(a.get()), 0);
            // The second XOR restores the byte, so the next round and the copy below start from an
            // intact key.
            a->priv[3 * n + i] ^= 0x80;
        }
        Key pub(tsrn_slh_dsa_key_dup(a.get(), SLH_DSA_SELECT_PUBLIC));
        // The pairwise check needs the private part, so a public-only key fails it.
        EXPECT_EQ(tsrn_slh_dsa_key_pairwise_check(pub.get()), 0);

        // From the random generators: a usable key, different each time.
        Key r1 = new_key(set), r2 = new_key(set);
        Ctx c1 = new_ctx(r1.get()), c2 = new_ctx(r2.get());
        // Null entropy with length 0 makes generation draw its own random bytes.
        ASSERT_EQ(tsrn_slh_dsa_generate_key(c1.get(), r1.get(), nullptr, nullptr, 0), 1);
        ASSERT_EQ(tsrn_slh_dsa_generate_key(c2.get(), r2.get(), nullptr, nullptr, 0), 1);
        EXPECT_EQ(tsrn_slh_dsa_key_pairwise_check(r1.get()), 1);
        EXPECT_EQ(tsrn_slh_dsa_key_equal(r1.get(), r2.get(), SLH_DSA_SELECT_PRIVATE), 0);

        // Entropy of any length but 3n is refused and the key stays empty.
        Key e = new_key(set);
        Ctx ce = new_ctx(e.get());
        // One byte longer than the accepted length, so even the longest refused length stays
        // inside the buffer. For n = 16 the lengths tried are 1, 47 and 49.
        const Bytes ent(3 * n + 1, 7);
        for (size_t len : {size_t{1}, 3 * n - 1, 3 * n + 1}) {
            // The same key and context serve each round, so a refusal that left something behind
            // would show in the checks below.
            EXPECT_EQ(tsrn_slh_dsa_generate_key(ce.get(), e.get(), nullptr, ent.data(), len), 0);
            EXPECT_TRUE(one_error(ERR_LIB_PROV, PROV_R_INVALID_SEED_LENGTH));
            EXPECT_TRUE(all_zero(e->priv, sizeof(e->priv)));
            EXPECT_EQ(tsrn_slh_dsa_key_has(e.get(), SLH_DSA_SELECT_PUBLIC), 0);
        }
    }
}

} // namespace
