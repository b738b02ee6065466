// PEM blocks: framing and line rules, label alternatives, the encryption
// header, and the legacy encryption recomputed with Nettle.
#include <gtest/gtest.h>

#include <nettle/aes.h>
#include <nettle/cbc.h>
#include <nettle/des.h>
#include <nettle/md5.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypto/evp_pkey.h"
#include "pem_test_util.h"
#include "tessarn/bio.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/pem.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Copy of what one read returned, so that read_block can release the library's buffers before it
// returns. On failure the strings and data stay empty.
struct Block {
    bool ok = false;
    std::string name, header;
    Bytes data;
};

// Reads the first block of text with the given flags. Besides passing the result on, it checks
// that a failed read hands out nothing, and frees the buffers with the function that fits the
// flags.
Block read_block(const std::string &text, unsigned int flags)
{
    Block r;
    BIO *b = mem_of(text);
    char *name = nullptr, *hdr = nullptr;
    unsigned char *data = nullptr;
    // Starts at -1 so that the later check for 0 shows that a failed read sets the length and does
    // not just leave it.
    long len = -1;
    r.ok = PEM_read_bio_ex(b, &name, &hdr, &data, &len, flags) == 1;
    if (r.ok) {
        r.name = name;
        r.header = hdr;
        r.data.assign(data, data + len);
    } else {
        EXPECT_EQ(name, nullptr);
        EXPECT_EQ(hdr, nullptr);
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(len, 0);
    }
    // Secure buffers must go back through the secure free, which is given their sizes to wipe. The
    // strings count their terminator, and r.data.size() equals len after a success and 0 after a
    // failure.
    if (flags & PEM_FLAG_SECURE) {
        TSRN_secure_clear_free(name, name ? strlen(name) + 1 : 0);
        TSRN_secure_clear_free(hdr, hdr ? strlen(hdr) + 1 : 0);
        TSRN_secure_clear_free(data, r.data.size());
    } else {
        TSRN_free(name);
        TSRN_free(hdr);
        TSRN_free(data);
    }
    BIO_free(b);
    return r;
}

// Reason of the only error queued (0 when none); empties the queue.
int only_reason()
{
    // Takes the oldest error, then expects the queue to be empty. A second error fails the calling
    // test but does not stop it.
    unsigned long e = ERR_get_error();
    EXPECT_EQ(ERR_get_error(), 0UL) << "more than one error";
    ERR_clear_error();
    return e == 0 ? 0 : ERR_GET_REASON(e);
}

const std::string kBody64(64, 'Q');  // 48 bytes of 0x41 0x04 0x10 ...

TEST(PemFraming, ReadCases)
{
    // name and header are null in the failing rows, where only the reason is checked. A reason of
    // 0 with ok false stands for a failed read that queues no error.
    struct Case {
        const char *what;
        std::string text;
        unsigned int flags;
        bool ok;
        int reason;  // when !ok
        const char *name;
        const char *header;
    };
    // T, W, F and u are the values 19, 22, 5 and 46; their 24 bits regroup into 0x4D 0x61 0x6E.
    const std::string body = "TWFu\n";  // "Man"
    // Rows to read together: a 100-character line passes without a header, but after a header 65
    // characters are refused, and so is a short line before a longer one. Trailing blanks after a
    // label are accepted only with the trim flag; without it the line is no start line. Trimming
    // and base64-only exclude each other.
    const Case cases[] = {
        {"text before the block", "junk\nmore junk\n-----BEGIN X Y-Z-----\n" + body +
                                      "-----END X Y-Z-----\n",
         0, true, 0, "X Y-Z", ""},
        {"byte-order mark", "\xEF\xBB\xBF-----BEGIN A-----\n" + body + "-----END A-----\n", 0,
         true, 0, "A", ""},
        {"trailing blanks trimmed", "-----BEGIN A-----  \r\n" + body + "-----END A----- \n",
         PEM_READ_TRIM_TRAILING, true, 0, "A", ""},
        {"trailing blanks kept", "-----BEGIN A-----  \n" + body + "-----END A-----\n", 0, false,
         PEM_R_NO_START_LINE, nullptr, nullptr},
        {"CRLF lines", "-----BEGIN A-----\r\n" + std::string("TWFu\r\n") + "-----END A-----\r\n",
         0, true, 0, "A", ""},
        {"header", "-----BEGIN A-----\nK: v\nL: w\n\n" + body + "-----END A-----\n", 0, true, 0,
         "A", "K: v\nL: w\n"},
        {"long lines without header",
         "-----BEGIN A-----\n" + std::string(100, 'A') + "\n" + "AAAA\n-----END A-----\n", 0,
         true, 0, "A", ""},
        {"base64-only cuts at junk", "-----BEGIN A-----\nTWFu junk\n-----END A-----\n",
         PEM_READ_BASE64_ONLY, true, 0, "A", ""},
        {"empty body", "-----BEGIN A-----\n-----END A-----\n", 0, false, 0, nullptr, nullptr},
        {"other end label", "-----BEGIN A-----\n" + body + "-----END B-----\n", 0, false,
         PEM_R_BAD_END_LINE, nullptr, nullptr},
        {"no end line", "-----BEGIN A-----\n" + body, 0, false, PEM_R_BAD_END_LINE, nullptr,
         nullptr},
        {"header without blank line", "-----BEGIN A-----\nK: v\n-----END A-----\n", 0, false, 0,
         nullptr, nullptr},
        {"second blank line", "-----BEGIN A-----\nK: v\n\n" + body + "\n-----END A-----\n", 0,
         false, PEM_R_BAD_END_LINE, nullptr, nullptr},
        {"65-character line after header",
         "-----BEGIN A-----\nK: v\n\n" + kBody64 + "A\n-----END A-----\n", 0, false, 0, nullptr,
         nullptr},
        {"short line not last",
         "-----BEGIN A-----\nK: v\n\nTWFu\n" + kBody64 + "\n-----END A-----\n", 0, false,
         PEM_R_BAD_END_LINE, nullptr, nullptr},
        {"bad base64", "-----BEGIN A-----\nTW@u\n-----END A-----\n", 0, false,
         PEM_R_BAD_BASE64_DECODE, nullptr, nullptr},
        {"no block", "nothing here\n", 0, false, PEM_R_NO_START_LINE, nullptr, nullptr},
        {"conflicting flags", "-----BEGIN A-----\n" + body + "-----END A-----\n",
         PEM_READ_TRIM_TRAILING | PEM_READ_BASE64_ONLY, false, ERR_R_PASSED_INVALID_ARGUMENT,
         nullptr, nullptr},
        {"secure buffers", "-----BEGIN A-----\nK: v\n\n" + body + "-----END A-----\n",
         PEM_READ_SECURE, true, 0, "A", "K: v\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ERR_clear_error();
        Block b = read_block(c.text, c.flags);
        ASSERT_EQ(b.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(b.name, c.name);
            EXPECT_EQ(b.header, c.header);
            if (c.text.find("TWFu") != std::string::npos) {
                EXPECT_EQ(std::string(b.data.begin(), b.data.end()), "Man");
            }
            EXPECT_EQ(ERR_peek_error(), 0UL);
        } else {
            EXPECT_EQ(only_reason(), c.reason);
        }
    }
}

// Control bytes inside a header line, read with trailing blanks trimmed:
// the header handed out keeps its line ends, so writing what was read and
// reading it again gives the same label, header and body (a NUL used to cut
// the header and the next read took header text as body).
TEST(PemFraming, ControlBytesInHeadersSurviveReadAndWrite)
{
    using namespace std::string_literals;
    // The s suffix keeps the length of the literal; a plain one would end at the embedded NUL. The
    // escape \x01 stops before the x, which is no hexadecimal digit.
    const std::string texts[] = {
        "-----BEGIN A-----\n-\0-\n\nTWDA\n-----END A-----\n"s,
        "-----BEGIN A-----\nK: v\0w\nL:\x01x\n\nTWFu\n-----END A-----\n"s,
    };
    for (const std::string &text : texts) {
        SCOPED_TRACE(text);
        const Block first = read_block(text, PEM_READ_TRIM_TRAILING);
        ASSERT_TRUE(first.ok);
        EXPECT_EQ(first.header.find('\0'), std::string::npos);
        ASSERT_FALSE(first.header.empty());
        // The writer adds one line end after the header to form the blank line. Without the
        // header's own line end, the added one would merely end the last line, and no blank line
        // would separate header and body.
        EXPECT_EQ(first.header.back(), '\n');
        BIO *b = BIO_new(BIO_s_mem());
        ASSERT_GT(PEM_write_bio(b, first.name.c_str(), first.header.c_str(), first.data.data(),
                                static_cast<long>(first.data.size())),
                  0);
        const Block second = read_block(contents(b), PEM_READ_TRIM_TRAILING);
        BIO_free(b);
        ASSERT_TRUE(second.ok);
        EXPECT_EQ(second.name, first.name);
        EXPECT_EQ(second.header, first.header);
        EXPECT_EQ(second.data, first.data);
    }
}

TEST(PemFraming, WriteLinesAndRoundTrip)
{
    // The sizes surround the 48 bytes of a line, its double and 5120. Odd sizes are written with a
    // header, even ones without.
    for (long n : {0L, 1L, 2L, 3L, 47L, 48L, 49L, 95L, 96L, 97L, 5119L, 5120L, 5121L, 12000L}) {
        SCOPED_TRACE(n);
        Bytes data(static_cast<size_t>(n));
        // The pattern repeats only after 256 bytes, so a lost or doubled 48-byte line changes the
        // data.
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<unsigned char>(i * 7 + 3);
        BIO *b = BIO_new(BIO_s_mem());
        int w = PEM_write_bio(b, "TEST DATA", n % 2 ? "K: v\n" : nullptr, data.data(), n);
        std::string text = contents(b);
        BIO_free(b);
        // Every body line holds 64 characters except the last.
        size_t body = text.find(n % 2 ? "K: v\n\n" : "-----\n");
        // Both search strings have the line end that closes the header part at index 5: in the
        // first case it is the second of two, in the other it follows the five dashes. The
        // character after it begins the body.
        body = text.find('\n', body + 5) + 1;
        size_t end = text.find("-----END TEST DATA-----\n");
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(static_cast<size_t>(w), end - body);
        // Four characters for every three bytes begun, plus a line end for every 48 bytes begun.
        // For n = 49 that is 51 / 3 * 4 = 68 plus 96 / 48 = 2, together 70.
        EXPECT_EQ(static_cast<size_t>(w), (static_cast<size_t>(n) + 2) / 3 * 4 + (n + 47) / 48);
        for (size_t p = body; p < end;) {
            size_t e = text.find('\n', p);
            size_t line = e - p;
            // A line is the last one when the next would start at end, and only that one may be
            // shorter.
            if (e + 1 < end)
                EXPECT_EQ(line, 64u);
            else
                EXPECT_LE(line, 64u);
            p = e + 1;
        }
        // An empty body can be written but not read back, as the empty-body row above shows.
        if (n == 0)
            continue;
        Block r = read_block(text, PEM_READ_TRIM_TRAILING);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.name, "TEST DATA");
        EXPECT_EQ(r.header, n % 2 ? "K: v\n" : "");
        EXPECT_EQ(r.data, data);
    }
    // 48 bytes fill one line; 49 give a second line of 4 characters.
    unsigned char d[49] = {};
    BIO *b = BIO_new(BIO_s_mem());
    EXPECT_EQ(PEM_write_bio(b, "A", "", d, 48), 65);
    BIO_free(b);
    b = BIO_new(BIO_s_mem());
    EXPECT_EQ(PEM_write_bio(b, "A", "", d, 49), 70);
    EXPECT_NE(contents(b).find("\nAA==\n-----END A-----\n"), std::string::npos);
    BIO_free(b);
}

TEST(PemFraming, LabelAlternativesAndSkipping)
{
    // Whether "RSA PRIVATE KEY" matches depends on what this library provides for RSA, so the
    // expectation is looked up and not fixed.
    const EVP_PKEY_AMETH *rsa = evp_pkey_ameth_by_name("RSA", 3);
    const bool rsa_has_old_decoder = rsa != nullptr && rsa->old_priv_decode != nullptr;
    struct Case {
        const char *found, *expected;
        bool ok;
    };
    // X509 CERTIFICATE is accepted for CERTIFICATE, but not the reverse, and a trusted certificate
    // is refused where a plain one is asked for. For ANY PRIVATE KEY the text before the suffix
    // must name a key type, so an empty one and NOSUCH fail.
    const Case cases[] = {
        {"X509 CERTIFICATE", "CERTIFICATE", true},
        {"CERTIFICATE", "TRUSTED CERTIFICATE", true},
        {"X509 CERTIFICATE", "TRUSTED CERTIFICATE", true},
        {"TRUSTED CERTIFICATE", "CERTIFICATE", false},
        {"CERTIFICATE", "X509 CERTIFICATE", false},
        {"NEW CERTIFICATE REQUEST", "CERTIFICATE REQUEST", true},
        {"X9.42 DH PARAMETERS", "DH PARAMETERS", true},
        {"PKCS #7 SIGNED DATA", "PKCS7", true},
        {"PKCS7", "CMS", true},
        {"CERTIFICATE", "CMS", true},
        {"PRIVATE KEY", "ANY PRIVATE KEY", true},
        {"ENCRYPTED PRIVATE KEY", "ANY PRIVATE KEY", true},
        // A type-specific label needs a legacy method with an old-style decoder.
        {"RSA PRIVATE KEY", "ANY PRIVATE KEY", rsa_has_old_decoder},
        {"NOSUCH PRIVATE KEY", "ANY PRIVATE KEY", false},
        {" PRIVATE KEY", "ANY PRIVATE KEY", false},
        {"PUBLIC KEY", "ANY PRIVATE KEY", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.found) + " for " + c.expected);
        ERR_clear_error();
        // An unrelated block stands first, so a match also shows that the reader passes over it.
        // Without a match the reader runs to the end of the text and reports no start line.
        std::string text = std::string("-----BEGIN OTHER-----\nTWFu\n-----END OTHER-----\n")
                           + "-----BEGIN " + c.found + "-----\nTWFu\n-----END " + c.found
                           + "-----\n";
        BIO *b = mem_of(text);
        unsigned char *data = nullptr;
        long len = 0;
        char *nm = nullptr;
        int ok = PEM_bytes_read_bio(&data, &len, &nm, c.expected, b, nullptr, nullptr);
        BIO_free(b);
        EXPECT_EQ(ok == 1, c.ok);
        if (ok) {
            EXPECT_STREQ(nm, c.found);
            EXPECT_EQ(len, 3);
            EXPECT_EQ(ERR_peek_error(), 0UL);
        } else {
            EXPECT_EQ(nm, nullptr);
            EXPECT_EQ(data, nullptr);
            const char *edata = nullptr;
            int eflags = 0;
            unsigned long e = ERR_peek_error_all(nullptr, nullptr, nullptr, &edata, &eflags);
            EXPECT_EQ(ERR_GET_REASON(e), PEM_R_NO_START_LINE);
            EXPECT_EQ(std::string(edata ? edata : ""), std::string("Expecting: ") + c.expected);
        }
        TSRN_free(nm);
        TSRN_free(data);
    }
    ERR_clear_error();
}

TEST(PemEncryption, HeaderParsing)
{
    // Two digits a byte: 32 make the 16-byte IV that AES-128-CBC needs.
    const std::string iv16(32, 'a');
    struct Case {
        std::string header;
        bool ok;
        int reason;
    };
    // Small differences decide the reason. With a blank after the cipher name the name is found
    // and the IV is missing; without the blank the lookup of the name itself fails. One digit too
    // few puts the line end where a digit belongs, which counts as a bad IV character, and
    // AES-128-ECB takes no IV, so even 00 is unexpected.
    const Case cases[] = {
        {"", true, 0},
        {"\n", true, 0},
        {"Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC," + iv16 + "\n", true, 0},
        {"Proc-Type:\t4,\tENCRYPTED \r\nDEK-Info:  AES-128-CBC ,0123456789ABCDEFabcdef0123456789\n",
         true, 0},
        {"Proc-Type: 4,ENCRYPTED\nDEK-Info: DES-EDE3-CBC,0011223344556677\n", true, 0},
        {"X-Type: 4,ENCRYPTED\n", false, PEM_R_NOT_PROC_TYPE},
        {"Proc-Type: 3,ENCRYPTED\n", false, 0},
        {"Proc-Type: 4,MIC-ONLY\n", false, PEM_R_NOT_ENCRYPTED},
        {"Proc-Type: 4,ENCRYPTED", false, PEM_R_NOT_ENCRYPTED},
        {"Proc-Type: 4,ENCRYPTED x\n", false, PEM_R_SHORT_HEADER},
        {"Proc-Type: 4,ENCRYPTED\nDEK: AES-128-CBC," + iv16 + "\n", false, PEM_R_NOT_DEK_INFO},
        {"Proc-Type: 4,ENCRYPTED\nDEK-Info: NO-SUCH-CBC," + iv16 + "\n", false,
         PEM_R_UNSUPPORTED_ENCRYPTION},
        {"Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC \n", false, PEM_R_MISSING_DEK_IV},
        {"Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC\n", false, PEM_R_UNSUPPORTED_ENCRYPTION},
        {"Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-ECB,00\n", false, PEM_R_UNEXPECTED_DEK_IV},
        {"Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC," + iv16.substr(1) + "\n", false,
         PEM_R_BAD_IV_CHARS},
        {"Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC," + iv16.substr(1) + "g\n", false,
         PEM_R_BAD_IV_CHARS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.header);
        ERR_clear_error();
        // The parser takes a writable string, so it gets a copy; the original serves to check that
        // any change it made was undone.
        std::string h = c.header;
        EVP_CIPHER_INFO info;
        // Filled with a non-zero pattern so that a null cipher afterwards must have been written
        // by the parser.
        memset(&info, 0x5A, sizeof(info));
        EXPECT_EQ(PEM_get_EVP_CIPHER_INFO(h.data(), &info) == 1, c.ok);
        EXPECT_EQ(h, c.header);  // restored
        if (c.ok) {
            // Only the empty header and the lone line end are shorter than 2; they mean an
            // unencrypted block, which is a success without a cipher.
            EXPECT_EQ(info.cipher == nullptr, c.header.size() < 2);
        } else {
            EXPECT_EQ(info.cipher, nullptr);
            EXPECT_EQ(only_reason(), c.reason);
        }
    }
    std::string h = "Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,0123456789ABCDEFabcdef0123456789\n";
    EVP_CIPHER_INFO info;
    ASSERT_EQ(PEM_get_EVP_CIPHER_INFO(h.data(), &info), 1);
    const unsigned char want[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                     0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89};
    EXPECT_EQ(memcmp(info.iv, want, 16), 0);
}

// ---- The legacy encryption recomputed with Nettle ----

// Key = first klen bytes of D1 || D2 ..., D1 = MD5(pass || salt),
// Dn = MD5(Dn-1 || pass || salt).
Bytes nettle_md5_key(const std::string &pass, const unsigned char *salt, size_t klen)
{
    // Each round adds a 16-byte digest until klen is covered. AES-128 needs one round; 3DES needs
    // 24 bytes, so two rounds give 32 and the last 8 are cut off.
    Bytes out, prev;
    while (out.size() < klen) {
        md5_ctx c;
        md5_init(&c);
        if (!prev.empty())
            md5_update(&c, prev.size(), prev.data());
        md5_update(&c, pass.size(), reinterpret_cast<const uint8_t *>(pass.data()));
        // Only 8 bytes of the salt enter the hash, although callers pass the IV, which has 16
        // bytes for AES.
        md5_update(&c, 8, salt);
        prev.assign(MD5_DIGEST_SIZE, 0);
        md5_digest(&c, MD5_DIGEST_SIZE, prev.data());
        out.insert(out.end(), prev.begin(), prev.end());
    }
    out.resize(klen);
    return out;
}

// keylen and block are in bytes. nettle_cbc picks the algorithm by block alone, 16 for AES-128 and
// otherwise 3DES, so another 16-byte cipher would need a further distinction there.
struct NettleCipher {
    const char *name;
    size_t keylen, block;
};

Bytes nettle_cbc(const NettleCipher &nc, const Bytes &key, const Bytes &iv0, Bytes in,
                 bool encrypt)
{
    // Nettle's CBC functions overwrite the IV as they go, so they work on a copy and the caller's
    // stays usable.
    Bytes iv = iv0, out(in.size());
    if (encrypt) {
        // Padding is always added, each byte holding the count: with 16-byte blocks 15 bytes get 1
        // and 16 bytes get a whole block of 16. out has to grow with it before the cipher writes.
        size_t pad = nc.block - in.size() % nc.block;
        in.insert(in.end(), pad, static_cast<unsigned char>(pad));
        out.resize(in.size());
    }
    if (nc.block == 16) {
        aes128_ctx c;
        if (encrypt) {
            aes128_set_encrypt_key(&c, key.data());
            cbc_encrypt(&c, (nettle_cipher_func *)aes128_encrypt, 16, iv.data(), in.size(),
                        out.data(), in.data());
        } else {
            aes128_set_decrypt_key(&c, key.data());
            cbc_decrypt(&c, (nettle_cipher_func *)aes128_decrypt, 16, iv.data(), in.size(),
                        out.data(), in.data());
        }
    } else {
        des3_ctx c;
        des3_set_key(&c, key.data());  // parity is not checked by the PEM scheme
        if (encrypt)
            cbc_encrypt(&c, (nettle_cipher_func *)des3_encrypt, 8, iv.data(), in.size(),
                        out.data(), in.data());
        else
            cbc_decrypt(&c, (nettle_cipher_func *)des3_decrypt, 8, iv.data(), in.size(),
                        out.data(), in.data());
    }
    if (!encrypt) {
        // The last byte tells how much padding to drop, so in must hold at least one block when
        // decrypting.
        size_t pad = out.back();
        EXPECT_TRUE(pad >= 1 && pad <= nc.block);
        out.resize(out.size() - pad);
    }
    return out;
}

Bytes unhex(const std::string &s)
{
    Bytes r;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        r.push_back(static_cast<unsigned char>(std::stoi(s.substr(i, 2), nullptr, 16)));
    return r;
}

// Bytes given to PEM_ASN1_write_bio as an "object".
int i2d_bytes(const void *obj, unsigned char **out)
{
    const Bytes *b = static_cast<const Bytes *>(obj);
    // Follows the i2d convention: a null out asks only for the length, so the writer can size its
    // buffer; otherwise the bytes are written and the pointer moves behind them.
    if (out != nullptr) {
        memcpy(*out, b->data(), b->size());
        *out += b->size();
    }
    return static_cast<int>(b->size());
}

const NettleCipher kCiphers[] = {{"AES-128-CBC", 16, 16}, {"DES-EDE3-CBC", 24, 8}};

const EVP_CIPHER *cipher_of(const NettleCipher &nc)
{
    return nc.block == 16 ? EVP_aes_128_cbc() : EVP_des_ede3_cbc();
}

TEST(PemEncryption, WrittenBlocksDecryptWithNettle)
{
    char pass[] = "correct horse";
    for (const NettleCipher &nc : kCiphers) {
        for (size_t n : {1u, 15u, 16u, 17u, 100u}) {
            SCOPED_TRACE(std::string(nc.name) + " " + std::to_string(n));
            Bytes plain(n);
            for (size_t i = 0; i < n; ++i)
                plain[i] = static_cast<unsigned char>(i ^ 0x5c);
            BIO *b = BIO_new(BIO_s_mem());
            // With no key and no callback, the last argument is taken as the passphrase string,
            // the behaviour DefaultCallbackCopiesUserData checks on its own.
            ASSERT_EQ(PEM_ASN1_write_bio(i2d_bytes, "RSA PRIVATE KEY", b, &plain, cipher_of(nc),
                                         nullptr, 0, nullptr, pass),
                      1);
            std::string text = contents(b);
            BIO_free(b);
            Block r = read_block(text, PEM_READ_TRIM_TRAILING);
            ASSERT_TRUE(r.ok);
            std::string prefix = std::string("Proc-Type: 4,ENCRYPTED\nDEK-Info: ") + nc.name + ",";
            ASSERT_EQ(r.header.substr(0, prefix.size()), prefix);
            std::string ivhex = r.header.substr(prefix.size(), 2 * nc.block);
            EXPECT_EQ(r.header.substr(prefix.size() + 2 * nc.block), "\n");
            for (char ch : ivhex)
                EXPECT_TRUE(isdigit(ch) || (ch >= 'A' && ch <= 'F'));  // upper case
            Bytes iv = unhex(ivhex);
            // The writer chooses the IV, so the key can be recomputed only from the one in the
            // header, whose first 8 bytes are the salt.
            Bytes key = nettle_md5_key(pass, iv.data(), nc.keylen);
            EXPECT_EQ(nettle_cbc(nc, key, iv, r.data, false), plain);

            // And back through our reader.
            b = mem_of(text);
            unsigned char *data = nullptr;
            long len = 0;
            ASSERT_EQ(PEM_bytes_read_bio(&data, &len, nullptr, "RSA PRIVATE KEY", b, nullptr,
                                         pass),
                      1);
            EXPECT_EQ(Bytes(data, data + len), plain);
            TSRN_free(data);
            BIO_free(b);
        }
    }
}

// Each call returns the passphrase and counts the calls.
struct PassCb {
    std::string pass;
    int calls = 0;
    int rwflag = -1;
    // Static, so that it fits the plain callback type, with the object arriving through u. A
    // phrase longer than size is refused with -1 and not cut, which the failing case in
    // NettleBlocksDecryptHere relies on.
    static int cb(char *buf, int size, int rwflag, void *u)
    {
        auto *self = static_cast<PassCb *>(u);
        ++self->calls;
        self->rwflag = rwflag;
        int n = static_cast<int>(self->pass.size());
        if (n > size)
            return -1;
        memcpy(buf, self->pass.data(), static_cast<size_t>(n));
        return n;
    }
};

TEST(PemEncryption, NettleBlocksDecryptHere)
{
    for (const NettleCipher &nc : kCiphers) {
        SCOPED_TRACE(nc.name);
        Bytes iv(nc.block);
        for (size_t i = 0; i < iv.size(); ++i)
            iv[i] = static_cast<unsigned char>(0xA0 + i);
        // 22 bytes, not a multiple of either block size: 10 bytes of padding make 32 for AES, 2
        // make 24 for 3DES.
        Bytes plain = unhex("3082010a0282010100c0ffee00112233445566778899");
        const std::string pass = "";  // an empty passphrase is allowed
        Bytes ct = nettle_cbc(nc, nettle_md5_key(pass, iv.data(), nc.keylen), iv, plain, true);
        static const char hexd[] = "0123456789abcdef";
        std::string ivhex;
        for (unsigned char c : iv) {
            ivhex += hexd[c >> 4];
            ivhex += hexd[c & 15];
        }
        std::string hdr = std::string("Proc-Type: 4,ENCRYPTED\nDEK-Info: ") + nc.name + "," + ivhex
                          + "\n";
        BIO *b = BIO_new(BIO_s_mem());
        ASSERT_GT(PEM_write_bio(b, "RSA PRIVATE KEY", hdr.c_str(), ct.data(),
                                static_cast<long>(ct.size())),
                  0);
        std::string text = contents(b);
        BIO_free(b);

        PassCb good{pass};
        b = mem_of(text);
        unsigned char *data = nullptr;
        long len = 0;
        ASSERT_EQ(PEM_bytes_read_bio_secmem(&data, &len, nullptr, "RSA PRIVATE KEY", b,
                                            PassCb::cb, &good),
                  1);
        EXPECT_EQ(Bytes(data, data + len), plain);
        EXPECT_EQ(good.calls, 1);
        EXPECT_EQ(good.rwflag, 0);
        TSRN_secure_clear_free(data, static_cast<size_t>(len));
        BIO_free(b);

        // A wrong passphrase: bad padding, "bad decrypt", nothing handed out.
        PassCb bad{"wrong passphrase"};
        b = mem_of(text);
        // data still holds the address just freed, so it is reset before the null check can mean
        // anything.
        data = nullptr;
        len = 0;
        ERR_clear_error();
        EXPECT_EQ(PEM_bytes_read_bio(&data, &len, nullptr, "RSA PRIVATE KEY", b, PassCb::cb, &bad),
                  0);
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), PEM_R_BAD_DECRYPT);
        BIO_free(b);

        // A failing callback.
        PassCb fails{std::string(2000, 'x')};
        b = mem_of(text);
        ERR_clear_error();
        EXPECT_EQ(PEM_bytes_read_bio(&data, &len, nullptr, "RSA PRIVATE KEY", b, PassCb::cb,
                                     &fails),
                  0);
        // 2000 characters exceed the buffer offered to the callback, so it returns -1, and that
        // becomes the single error.
        EXPECT_EQ(only_reason(), PEM_R_BAD_PASSWORD_READ);
        BIO_free(b);
    }
}

TEST(PemEncryption, WriteRefusals)
{
    Bytes obj = {1, 2, 3};
    // Shared by the three refused writes, so that one check at the end shows that none of them
    // left output behind.
    BIO *b = BIO_new(BIO_s_mem());
    ERR_clear_error();
    // A cipher without an IV cannot carry a DEK-Info IV.
    EXPECT_EQ(PEM_ASN1_write_bio(i2d_bytes, "X", b, &obj, EVP_aes_128_ecb(), nullptr, 0,
                                 nullptr, const_cast<char *>("pass")),
              0);
    EXPECT_EQ(only_reason(), PEM_R_UNSUPPORTED_CIPHER);
    // A callback that gives nothing.
    PassCb empty{""};
    EXPECT_EQ(PEM_ASN1_write_bio(i2d_bytes, "X", b, &obj, EVP_aes_128_cbc(), nullptr, 0,
                                 PassCb::cb, &empty),
              0);
    EXPECT_EQ(empty.rwflag, 1);
    // A passphrase of length 0 is refused for writing, although the reader accepts one, as
    // NettleBlocksDecryptHere shows.
    EXPECT_EQ(only_reason(), PEM_R_READ_KEY);
    // No encoder.
    EXPECT_EQ(PEM_ASN1_write_bio(nullptr, "X", b, &obj, nullptr, nullptr, 0, nullptr, nullptr),
              0);
    unsigned long e = ERR_get_error();
    EXPECT_EQ(ERR_GET_LIB(e), ERR_LIB_CRYPTO);
    EXPECT_EQ(ERR_GET_REASON(e), 109);
    EXPECT_EQ(contents(b), "");
    BIO_free(b);
    // An explicit passphrase skips the callback.
    b = BIO_new(BIO_s_mem());
    PassCb never{"x"};
    EXPECT_EQ(PEM_ASN1_write_bio(i2d_bytes, "X", b, &obj, EVP_aes_128_cbc(),
                                 reinterpret_cast<const unsigned char *>("abcd"), 4, PassCb::cb,
                                 &never),
              1);
    EXPECT_EQ(never.calls, 0);
    unsigned char *data = nullptr;
    long len = 0;
    EXPECT_EQ(PEM_bytes_read_bio(&data, &len, nullptr, "X", b, nullptr,
                                 const_cast<char *>("abcd")),
              1);
    EXPECT_EQ(Bytes(data, data + len), obj);
    TSRN_free(data);
    BIO_free(b);
}

TEST(PemEncryption, DefaultCallbackCopiesUserData)
{
    char buf[8];
    EXPECT_EQ(PEM_def_callback(buf, sizeof(buf), 0, const_cast<char *>("abc")), 3);
    EXPECT_EQ(memcmp(buf, "abc", 3), 0);
    // The size argument rules, not the array: with 4 the phrase is cut to "long", and the returned
    // 4 counts no terminator.
    EXPECT_EQ(PEM_def_callback(buf, 4, 1, const_cast<char *>("longer phrase")), 4);
    EXPECT_EQ(memcmp(buf, "long", 4), 0);
}

}  // namespace
