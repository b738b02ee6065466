// Loading certificates, keys, chains and server information: objects, PEM
// and DER files, the mismatched key and certificate rules, chain files and
// server-information files and blocks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config_fixtures.h"
#include "load_local.h"
#include "temp_path.h"

namespace {

using cfgtest::cert_path;
using cfgtest::Pair;
using Bytes = std::vector<unsigned char>;

// A file that lives as long as the object.
struct TempFile {
    std::string path;
    explicit TempFile(const std::string &text)
    {
        path = temp_template("cfgfile");
        // mkstemp overwrites the template's placeholder characters in place, so path must stay a
        // writable string. From here on it holds the real name that the tests open and the
        // destructor removes.
        const int fd = mkstemp(path.data());
        EXPECT_GE(fd, 0);
        FILE *f = fdopen(fd, "w");
        // Writing by size keeps the text byte for byte, whatever characters it holds.
        fwrite(text.data(), 1, text.size(), f);
        // fclose flushes the text and closes the descriptor under the stream, so the loader called
        // afterwards sees the complete file.
        fclose(f);
    }
    ~TempFile() { remove(path.c_str()); }
};

// Returns the whole fixture as a string, or an empty string when it can't be opened. The null test
// in the loop condition keeps fread away from a failed open.
std::string read_text(const char *name)
{
    FILE *f = fopen(cert_path(name).c_str(), "r");
    std::string s;
    char buf[4096];
    size_t n;
    while (f != nullptr && (n = fread(buf, 1, sizeof(buf), f)) > 0)
        s.append(buf, n);
    if (f != nullptr)
        fclose(f);
    return s;
}

const std::string rsa_leaf = cert_path("rsa-leaf.pem"), rsa_key = cert_path("rsa-leaf.key"),
                  p256_key = cert_path("p256-leaf.key"), p256_leaf = cert_path("p256-leaf.pem");

// Loads three key types one after another to show that each has a slot of its own, and that
// cert->key moves to the slot loaded last.
TEST(Loading, PemAndDerFiles)
{
    Pair p(TLS_method());
    ASSERT_EQ(SSL_CTX_use_certificate_file(p.ctx, cert_path("rsa-leaf.der").c_str(), SSL_FILETYPE_ASN1), 1);
    ASSERT_EQ(SSL_CTX_use_PrivateKey_file(p.ctx, cert_path("rsa-leaf-key.der").c_str(), SSL_FILETYPE_ASN1), 1);
    EXPECT_EQ(p.ctx->cert->key, &p.ctx->cert->pkeys[SSL_PKEY_RSA]);
    EXPECT_EQ(SSL_CTX_check_private_key(p.ctx), 1);
    ASSERT_EQ(SSL_CTX_use_certificate_file(p.ctx, p256_leaf.c_str(), SSL_FILETYPE_PEM), 1);
    ASSERT_EQ(SSL_CTX_use_PrivateKey_file(p.ctx, p256_key.c_str(), SSL_FILETYPE_PEM), 1);
    EXPECT_EQ(p.ctx->cert->key, &p.ctx->cert->pkeys[SSL_PKEY_ECC]) << "the slot of the key type";
    EXPECT_NE(p.ctx->cert->pkeys[SSL_PKEY_RSA].privatekey, nullptr) << "the RSA slot stays";
    // Connection loaders.
    ASSERT_EQ(SSL_use_PrivateKey_file(p.ssl, cert_path("ed25519-leaf.key").c_str(), SSL_FILETYPE_PEM), 1);
    // The connection has its own certificate set: the Ed25519 key lands there, and the context's
    // slot for that type stays empty.
    EXPECT_EQ(p.sc()->cert->key, &p.sc()->cert->pkeys[SSL_PKEY_ED25519]);
    EXPECT_EQ(p.ctx->cert->pkeys[SSL_PKEY_ED25519].privatekey, nullptr);
}

// One refused load: the arguments passed as they stand, and the library and reason that must then
// be found in the error queue.
struct FileError {
    const char *file;
    int type;
    int lib, reason;
};

TEST(Loading, FileErrors)
{
    // The table keeps only the c_str() pointer, so this string has to outlive it.
    const std::string missing = cert_path("no-such-file.pem");
    // The rows fail at different stages: opening the file, choosing the format (3 is neither PEM
    // nor ASN1), finding a certificate block in a key file, parsing PEM text as DER, and the null
    // name.
    const FileError cases[] = {
        {missing.c_str(), SSL_FILETYPE_PEM, ERR_LIB_SSL, ERR_GET_REASON(ERR_R_SYS_LIB)},
        {rsa_leaf.c_str(), 3, ERR_LIB_SSL, ERR_GET_REASON(SSL_R_BAD_SSL_FILETYPE)},
        {rsa_key.c_str(), SSL_FILETYPE_PEM, ERR_LIB_SSL, ERR_GET_REASON(ERR_R_PEM_LIB)},
        {rsa_leaf.c_str(), SSL_FILETYPE_ASN1, ERR_LIB_SSL, ERR_GET_REASON(ERR_R_ASN1_LIB)},
        {nullptr, SSL_FILETYPE_PEM, ERR_LIB_SSL, ERR_GET_REASON(ERR_R_PASSED_NULL_PARAMETER)},
    };
    Pair p(TLS_method());
    for (const FileError &c : cases) {
        // Without clearing, an error left by an earlier row could satisfy the check for this one.
        ERR_clear_error();
        EXPECT_EQ(SSL_CTX_use_certificate_file(p.ctx, c.file, c.type), 0);
        EXPECT_TRUE(tsrn_test::has_error(c.lib, c.reason)) << (c.file ? c.file : "null") << " " << c.type;
    }
    ERR_clear_error();
    EXPECT_EQ(SSL_CTX_use_PrivateKey_file(p.ctx, rsa_leaf.c_str(), SSL_FILETYPE_PEM), 0);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_SSL, ERR_GET_REASON(ERR_R_PEM_LIB)));
    // None of the five failed certificate loads above may have left a certificate in the slot
    // either.
    EXPECT_EQ(p.ctx->cert->pkeys[SSL_PKEY_RSA].x509, nullptr) << "nothing stored";
}

// The order of loading decides the outcome. A new certificate wins over a key that does not fit
// it, while a new key loses to a certificate that is already there.
TEST(Loading, MismatchedKeyAndCertificate)
{
    Pair p(TLS_method());
    // A key, then a certificate that is not its own: the key is dropped.
    ASSERT_EQ(SSL_CTX_use_PrivateKey_file(p.ctx, cert_path("badku-leaf.key").c_str(), SSL_FILETYPE_PEM), 1);
    ERR_clear_error();
    ASSERT_EQ(SSL_CTX_use_certificate_file(p.ctx, rsa_leaf.c_str(), SSL_FILETYPE_PEM), 1);
    EXPECT_EQ(p.ctx->cert->pkeys[SSL_PKEY_RSA].privatekey, nullptr);
    // Dropping the old key counts as success, so the mismatch found on the way must not remain in
    // the error queue.
    EXPECT_EQ(ERR_peek_error(), 0u);
    // The matching key afterwards is taken.
    ASSERT_EQ(SSL_CTX_use_PrivateKey_file(p.ctx, rsa_key.c_str(), SSL_FILETYPE_PEM), 1);
    // A key whose certificate in the slot does not match fails and changes nothing.
    EVP_PKEY *before = p.ctx->cert->pkeys[SSL_PKEY_RSA].privatekey;
    ERR_clear_error();
    EXPECT_EQ(SSL_CTX_use_PrivateKey_file(p.ctx, cert_path("badku-leaf.key").c_str(), SSL_FILETYPE_PEM), 0);
    EXPECT_NE(ERR_peek_error(), 0u);
    // Comparing pointers shows that the very same key object is still in place, not just some key.
    EXPECT_EQ(p.ctx->cert->pkeys[SSL_PKEY_RSA].privatekey, before);
    ERR_clear_error();
    EXPECT_EQ(SSL_CTX_use_certificate(p.ctx, nullptr), 0);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_SSL, ERR_GET_REASON(ERR_R_PASSED_NULL_PARAMETER)));
}

TEST(Loading, WeakCertificateRefusedByTheLevel)
{
    Pair p(TLS_method());
    // Level 4 asks for 192 bits, so the leaf is turned away while loading, before any handshake.
    SSL_CTX_set_security_level(p.ctx, 4);  // RSA-2048 gives 112 bits
    ERR_clear_error();
    EXPECT_EQ(SSL_CTX_use_certificate_file(p.ctx, rsa_leaf.c_str(), SSL_FILETYPE_PEM), 0);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_SSL, ERR_GET_REASON(SSL_R_EE_KEY_TOO_SMALL)));
}

// The first certificate of a chain file goes to the slot and the others to that slot's chain, so a
// count of 1 stands for a file of two certificates.
TEST(ChainFile, FullOneCertificateAndDamagedSecondBlock)
{
    Pair p(TLS_method());
    ASSERT_EQ(SSL_CTX_use_certificate_chain_file(p.ctx, cert_path("rsa-chain.pem").c_str()), 1);
    EXPECT_NE(p.ctx->cert->pkeys[SSL_PKEY_RSA].x509, nullptr);
    EXPECT_EQ(TESSARN_sk_num(p.ctx->cert->pkeys[SSL_PKEY_RSA].chain), 1);
    EXPECT_EQ(ERR_peek_error(), 0u);
    // One certificate: an empty chain.
    ASSERT_EQ(SSL_CTX_use_certificate_chain_file(p.ctx, rsa_leaf.c_str()), 1);
    // The same context held one chain certificate from the load before, so this shows that loading
    // replaces the old chain. Testing for at most 0 lets a negative count pass as well as an empty
    // stack.
    EXPECT_LE(TESSARN_sk_num(p.ctx->cert->pkeys[SSL_PKEY_RSA].chain), 0) << "no chain left";
    // A damaged second block.
    std::string text = read_text("rsa-leaf.pem") + read_text("int-ca.pem");
    // Searching from offset 10 steps over a marker at the very start of the text, so the match is
    // the marker of the second file.
    const size_t second = text.find("-----BEGIN CERTIFICATE-----", 10);
    ASSERT_NE(second, std::string::npos);
    // The marker is 27 characters and a newline, so the base64 starts at offset 28 and offset 40
    // lies 12 characters into it. An asterisk is not in the base64 alphabet, which spoils the body
    // but leaves the marker intact.
    text[second + 40] = '*';
    text[second + 41] = '*';
    TempFile damaged(text);
    EXPECT_EQ(SSL_CTX_use_certificate_chain_file(p.ctx, damaged.path.c_str()), 0);
    ERR_clear_error();
    // The connection form acts on the connection's set only.
    Pair q(TLS_method());
    ASSERT_EQ(SSL_use_certificate_chain_file(q.ssl, cert_path("rsa-chain.pem").c_str()), 1);
    EXPECT_EQ(TESSARN_sk_num(q.sc()->cert->pkeys[SSL_PKEY_RSA].chain), 1);
    EXPECT_EQ(q.ctx->cert->pkeys[SSL_PKEY_RSA].x509, nullptr);
}

// Copies the server information of the current slot, the one cert->key points at. A length of zero
// gives an empty result, which the failing cases rely on.
Bytes stored(const SSL_CTX *ctx)
{
    const CERT_PKEY *k = ctx->cert->key;
    return Bytes(k->serverinfo, k->serverinfo + k->serverinfo_length);
}

// Builds a PEM block with its base64 on a single line, which suits the short bodies used here. For
// example, 00 3A 00 00 becomes "ADoAAA==": the first three bytes give "ADoA", and the single byte
// left gives "AA" plus two padding signs.
std::string pem_block(const char *label, const Bytes &body)
{
    static const char b64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out = std::string("-----BEGIN ") + label + "-----\n";
    for (size_t i = 0; i < body.size(); i += 3) {
        // Packs three bytes into 24 bits, with zeros for bytes past the end; the padding signs
        // below are chosen by the same bounds tests.
        const unsigned v = body[i] << 16 | (i + 1 < body.size() ? body[i + 1] << 8 : 0)
                           | (i + 2 < body.size() ? body[i + 2] : 0);
        out += b64[v >> 18 & 63];
        out += b64[v >> 12 & 63];
        out += i + 1 < body.size() ? b64[v >> 6 & 63] : '=';
        out += i + 2 < body.size() ? b64[v & 63] : '=';
    }
    return out + "\n-----END " + label + "-----\n";
}

// The reason is compared only when ok is 0, and the stored bytes only when it is 1.
struct InfoCase {
    std::string file;
    int ok;
    int reason;
    Bytes stored;
};

TEST(Serverinfo, FileBlocks)
{
    // Types the library does not build itself (0x3A, 0x39), so their
    // extensions register.
    const Bytes v1 = {0x00, 0x3A, 0x00, 0x00};
    // A version 2 block is a four-byte context, a two-byte type, a two-byte length and the data:
    // here 0x1000, 0x39, 2 and AA BB. Version 1 has no context.
    const Bytes v2 = {0x00, 0x00, 0x10, 0x00, 0x00, 0x39, 0x00, 0x02, 0xAA, 0xBB};
    // Version 1 blocks are stored in version 2 form with the context 00 00 01 D0 put in front, so
    // the mixed file yields 8 + 10 = 18 bytes. "SERVERINFOV2 FO" has 15 characters, as many as
    // "SERVERINFO FOR " but two fewer than its own prefix, and still counts as too short. The bad
    // bodies promise a missing byte, stop before the length, or leave one byte over.
    const InfoCase cases[] = {
        {pem_block("SERVERINFO FOR example", v1), 1, 0, {0x00, 0x00, 0x01, 0xD0, 0x00, 0x3A, 0x00, 0x00}},
        {pem_block("SERVERINFOV2 FOR example", v2), 1, 0, v2},
        {pem_block("SERVERINFO FOR a", v1) + pem_block("SERVERINFOV2 FOR b", v2), 1, 0,
         {0x00, 0x00, 0x01, 0xD0, 0x00, 0x3A, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x39, 0x00,
          0x02, 0xAA, 0xBB}},
        {pem_block("SERVERINFOV3 FOR x", v2), 0, ERR_GET_REASON(SSL_R_PEM_NAME_BAD_PREFIX), {}},
        {pem_block("SERVERINFO", v1), 0, ERR_GET_REASON(SSL_R_PEM_NAME_TOO_SHORT), {}},
        {pem_block("SERVERINFOV2 FO", v2), 0, ERR_GET_REASON(SSL_R_PEM_NAME_TOO_SHORT), {}},
        {pem_block("SERVERINFO FOR short", {0x00, 0x17, 0x00, 0x01}), 0, ERR_GET_REASON(SSL_R_BAD_DATA), {}},
        {pem_block("SERVERINFO FOR tiny", {0x00, 0x17}), 0, ERR_GET_REASON(SSL_R_BAD_DATA), {}},
        {pem_block("SERVERINFOV2 FOR long", {0, 0, 0x10, 0, 0, 5, 0, 0, 1}), 0, ERR_GET_REASON(SSL_R_BAD_DATA), {}},
        {"no blocks here\n", 0, ERR_GET_REASON(SSL_R_NO_PEM_EXTENSIONS), {}},
    };
    for (const InfoCase &c : cases) {
        SCOPED_TRACE(c.file);
        // A new context for each row means that an empty result after a failure is not hidden by
        // an earlier success.
        Pair p(TLS_server_method());
        TempFile f(c.file);
        ERR_clear_error();
        EXPECT_EQ(SSL_CTX_use_serverinfo_file(p.ctx, f.path.c_str()), c.ok);
        if (c.ok) {
            EXPECT_EQ(stored(p.ctx), c.stored);
        } else {
            EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_SSL, c.reason));
            EXPECT_TRUE(stored(p.ctx).empty());
        }
    }
}

TEST(Serverinfo, BytesVersionsAndCallbacks)
{
    Pair p(TLS_server_method());
    const Bytes one = {0x00, 0x17, 0x00, 0x00};
    ERR_clear_error();
    EXPECT_EQ(SSL_CTX_use_serverinfo_ex(p.ctx, 3, one.data(), one.size()), 0);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_SSL, ERR_GET_REASON(SSL_R_INVALID_SERVERINFO_DATA)));
    EXPECT_EQ(SSL_CTX_use_serverinfo_ex(p.ctx, 2, one.data(), one.size()), 0) << "4 bytes are no v2 block";
    EXPECT_EQ(SSL_CTX_use_serverinfo_ex(p.ctx, 2, one.data(), 0), 0);
    // Type 0x17 is the library's own: the block is stored, its extension
    // cannot be registered.
    ERR_clear_error();
    EXPECT_EQ(SSL_CTX_use_serverinfo_ex(p.ctx, 1, one.data(), one.size()), 0);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_SSL, ERR_GET_REASON(SSL_R_INVALID_SERVERINFO_DATA)));
    // The call returned 0 and yet the block is there, so failure does not imply that nothing was
    // stored.
    EXPECT_EQ(stored(p.ctx), (Bytes{0x00, 0x00, 0x01, 0xD0, 0x00, 0x17, 0x00, 0x00}));
    const Bytes own = {0x00, 0x3A, 0x00, 0x00};
    ERR_clear_error();
    ASSERT_EQ(SSL_CTX_use_serverinfo_ex(p.ctx, 1, own.data(), own.size()), 1);
    // The new block replaces the one for type 0x17; blocks from separate calls do not add up.
    EXPECT_EQ(stored(p.ctx), (Bytes{0x00, 0x00, 0x01, 0xD0, 0x00, 0x3A, 0x00, 0x00}));
    const Bytes two = {0x00, 0x00, 0x10, 0x00, 0x00, 0x39, 0x00, 0x02, 0xAA, 0xBB};
    ASSERT_EQ(SSL_CTX_use_serverinfo_ex(p.ctx, 2, two.data(), two.size()), 1);

    // The extension callbacks of a server whose chosen certificate has it.
    SSL *s = SSL_new(p.ctx);
    SSL_CONNECTION *sc = reinterpret_cast<SSL_CONNECTION *>(s);
    // The handshake would normally choose the certificate. None runs here, so the test sets the
    // field before calling the callbacks directly.
    sc->chosen_cert = sc->cert->key;
    const unsigned char *out = nullptr;
    size_t outlen = 0;
    int al = 0;
    // The context 0x1000 equals the one in the stored block. A result of 1 means the extension is
    // to be sent, with out and outlen describing its data; 0 means it is left out.
    EXPECT_EQ(serverinfo_add_cb(s, 0x39, 0x1000, &out, &outlen, nullptr, 0, &al, nullptr), 1);
    EXPECT_EQ(Bytes(out, out + outlen), (Bytes{0xAA, 0xBB}));
    EXPECT_EQ(serverinfo_add_cb(s, 0x39, 0x1000, &out, &outlen, nullptr, 1, &al, nullptr), 0)
        << "only the first certificate of a TLS 1.3 Certificate";
    // Type 0x3B is not in the stored block, so there is nothing to add.
    EXPECT_EQ(serverinfo_add_cb(s, 0x3B, 0, &out, &outlen, nullptr, 0, &al, nullptr), 0);
    // A client that sends a non-empty extension gets decode_error.
    const unsigned char junk[] = {1};
    EXPECT_EQ(serverinfo_parse_cb(s, 0x39, 0, junk, 1, nullptr, 0, &al, nullptr), 0);
    EXPECT_EQ(al, SSL_AD_DECODE_ERROR);
    // The length is 0, so the junk byte is not part of the extension and the empty extension is
    // accepted.
    EXPECT_EQ(serverinfo_v1_parse_cb(s, 5, junk, 0, &al, nullptr), 1);
    SSL_free(s);
}

}  // namespace

namespace {

// Password callback that takes the NUL-terminated password from the user data. It returns the
// length without writing a terminator, or -1 when the password does not fit the buffer.
int test_password(char *buf, int size, int, void *u)
{
    const char *pw = static_cast<const char *>(u);
    const int n = (int)strlen(pw);
    if (n > size)
        return -1;
    memcpy(buf, pw, (size_t)n);
    return n;
}

TEST(Loading, EncryptedKeyThroughThePasswordCallback)
{
    const std::string enc = cert_path("p256-leaf-enc.key");
    Pair p(TLS_method());
    ASSERT_EQ(SSL_CTX_use_certificate_file(p.ctx, p256_leaf.c_str(), SSL_FILETYPE_PEM), 1);
    // These are writable arrays because the user data is a plain void pointer. They must live
    // until the last load that uses them.
    char wrong[] = "not-it", right[] = "tessarn-test";
    SSL_CTX_set_default_passwd_cb(p.ctx, test_password);
    SSL_CTX_set_default_passwd_cb_userdata(p.ctx, wrong);
    ERR_clear_error();
    // A wrong password surfaces as a PEM error from the loader; the second try differs only in the
    // user data.
    EXPECT_EQ(SSL_CTX_use_PrivateKey_file(p.ctx, enc.c_str(), SSL_FILETYPE_PEM), 0);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_SSL, ERR_GET_REASON(ERR_R_PEM_LIB)));
    SSL_CTX_set_default_passwd_cb_userdata(p.ctx, right);
    EXPECT_EQ(SSL_CTX_use_PrivateKey_file(p.ctx, enc.c_str(), SSL_FILETYPE_PEM), 1);
    EXPECT_EQ(SSL_CTX_check_private_key(p.ctx), 1);
    // A connection uses its own callback.
    SSL_set_default_passwd_cb(p.ssl, test_password);
    SSL_set_default_passwd_cb_userdata(p.ssl, right);
    EXPECT_EQ(SSL_use_PrivateKey_file(p.ssl, enc.c_str(), SSL_FILETYPE_PEM), 1);
}

}  // namespace
