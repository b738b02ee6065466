// Certificates against the corpus: exact round trips, names, extension
// lists, fingerprints and key identifiers as GnuTLS reads them; the kept
// to-be-signed DER and its rebuild after a setter; reuse of an object by a
// second decode; signature information; bad input; BIO codecs.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>

#include <string>
#include <thread>
#include <vector>

#include "err_queue.h"
#include "tessarn/asn1.h"
#include "tessarn/bio.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/objects.h"
#include "tessarn/x509.h"
#include "x509_corpus.h"

namespace {

using x509_corpus::Bytes;
using x509_corpus::Cert;
using x509_corpus::der_of;
using x509_corpus::lowhex;
using x509_corpus::unhex;

// The decoder advances the pointer it is given, so it gets the local cursor p. With a null object
// argument a successful call makes a new certificate, which the caller frees; refused bytes give
// null.
X509 *decode(const Bytes &der)
{
    const unsigned char *p = der.data();
    return d2i_X509(nullptr, &p, static_cast<long>(der.size()));
}

std::string digest_hex(const X509 *x, const EVP_MD *md)
{
    // The buffer has room for the largest digest, and len says how much was written: SHA-1 gives
    // 20 bytes, so 40 hex characters. On failure the result is an empty string, which cannot match
    // a recorded fingerprint.
    unsigned char buf[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!X509_digest(x, md, buf, &len))
        return "";
    return lowhex(buf, len);
}

// The to-be-signed part: the first element inside the outer SEQUENCE.
Bytes tbs_of(const Bytes &der)
{
    // The first header read leaves p on the inner element, and start is saved there so that the
    // inner header is part of the result. The second read moves p past that header and sets len to
    // the content length, so p + len is the end. With two 4-byte headers, start is offset 4 and
    // the content begins at offset 8. The return values are not checked, so this is for
    // well-formed input.
    const unsigned char *p = der.data();
    long len = 0;
    int tag = 0, cls = 0;
    ASN1_get_object(&p, &len, &tag, &cls, static_cast<long>(der.size()));
    const unsigned char *start = p;
    ASN1_get_object(&p, &len, &tag, &cls, static_cast<long>(der.size()));
    return Bytes(start, p + len);
}

TEST(X509Corpus, EveryCertificateReadsAsGnuTlsReadsIt)
{
    const auto &certs = x509_corpus::all();
    // A vector folder that cannot be read yields an empty list, and the loop below would then pass
    // without checking anything. The same holds for a single file, which reads as empty bytes,
    // hence the check on c.der.
    ASSERT_FALSE(certs.empty());
    for (const Cert &c : certs) {
        SCOPED_TRACE(c.file);
        ASSERT_FALSE(c.der.empty());
        X509 *x = decode(c.der);
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(der_of(i2d_X509, x), c.der);
        X509 *copy = X509_dup(x);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(der_of(i2d_X509, copy), c.der);
        X509_free(copy);

        // The encoded version counts from zero: a version 3 certificate stores 2, while the
        // expected file says 3.
        EXPECT_EQ(X509_get_version(x) + 1, c.version);
        EXPECT_EQ(der_of(i2d_X509_NAME, X509_get_issuer_name(x)), c.issuer);
        EXPECT_EQ(der_of(i2d_X509_NAME, X509_get_subject_name(x)), c.subject);

        // This has to be an ASSERT, because the loop indexes c.exts by the certificate's own count
        // and a longer list would read past the end.
        ASSERT_EQ(X509_get_ext_count(x), static_cast<int>(c.exts.size()));
        for (int i = 0; i < X509_get_ext_count(x); i++) {
            X509_EXTENSION *ex = X509_get_ext(x, i);
            char oid[128];
            // The final 1 asks for the dotted number instead of a name, so the result does not
            // depend on which types the object table knows.
            OBJ_obj2txt(oid, sizeof(oid), X509_EXTENSION_get_object(ex), 1);
            EXPECT_EQ(oid, c.exts[static_cast<size_t>(i)].oid) << i;
            EXPECT_EQ(X509_EXTENSION_get_critical(ex), c.exts[static_cast<size_t>(i)].critical);
        }

        EXPECT_EQ(digest_hex(x, EVP_sha1()), c.sha1);
        EXPECT_EQ(digest_hex(x, EVP_sha256()), c.sha256);
        if (!c.keybits_sha1.empty()) {
            unsigned char id[20];
            unsigned int n = 0;
            // The digest covers the key bits alone, not the algorithm identifier around them,
            // which is what the recorded value was taken over. The 20-byte buffer is exactly one
            // SHA-1 digest.
            ASSERT_EQ(X509_pubkey_digest(x, EVP_sha1(), id, &n), 1);
            EXPECT_EQ(lowhex(id, n), c.keybits_sha1);
        }
        // The name digest is the digest of the bytes GnuTLS reads as the name.
        unsigned char nd[32], ref[32];
        unsigned int nl = 0, rl = 0;
        ASSERT_EQ(X509_NAME_digest(X509_get_subject_name(x), EVP_sha256(), nd, &nl), 1);
        ASSERT_EQ(EVP_Digest_oneshot(c.subject.data(), c.subject.size(), ref, &rl, EVP_sha256(),
                                     nullptr),
                  1);
        EXPECT_EQ(lowhex(nd, nl), lowhex(ref, rl));

        // A fresh encoding of the to-be-signed part equals the kept one.
        EXPECT_EQ(der_of<X509>([](const X509 *v, unsigned char **o) {
                      return i2d_re_X509_tbs(const_cast<X509 *>(v), o);
                  }, x),
                  tbs_of(c.der));
        X509_free(x);
    }
}

// The certificate goes through three stages, x to back to again, each encoded and decoded anew, so
// the checks look at the bytes written and not only at the object in memory.
TEST(X509Cert, SetterRebuildsTheSignedPart)
{
    const Cert &leaf = x509_corpus::named("x509/certtool_rsa2048_leaf.der");
    const Cert &other = x509_corpus::named("x509/botan_p256_ee.der");
    X509 *x = decode(leaf.der);
    X509 *y = decode(other.der);
    ASSERT_TRUE(x && y);
    // The setter copies the name: y still owns its subject, and both certificates are freed at the
    // end. The new issuer is the subject of y, hence the later comparison with other.subject.
    ASSERT_EQ(X509_set_issuer_name(x, X509_get_subject_name(y)), 1);
    EXPECT_EQ(X509_set_issuer_name(x, X509_get_issuer_name(x)), 1);  // itself: nothing to copy
    EXPECT_EQ(X509_set_issuer_name(nullptr, X509_get_subject_name(y)), 0);

    const Bytes der = der_of(i2d_X509, x);
    // If the setter left the kept to-be-signed bytes in use, the encoding would still equal the
    // original and the change would be lost without notice.
    EXPECT_NE(der, leaf.der);
    X509 *back = decode(der);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(der_of(i2d_X509_NAME, X509_get_issuer_name(back)), other.subject);
    // The subject and the extension count must survive the rebuild, which shows that only the
    // issuer was replaced.
    EXPECT_EQ(der_of(i2d_X509_NAME, X509_get_subject_name(back)), leaf.subject);
    EXPECT_EQ(X509_get_ext_count(back), static_cast<int>(leaf.exts.size()));

    // Removing an extension rebuilds it too; an empty key identifier is not
    // added, and a certificate without extensions keeps no list.
    X509_EXTENSION *gone = X509_delete_ext(back, 0);
    // The removed extension belongs to the caller from here on, so it is freed separately from the
    // certificate.
    ASSERT_NE(gone, nullptr);
    X509_EXTENSION_free(gone);
    X509 *again = decode(der_of(i2d_X509, back));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(X509_get_ext_count(again), static_cast<int>(leaf.exts.size()) - 1);

    X509 *v1 = decode(x509_corpus::named("x509/certtool_p256_v1.der").der);
    ASSERT_NE(v1, nullptr);
    EXPECT_EQ(X509_get_version(v1), 0);
    EXPECT_EQ(X509_get0_extensions(v1), nullptr);
    ASN1_OCTET_STRING *empty = ASN1_OCTET_STRING_new();
    // The value of an extension is itself DER, so an empty identifier is not zero bytes but the
    // two bytes 04 00, an OCTET STRING of length 0. The temporary vector dies at the end of this
    // statement, so the string must hold its own copy.
    ASN1_OCTET_STRING_set(empty, unhex("0400").data(), 2);
    X509_EXTENSION *skid = X509_EXTENSION_create_by_OBJ(nullptr, OBJ_nid2obj(82), 0, empty);
    // The add reports success even though nothing is added, so the return value cannot tell the
    // two outcomes apart. The null list and the unchanged encoding below do. Position -1 means
    // append.
    EXPECT_EQ(X509_add_ext(v1, skid, -1), 1);
    EXPECT_EQ(X509_get0_extensions(v1), nullptr);
    EXPECT_EQ(der_of(i2d_X509, v1), x509_corpus::named("x509/certtool_p256_v1.der").der);
    X509_EXTENSION_free(skid);
    ASN1_OCTET_STRING_free(empty);

    X509_free(v1);
    X509_free(again);
    X509_free(back);
    X509_free(y);
    X509_free(x);
}

TEST(X509Cert, SecondDecodeDropsDerivedData)
{
    const Cert &first = x509_corpus::named("x509/bench_rsa2048.der");
    const Cert &second = x509_corpus::named("x509/certtool_p384_ca.der");
    X509 *x = decode(first.der);
    ASSERT_NE(x, nullptr);
    // The alias and the signature information are both filled before the second decode; otherwise
    // there would be nothing stale for it to leave behind.
    ASSERT_EQ(X509_alias_set1(x, reinterpret_cast<const unsigned char *>("first"), -1), 1);
    int secbits = 0;
    ASSERT_EQ(X509_get_signature_info(x, nullptr, nullptr, &secbits, nullptr), 1);
    EXPECT_EQ(secbits, 128);

    X509 *slot = x;
    const unsigned char *p = second.der.data();
    // The object in the slot is decoded into and returned, so the address stays the same and one
    // free at the end is enough.
    ASSERT_EQ(d2i_X509(&slot, &p, static_cast<long>(second.der.size())), x);
    EXPECT_EQ(slot, x);
    EXPECT_EQ(X509_alias_get0(x, nullptr), nullptr);
    // secbits still holds 128 from the first certificate, so reading 192 proves that the
    // information was computed again for the SHA-384 signature.
    ASSERT_EQ(X509_get_signature_info(x, nullptr, nullptr, &secbits, nullptr), 1);
    EXPECT_EQ(secbits, 192);
    EXPECT_EQ(digest_hex(x, EVP_sha1()), second.sha1);
    EXPECT_EQ(der_of(i2d_X509, x), second.der);
    X509_free(x);
}

// Replaces every occurrence of one byte string by another of the same size.
Bytes patched(Bytes der, const Bytes &from, const Bytes &to)
{
    // The bound is written as a sum because der.size() - from.size() would wrap around for input
    // shorter than the pattern. Equal sizes matter too: no DER length has to change, so the
    // patched certificate still decodes.
    for (size_t i = 0; i + from.size() <= der.size(); i++)
        if (std::equal(from.begin(), from.end(), der.begin() + static_cast<long>(i)))
            std::copy(to.begin(), to.end(), der.begin() + static_cast<long>(i));
    return der;
}

TEST(X509Cert, SignatureInformation)
{
    // These are object identifier contents without tag and length. The two differ only in the last
    // byte, 05 against 04. An RSA key's own identifier ends in 01, so the patch leaves the key
    // alone and changes the inner and outer signature algorithms together.
    const Bytes sha1_rsa = unhex("2a864886f70d010105");
    const Bytes md5_rsa = unhex("2a864886f70d010104");
    // For the SHA-2 rows secbits is half the digest length, for example 384 / 2 = 192. The md5 and
    // sha1 rows have lower figures, 39 and 63, where half the length would be 64 and 80. The md5
    // row is also the one without the TLS flag. The RSA and DSA rows with SHA-256 differ only in
    // pknid.
    struct Case {
        const char *name;
        Bytes der;
        int mdnid, pknid, secbits;
        uint32_t flags;
    } cases[] = {
        {"md5", patched(x509_corpus::named("x509/certtool_rsa2048_sha1.der").der, sha1_rsa, md5_rsa),
         4, 6, 39, X509_SIG_INFO_VALID},
        {"sha1", x509_corpus::named("x509/certtool_rsa2048_sha1.der").der, 64, 6, 63,
         X509_SIG_INFO_VALID | X509_SIG_INFO_TLS},
        {"sha256", x509_corpus::named("x509/bench_rsa2048.der").der, 672, 6, 128,
         X509_SIG_INFO_VALID | X509_SIG_INFO_TLS},
        {"ecdsa-sha384", x509_corpus::named("x509/certtool_p384_ca.der").der, 673, 408, 192,
         X509_SIG_INFO_VALID | X509_SIG_INFO_TLS},
        {"ecdsa-sha512", x509_corpus::named("x509/certtool_p521_ca.der").der, 674, 408, 256,
         X509_SIG_INFO_VALID | X509_SIG_INFO_TLS},
        {"dsa-sha256", x509_corpus::named("x509/botan_dsa_ee.der").der, 672, 116, 128,
         X509_SIG_INFO_VALID | X509_SIG_INFO_TLS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        X509 *x = decode(c.der);
        ASSERT_NE(x, nullptr);
        // No row expects -5 or 99, so an output that the call fails to write is noticed.
        int md = -5, pk = -5, bits = -5;
        uint32_t flags = 99;
        EXPECT_EQ(X509_get_signature_info(x, &md, &pk, &bits, &flags), 1);
        EXPECT_EQ(md, c.mdnid);
        EXPECT_EQ(pk, c.pknid);
        EXPECT_EQ(bits, c.secbits);
        EXPECT_EQ(flags, c.flags);
        // Each output pointer may be null; a caller who only wants to know whether the information
        // is valid can use the return value alone.
        EXPECT_EQ(X509_get_signature_info(x, nullptr, nullptr, nullptr, nullptr), 1);
        X509_free(x);
    }
    // An algorithm with no signature meaning: not valid, and no errors left.
    Bytes odd = patched(x509_corpus::named("x509/certtool_rsa2048_sha1.der").der, sha1_rsa,
                        unhex("2a864886f70d010101"));
    // The identifier put in is rsaEncryption, which names a key type and not a signature. Decoding
    // accepts it, since the algorithm is only looked up when signature information is asked for.
    X509 *x = decode(odd);
    ASSERT_NE(x, nullptr);
    ERR_clear_error();
    uint32_t flags = 99;
    // The call fails but still writes flags, replacing 99 by 0, so a caller who tests only the
    // flags also sees that the information is not valid.
    EXPECT_EQ(X509_get_signature_info(x, nullptr, nullptr, nullptr, &flags), 0);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(ERR_peek_error(), 0UL);
    // Computed directly, the cause is reported.
    EXPECT_EQ(tsrn_x509_init_sig_info(x), 0);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_X509, X509_R_UNKNOWN_SIGID_ALGS));
    X509_free(x);

    // Ed25519 names no separate digest: the key method's hook answers, with
    // or without a decoded key: 128 bits, fit for TLS.
    x = decode(x509_corpus::named("x509/certtool_ed25519_ee.der").der);
    ASSERT_NE(x, nullptr);
    ERR_clear_error();
    int md = -5, pk = -5, bits = -5;
    flags = 99;
    EXPECT_EQ(X509_get_signature_info(x, &md, &pk, &bits, &flags), 1);
    // 0 is the undefined object number, written on purpose; -5 would mean that the output was left
    // alone.
    EXPECT_EQ(md, 0);
    EXPECT_EQ(pk, 1087);
    EXPECT_EQ(bits, 128);
    EXPECT_EQ(flags, static_cast<uint32_t>(X509_SIG_INFO_VALID | X509_SIG_INFO_TLS));
    X509_free(x);
}

// The order of calls matters. The cache is filled while the certificate is still as decoded, and
// only then is the issuer replaced, so an unchanged SHA-1 can only be the cached value.
TEST(X509Cert, CachedFingerprintIsServedWithoutEncoding)
{
    const Cert &c = x509_corpus::named("x509/certtool_ed25519_ee.der");
    X509 *x = decode(c.der);
    ASSERT_NE(x, nullptr);
    X509_get_signature_info(x, nullptr, nullptr, nullptr, nullptr);  // fills the cache
    X509 *y = decode(x509_corpus::named("x509/botan_p256_ca.der").der);
    ASSERT_EQ(X509_set_issuer_name(x, X509_get_subject_name(y)), 1);
    // SHA-1 comes from the cache taken at decode time; SHA-256 sees the change.
    EXPECT_EQ(digest_hex(x, EVP_sha1()), c.sha1);
    EXPECT_NE(digest_hex(x, EVP_sha256()), c.sha256);
    X509_free(y);
    X509_free(x);
}

// The derived data is filled once by whichever thread comes first; every
// thread then reads complete data.
TEST(X509Cert, DerivedDataSharedBetweenThreads)
{
    const Cert &c = x509_corpus::named("x509/certtool_p384_ee.der");
    // Each round needs a new certificate, because derived data is filled once per object and the
    // threads can race only over an object that has none yet.
    for (int round = 0; round < 20; round++) {
        X509 *x = decode(c.der);
        ASSERT_NE(x, nullptr);
        std::vector<std::thread> threads;
        // The result vectors get their full size before any thread starts, and each thread writes
        // only element t, so no lock is needed and nothing is reallocated.
        std::vector<std::string> seen(4);
        std::vector<int> bits(4);
        for (size_t t = 0; t < seen.size(); t++) {
            // The index is captured by value because the loop goes on changing it. Everything else
            // is captured by reference, which holds because the threads are joined before those
            // variables go away.
            threads.emplace_back([&, t] {
                // Each thread takes and drops its own reference. The main reference is released
                // only after the joins, so the count cannot reach zero while a thread is reading.
                X509_up_ref(x);
                X509_get_signature_info(x, nullptr, nullptr, &bits[t], nullptr);
                seen[t] = digest_hex(x, EVP_sha1());
                X509_free(x);
            });
        }
        for (auto &th : threads)
            th.join();
        for (size_t t = 0; t < seen.size(); t++) {
            EXPECT_EQ(seen[t], c.sha1);
            EXPECT_EQ(bits[t], 192);
        }
        X509_free(x);
    }
}

TEST(X509Cert, BadInputLeavesTheSlotAndObjectAlone)
{
    const Cert &c = x509_corpus::named("x509/bench_p256.der");
    const Bytes &good = c.der;
    // Grow the outer length by one and append a byte: garbage inside.
    Bytes inner_garbage = good;
    // In the form 30 82 hh ll the length takes two bytes and ll is byte 3, which is why byte 1 is
    // checked first. Raising ll by one makes the appended zero byte part of the outer SEQUENCE,
    // after its last proper element.
    inner_garbage.push_back(0x00);
    ASSERT_EQ(inner_garbage[1], 0x82);
    inner_garbage[3] = static_cast<unsigned char>(inner_garbage[3] + 1);
    Bytes overlong = good;
    // The length now claims 8 bytes more than the input has.
    overlong[3] = static_cast<unsigned char>(overlong[3] + 8);
    // An issuer name above the name decoder's 1 MiB limit, put in by hand
    // (the library itself never builds such a name).
    Bytes huge;
    {
        X509 *x = decode(good);
        X509_NAME *name = X509_NAME_new();
        const std::string part(60, 'a');
        // Each OU entry takes 71 bytes: 62 for the string, 5 for the type, and 2 each for the
        // SEQUENCE and SET headers. 18000 of them make 1278000 bytes, above the limit of 1048576.
        for (int i = 0; i < 18000; i++)
            ASSERT_EQ(X509_NAME_add_entry_from_text(
                          name, "OU", MBSTRING_ASC,
                          reinterpret_cast<const unsigned char *>(part.data()),
                          static_cast<int>(part.size()), -1, 0),
                      1);
        const Bytes big_name = der_of(i2d_X509_NAME, name);
        ASSERT_GT(big_name.size(), 1024u * 1024u + 1);
        const Bytes old_name = der_of(i2d_X509_NAME, X509_get_issuer_name(x));
        const Bytes tbs = tbs_of(good);
        // The issuer comes before the subject in the signed part, so the first match is the issuer
        // even when both names are equal.
        auto at = std::search(tbs.begin(), tbs.end(), old_name.begin(), old_name.end());
        ASSERT_NE(at, tbs.end());
        Bytes content(tbs.begin() + 4, at);  // the tbs header is 4 bytes here
        ASSERT_EQ(tbs[1], 0x82);
        content.insert(content.end(), big_name.begin(), big_name.end());
        content.insert(content.end(), at + static_cast<long>(old_name.size()), tbs.end());
        // What follows the signed part, the outer algorithm and the signature, is kept as it was.
        // It begins after the 4-byte outer header and the whole to-be-signed element.
        const Bytes rest(good.begin() + 4 + static_cast<long>(tbs.size()), good.end());
        // Puts a fresh SEQUENCE header before a body. ASN1_object_size gives header and body
        // together, and ASN1_put_object moves w past the header, so the copy lands right behind
        // it. A body of 1278000 bytes needs three length bytes, so its header is 30 83 and three
        // more bytes.
        auto wrap = [](const Bytes &body) {
            Bytes out(static_cast<size_t>(ASN1_object_size(1, static_cast<int>(body.size()),
                                                           V_ASN1_SEQUENCE)));
            unsigned char *w = out.data();
            ASN1_put_object(&w, 1, static_cast<int>(body.size()), V_ASN1_SEQUENCE,
                            V_ASN1_UNIVERSAL);
            std::copy(body.begin(), body.end(), w);
            return out;
        };
        // Both levels are wrapped again, inner first, so all the lengths agree and the size of the
        // name is the only reason left to refuse the input.
        Bytes body = wrap(content);
        body.insert(body.end(), rest.begin(), rest.end());
        huge = wrap(body);
        X509_NAME_free(name);
        X509_free(x);
    }
    const struct {
        const char *what;
        Bytes der;
    } bad[] = {
        {"truncated", Bytes(good.begin(), good.end() - 1)},
        {"header only", Bytes(good.begin(), good.begin() + 4)},
        {"over-long", overlong},
        {"garbage inside", inner_garbage},
        {"name over 1 MiB", huge},
        {"empty", Bytes()},
    };
    const Cert &other = x509_corpus::named("x509/botan_ed25519_ee.der");
    // The slot holds a different certificate with an alias, so even a partial overwrite by a
    // failed decode would show in its encoding or its alias.
    X509 *slot = decode(other.der);
    ASSERT_NE(slot, nullptr);
    X509_alias_set1(slot, reinterpret_cast<const unsigned char *>("kept"), -1);
    for (const auto &b : bad) {
        SCOPED_TRACE(b.what);
        ERR_clear_error();
        X509 *before = slot;
        const unsigned char *p = b.der.data();
        // A refusal has to do five things at once: return null, queue an error, leave the cursor
        // at the start, keep the same object in the slot and keep its contents.
        EXPECT_EQ(d2i_X509(&slot, &p, static_cast<long>(b.der.size())), nullptr);
        EXPECT_NE(ERR_peek_error(), 0UL);
        EXPECT_EQ(p, b.der.data());
        EXPECT_EQ(slot, before);
        EXPECT_EQ(der_of(i2d_X509, slot), other.der);
        int len = 0;
        ASSERT_NE(X509_alias_get0(slot, &len), nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(X509_alias_get0(slot, nullptr)),
                              static_cast<size_t>(len)),
                  "kept");
        p = b.der.data();
        // The slot holds the caller's own certificate, so a failure here must not free it, unlike
        // one that the call made itself.
        EXPECT_EQ(d2i_X509_AUX(&slot, &p, static_cast<long>(b.der.size())), nullptr);
        EXPECT_EQ(slot, before);
    }
    // Bytes after a whole certificate are left for the caller.
    Bytes trailing = good;
    trailing.push_back(0x05);
    const unsigned char *p = trailing.data();
    X509 *x = d2i_X509(nullptr, &p, static_cast<long>(trailing.size()));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(p, trailing.data() + good.size());
    X509_free(x);
    X509_free(slot);
    ERR_clear_error();
}

TEST(X509Cert, TrustSettingsAfterTheCertificate)
{
    const Cert &c = x509_corpus::named("x509/botan_p521_ee.der");
    // Exactly one certificate: no trust settings.
    const unsigned char *p = c.der.data();
    X509 *x = d2i_X509_AUX(nullptr, &p, static_cast<long>(c.der.size()));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(X509_alias_get0(x, nullptr), nullptr);
    EXPECT_EQ(X509_keyid_get0(x, nullptr), nullptr);

    // Alias and key identifier: set, encoded after the certificate, read back.
    ASSERT_EQ(X509_alias_set1(x, reinterpret_cast<const unsigned char *>("peer"), -1), 1);
    ASSERT_EQ(X509_keyid_set1(x, reinterpret_cast<const unsigned char *>("\x01\x02"), 2), 1);
    // Length -1 means a null-terminated string; -2 has no such meaning and is refused.
    EXPECT_EQ(X509_alias_set1(x, reinterpret_cast<const unsigned char *>("x"), -2), 0);
    X509 *tmp = X509_dup(x);  // trust settings are not part of the certificate
    EXPECT_EQ(X509_alias_get0(tmp, nullptr), nullptr);
    X509_free(tmp);
    Bytes both = c.der;
    // SEQUENCE { UTF8String "peer", OCTET STRING 01 02 }
    const Bytes rec = unhex("300a0c0470656572040201" "02");
    both.insert(both.end(), rec.begin(), rec.end());
    p = both.data();
    X509 *y = d2i_X509_AUX(nullptr, &p, static_cast<long>(both.size()));
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(p, both.data() + both.size());
    int len = 0;
    ASSERT_NE(X509_alias_get0(y, &len), nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(X509_alias_get0(y, nullptr)),
                          static_cast<size_t>(len)),
              "peer");
    ASSERT_NE(X509_keyid_get0(y, &len), nullptr);
    EXPECT_EQ(len, 2);

    // Removal, and removal on a certificate that never had any.
    EXPECT_EQ(X509_alias_set1(y, nullptr, 0), 1);
    EXPECT_EQ(X509_alias_get0(y, nullptr), nullptr);
    X509 *plain = decode(c.der);
    EXPECT_EQ(X509_keyid_set1(plain, nullptr, 0), 1);
    EXPECT_EQ(X509_keyid_get0(plain, nullptr), nullptr);
    EXPECT_EQ(X509_alias_set1(nullptr, reinterpret_cast<const unsigned char *>("x"), 1), 0);

    // Trailing bytes that are no trust record: a certificate this call made
    // is freed and the slot cleared.
    Bytes junk = c.der;
    // The bytes 01 01 ff are a well-formed BOOLEAN, so the refusal comes from the wrong type and
    // not from broken DER.
    junk.push_back(0x01);
    junk.push_back(0x01);
    junk.push_back(0xff);
    X509 *made = nullptr;
    p = junk.data();
    EXPECT_EQ(d2i_X509_AUX(&made, &p, static_cast<long>(junk.size())), nullptr);
    EXPECT_EQ(made, nullptr);
    // The cursor stays at the start although the certificate itself was readable: it moves only
    // when both parts have been read.
    EXPECT_EQ(p, junk.data());
    ERR_clear_error();

    X509_free(plain);
    X509_free(y);
    X509_free(x);
}

TEST(X509Cert, BioCodecsRoundTrip)
{
    const Cert &c = x509_corpus::named("x509/certtool_ed448_ee.der");
    X509 *x = decode(c.der);
    ASSERT_NE(x, nullptr);
    BIO *mem = BIO_new(BIO_s_mem());
    // Three records stand back to back in one memory BIO. Each read must take exactly one whole
    // element, or the next would start in the wrong place, and the reads below must follow the
    // order of these writes.
    ASSERT_EQ(i2d_X509_bio(mem, x), 1);
    ASSERT_EQ(i2d_X509_PUBKEY_bio(mem, X509_get_X509_PUBKEY(x)), 1);
    ASSERT_EQ(i2d_X509_bio(mem, x), 1);

    X509 *back = d2i_X509_bio(mem, nullptr);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(der_of(i2d_X509, back), c.der);
    X509_PUBKEY *key = d2i_X509_PUBKEY_bio(mem, nullptr);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(der_of(i2d_X509_PUBKEY, key), der_of(i2d_X509_PUBKEY, X509_get_X509_PUBKEY(x)));
    X509 *slot = back;
    // The certificate is decoded into the object that back already points to, so back and slot are
    // one object and are freed once.
    EXPECT_EQ(d2i_X509_bio(mem, &slot), back);  // reused
    EXPECT_EQ(der_of(i2d_X509, slot), c.der);
    EXPECT_EQ(d2i_X509_bio(mem, &slot), nullptr);  // nothing left
    EXPECT_EQ(slot, back);

    // PKCS#8 private-key information, written and read back.
    const Bytes p8der = unhex("302e020100300506032b657004220420"
                              "d4ee72dbf913584ad5b6d8f1f769f8ad3afe7c28cbf1d4fbe097a88f44755842");
    const unsigned char *p = p8der.data();
    // The 46 content bytes are 3 for the version, 7 for the algorithm and 36 for the wrapped
    // 32-byte key. The BIO was read empty above, so this record is the next thing in it.
    PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(p8der.size()));
    ASSERT_NE(p8, nullptr);
    ASSERT_EQ(i2d_PKCS8_PRIV_KEY_INFO_bio(mem, p8), 1);
    PKCS8_PRIV_KEY_INFO *p8back = d2i_PKCS8_PRIV_KEY_INFO_bio(mem, nullptr);
    ASSERT_NE(p8back, nullptr);
    EXPECT_EQ(der_of(i2d_PKCS8_PRIV_KEY_INFO, p8back), p8der);

    // Not DER at all.
    BIO *junk = BIO_new(BIO_s_mem());
    // 85 announces five length bytes, and the letters that follow make up an enormous length. The
    // escape ends before the g, which is no hex digit, so the text is 2 + 7 = 9 bytes.
    BIO_write(junk, "\x04\x85garbage", 9);
    ERR_clear_error();
    EXPECT_EQ(d2i_X509_bio(junk, nullptr), nullptr);
    EXPECT_NE(ERR_peek_error(), 0UL);
    ERR_clear_error();

    BIO_free(junk);
    PKCS8_PRIV_KEY_INFO_free(p8back);
    PKCS8_PRIV_KEY_INFO_free(p8);
    X509_PUBKEY_free(key);
    X509_free(back);
    BIO_free(mem);
    X509_free(x);
}

TEST(X509Cert, VerifyRefusesDifferingAlgorithms)
{
    // The outer algorithm changed to one the signed part does not name.
    const Bytes sha256_rsa = unhex("2a864886f70d01010b");
    const Bytes sha384_rsa = unhex("2a864886f70d01010c");
    Bytes der = x509_corpus::named("x509/bench_rsa2048.der").der;
    // Only the last occurrence is the outer algorithm.
    size_t at = 0;
    // Each match overwrites at, so the last one stays. 0 can stand for not found, because a
    // certificate starts with its SEQUENCE header and never with the identifier's contents.
    for (size_t i = 0; i + sha256_rsa.size() <= der.size(); i++)
        if (std::equal(sha256_rsa.begin(), sha256_rsa.end(), der.begin() + static_cast<long>(i)))
            at = i;
    ASSERT_GT(at, 0u);
    std::copy(sha384_rsa.begin(), sha384_rsa.end(), der.begin() + static_cast<long>(at));
    X509 *x = decode(der);
    ASSERT_NE(x, nullptr);
    // The signature type is read from the outer algorithm, so it already shows the patched value
    // while the signed part still names SHA-256.
    EXPECT_EQ(X509_get_signature_nid(x), OBJ_txt2nid("sha384WithRSAEncryption"));
    ERR_clear_error();
    // No key is passed, and the answer is a plain 0 with an empty error queue, so a caller learns
    // of the mismatch from the return value alone.
    EXPECT_EQ(X509_verify(x, nullptr), 0);
    EXPECT_EQ(ERR_peek_error(), 0UL);
    X509_free(x);
}

}  // namespace
