// The password-based encryption table, cipher set-up from it, and
// password-to-key derivation checked against the algorithm computed here
// over Nettle's digests.
#include <nettle/md5.h>
#include <nettle/sha2.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "crypto/evp.h"
#include "test_provider.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/pkcs5.h"
#include "tessarn/ui.h"
#include "tessarn/objects.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Tests password-based encryption support in four areas: key and IV derivation, lookup in the
// algorithm table, cipher set-up from an object identifier, and reading a password through an
// installed reader. Derived bytes are compared with a separate computation built on Nettle, where
// the digest helper hashes with SHA-256 for every name except MD5, so a new digest in the cases
// needs its own branch there. The fixture's library context serves the fetches, and the error
// queue is cleared between failing calls so that each check sees its own error. The reader and the
// default prompt method are global settings, so the last test puts them back after use.
Bytes nettle_digest(const std::string &name, const Bytes &in)
{
    if (name == "MD5") {
        md5_ctx c;
        md5_init(&c);
        md5_update(&c, in.size(), in.data());
        Bytes out(MD5_DIGEST_SIZE);
        md5_digest(&c, out.size(), out.data());
        return out;
    }
    sha256_ctx c;
    sha256_init(&c);
    sha256_update(&c, in.size(), in.data());
    Bytes out(SHA256_DIGEST_SIZE);
    sha256_digest(&c, out.size(), out.data());
    return out;
}

// Block i = H^count(block i-1 || password || salt); key bytes, then IV bytes.
Bytes reference_key_iv(const std::string &md, const Bytes &pass, const Bytes *salt, int count,
                       size_t need)
{
    // The stream grows by whole digests until it covers key and IV together. For 32 + 16 = 48
    // bytes, SHA-256 needs two blocks (64 bytes, cut to 48) and MD5 exactly three.
    Bytes stream, prev;
    while (stream.size() < need) {
        // On the first pass prev is empty, so block 1 hashes only the password and salt; later
        // blocks are chained through the digest before them.
        Bytes in = prev;
        in.insert(in.end(), pass.begin(), pass.end());
        if (salt != nullptr)
            in.insert(in.end(), salt->begin(), salt->end());
        prev = nettle_digest(md, in);
        // Starts at 1 because the hash above is already the first iteration: a count of 3 adds two
        // more, each over the bare digest without password or salt.
        for (int i = 1; i < count; i++)
            prev = nettle_digest(md, prev);
        stream.insert(stream.end(), prev.begin(), prev.end());
    }
    stream.resize(need);
    return stream;
}

class PbeTest : public EvpProviderTest {};

TEST_F(PbeTest, PasswordToKeyMatchesReference)
{
    const Bytes pass = {'p', 'a', 's', 's', 'w', 'o', 'r', 'd'};
    const Bytes salt = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    struct Case {
        const char *cipher;
        const char *md;
        size_t keylen, ivlen;
    };
    // The cases place the key/IV boundary differently. With SHA-256 the IV comes from the second
    // block, with MD5 and 8 + 8 bytes a single block is split between key and IV, and with MD5 and
    // 32 + 16 the key alone takes two blocks.
    for (const Case &c : {Case{"SIZED-K32-IV16", "SHA256", 32, 16},
                          Case{"AES-128-CBC", "MD5", 16, 16}, Case{"SIZED-K8-IV8", "MD5", 8, 8},
                          Case{"SIZED-K32-IV16", "MD5", 32, 16}}) {
        EVP_CIPHER *cipher = EVP_CIPHER_fetch(ctx, c.cipher, nullptr);
        EVP_MD *md = EVP_MD_fetch(ctx, c.md, nullptr);
        ASSERT_NE(cipher, nullptr);
        ASSERT_NE(md, nullptr);
        // A count of 1 skips the rehash loop and 3 runs it twice, so both paths are compared.
        for (int count : {1, 3}) {
            // The cast gives both list elements the same type; with a plain nullptr the element
            // type of the braced list could not be deduced.
            for (const Bytes *s : {&salt, static_cast<const Bytes *>(nullptr)}) {
                SCOPED_TRACE(std::string(c.cipher) + "/" + c.md + " count "
                             + std::to_string(count) + (s ? " salt" : " no salt"));
                // Each buffer has one byte more than the cipher needs, preset to 0xEE, which shows
                // a write past the key or the IV.
                Bytes key(c.keylen + 1, 0xEE), iv(c.ivlen + 1, 0xEE);
                // Success is reported as the key length, not as 1.
                ASSERT_EQ(EVP_PasswordToKey(cipher, md, s ? s->data() : nullptr, pass.data(),
                                            static_cast<int>(pass.size()), count, key.data(),
                                            iv.data()),
                          static_cast<int>(c.keylen));
                const Bytes want = reference_key_iv(c.md, pass, s, count, c.keylen + c.ivlen);
                EXPECT_EQ(Bytes(key.begin(), key.end() - 1),
                          Bytes(want.begin(), want.begin() + c.keylen));
                EXPECT_EQ(Bytes(iv.begin(), iv.end() - 1),
                          Bytes(want.begin() + c.keylen, want.end()));
                EXPECT_EQ(key.back(), 0xEE);
                EXPECT_EQ(iv.back(), 0xEE);
                // Without a key output the IV is still the same bytes.
                Bytes iv2(c.ivlen);
                ASSERT_EQ(EVP_PasswordToKey(cipher, md, s ? s->data() : nullptr, pass.data(),
                                            static_cast<int>(pass.size()), count, nullptr,
                                            iv2.data()),
                          static_cast<int>(c.keylen));
                // The IV follows the key in the stream, so the key's bytes must be used up even
                // when they are not stored; otherwise the IV would start at the first byte of the
                // stream.
                EXPECT_EQ(iv2, Bytes(iv.begin(), iv.end() - 1));
            }
        }
        // No password: the key length, nothing derived.
        Bytes key(c.keylen, 0xEE);
        EXPECT_EQ(EVP_PasswordToKey(cipher, md, nullptr, nullptr, 0, 1, key.data(), nullptr),
                  static_cast<int>(c.keylen));
        // The length is returned as on success, so the untouched fill bytes are what show that no
        // derivation took place.
        EXPECT_EQ(key, Bytes(c.keylen, 0xEE));
        EVP_CIPHER_free(cipher);
        EVP_MD_free(md);
    }
}

TEST_F(PbeTest, PasswordToKeyRefusesOversizedCiphers)
{
    EVP_MD *md = EVP_MD_fetch(ctx, "SHA256", nullptr);
    ASSERT_NE(md, nullptr);
    for (const char *name : {"SIZED-K72-IV16", "SIZED-K16-IV20"}) {
        SCOPED_TRACE(name);
        EVP_CIPHER *cipher = EVP_CIPHER_fetch(ctx, name, nullptr);
        ASSERT_NE(cipher, nullptr);
        // Both buffers are larger than the sizes in the cipher names, so a cipher that was wrongly
        // accepted would show up as a wrong return value rather than as an overrun.
        unsigned char key[128], iv[32];
        ERR_clear_error();
        EXPECT_EQ(EVP_PasswordToKey(cipher, md, nullptr, reinterpret_cast<const unsigned char *>("pw"),
                                    2, 1, key, iv),
                  0);
        EXPECT_NE(ERR_peek_last_error(), 0u);
        EVP_CIPHER_free(cipher);
    }
    EVP_MD_free(md);
}

TEST_F(PbeTest, Lookup)
{
    int cnid = 0, mnid = 0;
    EVP_PBE_KEYGEN *keygen = nullptr;
    EVP_PBE_KEYGEN_EX *keygen_ex = nullptr;
    // 146 is the identifier that the object 1.2.840.113549.1.12.1.3 resolves to in
    // CipherInitFromIdentifier below, and 44 is the cipher whose short name that test expects in
    // its error.
    ASSERT_EQ(EVP_PBE_lookup_ex(EVP_PBE_TYPE_OUTER, 146, &cnid, &mnid, &keygen, &keygen_ex), 1);
    EXPECT_EQ(cnid, 44);
    EXPECT_EQ(mnid, 64);
    EXPECT_EQ(keygen, &PKCS12_PBE_keyivgen);
    EXPECT_EQ(keygen_ex, &PKCS12_PBE_keyivgen_ex);
    ASSERT_EQ(EVP_PBE_lookup(EVP_PBE_TYPE_OUTER, 161, &cnid, &mnid, &keygen), 1);
    // A row that fixes neither cipher nor digest reports -1 for both, which differs from the 0 the
    // variables started with.
    EXPECT_EQ(cnid, -1);
    EXPECT_EQ(mnid, -1);
    EXPECT_EQ(keygen, &PKCS5_v2_PBE_keyivgen);
    // Outputs the caller does not want may be null. The key generator has to be overwritten with
    // null here, since it still holds the pointer from the lookup before.
    ASSERT_EQ(EVP_PBE_lookup(EVP_PBE_TYPE_PRF, 799, nullptr, &mnid, &keygen), 1);
    EXPECT_EQ(mnid, 672);
    EXPECT_EQ(keygen, nullptr);
    ASSERT_EQ(EVP_PBE_lookup(EVP_PBE_TYPE_KDF, 973, nullptr, nullptr, &keygen), 1);
    EXPECT_EQ(keygen, &PKCS5_v2_scrypt_keyivgen);
    // First and last rows of the table, and misses.
    EXPECT_EQ(EVP_PBE_lookup(EVP_PBE_TYPE_OUTER, 9, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(EVP_PBE_lookup(EVP_PBE_TYPE_PRF, 1281, nullptr, nullptr, nullptr), 1);
    // The type is part of the key: 799 was found above as a PRF and 161 as an outer algorithm, yet
    // neither is found under another type.
    EXPECT_EQ(EVP_PBE_lookup(EVP_PBE_TYPE_OUTER, 799, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(EVP_PBE_lookup(EVP_PBE_TYPE_KDF, 161, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(EVP_PBE_lookup(EVP_PBE_TYPE_OUTER, 0, nullptr, nullptr, nullptr), 0);
}

std::string last_error_data()
{
    const char *data = nullptr;
    int flags = 0;
    ERR_peek_last_error_all(nullptr, nullptr, nullptr, &data, &flags);
    // Null data becomes an empty string because a std::string must not be built from a null
    // pointer. Returning a string also gives the caller its own copy, independent of the error
    // queue.
    return data == nullptr ? "" : data;
}

TEST_F(PbeTest, CipherInitFromIdentifier)
{
    EVP_CIPHER_CTX *cctx = EVP_CIPHER_CTX_new();
    ASSERT_NE(cctx, nullptr);
    // No identifier, or one outside the table.
    EXPECT_EQ(EVP_PBE_CipherInit_ex(nullptr, "pw", -1, nullptr, cctx, 1, ctx, nullptr), 0);
    EXPECT_EQ(last_error(), std::make_pair(ERR_LIB_EVP, EVP_R_UNKNOWN_PBE_ALGORITHM));
    EXPECT_EQ(last_error_data(), "TYPE=NULL");
    ERR_clear_error();
    ASN1_OBJECT *unknown = OBJ_txt2obj("1.2.3.4.5", 1);
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(EVP_PBE_CipherInit_ex(unknown, "pw", -1, nullptr, cctx, 1, ctx, nullptr), 0);
    EXPECT_EQ(last_error(), std::make_pair(ERR_LIB_EVP, EVP_R_UNKNOWN_PBE_ALGORITHM));
    EXPECT_EQ(last_error_data(), "TYPE=1.2.3.4.5");
    ASN1_OBJECT_free(unknown);
    ERR_clear_error();

    // PBE-SHA1-3DES names a cipher that no loaded provider offers.
    ASN1_OBJECT *p12 = OBJ_txt2obj("1.2.840.113549.1.12.1.3", 1);
    ASSERT_NE(p12, nullptr);
    // Ties the object to the table row checked in Lookup, so the cipher named in the error must be
    // number 44 of that row.
    ASSERT_EQ(OBJ_obj2nid(p12), 146);
    EXPECT_EQ(EVP_PBE_CipherInit_ex(p12, "pw", -1, nullptr, cctx, 1, ctx, nullptr), 0);
    EXPECT_EQ(last_error(), std::make_pair(ERR_LIB_EVP, EVP_R_UNKNOWN_CIPHER));
    EXPECT_EQ(last_error_data(), OBJ_nid2sn(44));
    ASN1_OBJECT_free(p12);
    ERR_clear_error();

    // PBES2 needs neither cipher nor digest: its generation routine is
    // reached (and fails with an error until it exists).
    ASN1_OBJECT *pbes2 = OBJ_txt2obj("1.2.840.113549.1.5.13", 1);
    ASSERT_NE(pbes2, nullptr);
    ASSERT_EQ(OBJ_obj2nid(pbes2), 161);
    EXPECT_EQ(EVP_PBE_CipherInit_ex(pbes2, nullptr, 5, nullptr, cctx, 1, ctx, nullptr), 0);
    EXPECT_NE(ERR_peek_last_error(), 0u);
    ASN1_OBJECT_free(pbes2);
    EVP_CIPHER_CTX_free(cctx);
}

}  // namespace

namespace {

// Answers from a list, one per read.
struct Answers {
    // The replies are handed out in order, with next as the index of the one to come; verifying
    // records the flag of every call, including one that finds no reply left.
    std::vector<std::string> replies;
    size_t next = 0;
    std::vector<int> verifying;
};

// Stands in for a user at the prompt. The reply is cut to fit bufsiz with its terminator, and the
// length returned is that of the text actually stored; once the replies run out it returns -1.
int answer(char *buf, int bufsiz, const char *, int verifying, void *arg)
{
    auto *a = static_cast<Answers *>(arg);
    a->verifying.push_back(verifying);
    if (a->next == a->replies.size())
        return -1;
    const std::string &r = a->replies[a->next++];
    snprintf(buf, static_cast<size_t>(bufsiz), "%s", r.c_str());
    return static_cast<int>(strlen(buf));
}

TEST(PasswordRead, ThroughTheInstalledReader)
{
    char buf[1000];
    // Without a reader the default prompt method asks: the null method
    // cannot read.
    EVP_set_password_reader(nullptr, nullptr);
    // The default method is shared by the whole process, so it is saved here and restored right
    // after the one call that needs the null method.
    const UI_METHOD *saved = UI_get_default_method();
    UI_set_default_method(UI_null());
    EXPECT_EQ(EVP_ReadPasswordString(buf, 0, sizeof(buf), "pw:", 0), -2);
    UI_set_default_method(saved);
    EXPECT_EQ(EVP_GetPasswordPrompt(), nullptr);

    struct Case {
        std::vector<std::string> replies;
        int minlen, verify, result;
        size_t length;
    };
    const std::string longpw(700, 'x');
    // In order: accepted, shorter than the minimum of 4, confirmed, confirmation differing in one
    // letter, and overlong. The 700 characters come back as 511 although buf holds 1000, so the
    // limit does not come from the caller's buffer.
    for (const Case &c : {Case{{"secret"}, 4, 0, 0, 6}, Case{{"abc"}, 4, 0, -1, 0},
                          Case{{"secret", "secret"}, 0, 1, 0, 6},
                          Case{{"secret", "secreT"}, 0, 1, -1, 0},
                          Case{{longpw}, 0, 0, 0, 511}}) {
        SCOPED_TRACE(c.replies[0].substr(0, 10));
        Answers a;
        a.replies = c.replies;
        // The reader keeps a pointer to this pass's local Answers, so it is installed anew for
        // each case.
        EVP_set_password_reader(answer, &a);
        // Overwrites the previous case's password, so a match below cannot come from old contents.
        memset(buf, 'Z', sizeof(buf));
        EXPECT_EQ(EVP_ReadPasswordString(buf, c.minlen, sizeof(buf), "pw:", c.verify), c.result);
        if (c.result == 0) {
            EXPECT_EQ(strlen(buf), c.length);
            EXPECT_EQ(std::string(buf), c.replies[0].substr(0, c.length));
        }
        // With verification the reader is called twice, first with flag 0 and then with 1, even
        // when the two replies turn out to differ; without it there is a single call with 0.
        EXPECT_EQ(a.verifying, c.verify && c.minlen <= static_cast<int>(c.replies[0].size())
                                   ? std::vector<int>({0, 1})
                                   : std::vector<int>({0}));
    }
    // The last Answers object has gone out of scope, so the reader that points to it must not stay
    // installed.
    EVP_set_password_reader(nullptr, nullptr);
}

}  // namespace
