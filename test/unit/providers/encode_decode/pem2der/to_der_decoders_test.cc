// The decoders that hand DER on (PEM to DER, EncryptedPrivateKeyInfo to
// PrivateKeyInfo, SubjectPublicKeyInfo labelling), driven through their
// dispatch entries. Legacy PEM encryption is checked against an encryption
// made here with Nettle; encrypted PKCS#8 against keys written by GnuTLS.
#include <gtest/gtest.h>
#include <nettle/aes.h>
#include <nettle/cbc.h>
#include <nettle/des.h>
#include <nettle/md5.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../../default_provider_fixture.h"
#include "der_writer.h"
#include "err_queue.h"
#include "internal/bio.h"
#include "tessarn/bio.h"
#include "tessarn/bn.h"
#include "tessarn/decoder.h"
#include "tessarn/err.h"
#include "tessarn/evp_pkey.h"
#include "tessarn/pem.h"
#include "tessarn/pemerr.h"
#include "tessarn/proverr.h"

extern "C" {
extern const TSRN_DISPATCH_ENTRY tsrn_spki_to_der_decoder_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_pem_to_der_decoder_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_epki_to_der_decoder_functions[];
}

namespace {

using Bytes = std::vector<unsigned char>;
using der_writer::der;

Bytes read_vector(const std::string &rel)
{
    std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR "/") + rel, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

Bytes bytes_of(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

std::string base64(const Bytes &in)
{
    static const char *t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        const unsigned v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], t[v & 63]};
    }
    if (i + 1 == in.size()) {
        const unsigned v = in[i] << 16;
        out += {t[v >> 18], t[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == in.size()) {
        const unsigned v = (in[i] << 16) | (in[i + 1] << 8);
        out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], '='};
    }
    std::string lines;
    for (size_t k = 0; k < out.size(); k += 64)
        lines += out.substr(k, 64) + "\n";
    return lines;
}

std::string pem(const std::string &label, const Bytes &body, const std::string &headers = "")
{
    return "-----BEGIN " + label + "-----\n" + headers + (headers.empty() ? "" : "\n\n") +
           base64(body) + "-----END " + label + "-----\n";
}

std::string hex(const Bytes &b)
{
    static const char *d = "0123456789ABCDEF";
    std::string s;
    for (unsigned char c : b)
        s += {d[c >> 4], d[c & 15]};
    return s;
}

// One object handed to the callback.
struct Obj {
    std::map<std::string, std::string> text;
    Bytes data;
    std::optional<int> type;
};

int collect(const TSRN_PARAM params[], void *arg)
{
    Obj o;
    for (const TSRN_PARAM *p = params; p->key != nullptr; p++) {
        if (p->data_type == TSRN_PARAM_UTF8_STRING)
            o.text[p->key] = std::string(static_cast<const char *>(p->data), p->data_bytes);
        else if (p->data_type == TSRN_PARAM_OCTET_STRING && std::strcmp(p->key, "data") == 0)
            o.data.assign(static_cast<const unsigned char *>(p->data),
                          static_cast<const unsigned char *>(p->data) + p->data_bytes);
        else if (p->data_type == TSRN_PARAM_INTEGER && std::strcmp(p->key, "type") == 0)
            o.type = *static_cast<const int *>(p->data);
    }
    static_cast<std::vector<Obj> *>(arg)->push_back(o);
    return 1;
}

struct Passphrase {
    std::string pass;
    bool fail = false;
    int calls = 0;
};

int give_passphrase(char *buf, size_t size, size_t *len, const TSRN_PARAM *, void *arg)
{
    auto *pw = static_cast<Passphrase *>(arg);
    pw->calls++;
    if (pw->fail || pw->pass.size() > size)
        return 0;
    std::memcpy(buf, pw->pass.data(), pw->pass.size());
    *len = pw->pass.size();
    return 1;
}

template <typename F> F entry(const TSRN_DISPATCH_ENTRY *table, int id)
{
    for (; table->function_id != 0; table++)
        if (table->function_id == id)
            return reinterpret_cast<F>(table->function);
    return nullptr;
}

// One decoder instance over its dispatch table.
class Decoder {
  public:
    Decoder(const TSRN_DISPATCH_ENTRY *table, void *provctx) : table_(table)
    {
        ctx_ = entry<TSRN_decoder_newctx_fn *>(table, TSRN_FUNC_DECODER_NEWCTX)(provctx);
    }
    ~Decoder() { entry<TSRN_decoder_freectx_fn *>(table_, TSRN_FUNC_DECODER_FREECTX)(ctx_); }
    Decoder(const Decoder &) = delete;
    Decoder &operator=(const Decoder &) = delete;

    int set(const TSRN_PARAM *params)
    {
        return entry<TSRN_decoder_set_ctx_params_fn *>(table_, TSRN_FUNC_DECODER_SET_CTX_PARAMS)(
            ctx_, params);
    }
    int set_string(const char *key, std::string value)
    {
        TSRN_PARAM p[2] = {TSRN_PARAM_construct_utf8_string(key, value.data(), 0),
                           TSRN_PARAM_construct_end()};
        return set(p);
    }
    int decode(const Bytes &input, int selection, std::vector<Obj> *out, Passphrase *pw)
    {
        BIO *mem = BIO_new(BIO_s_mem());
        BIO_write(mem, input.data(), static_cast<int>(input.size()));
        TSRN_CORE_BIO *cb = tsrn_core_bio_new_from_bio(mem);
        BIO_free(mem);
        const int r = entry<TSRN_decoder_decode_fn *>(table_, TSRN_FUNC_DECODER_DECODE)(
            ctx_, cb, selection, collect, out, pw == nullptr ? nullptr : give_passphrase, pw);
        tsrn_core_bio_free(cb);
        return r;
    }
    int decode(const std::string &input, int selection, std::vector<Obj> *out, Passphrase *pw)
    {
        return decode(bytes_of(input), selection, out, pw);
    }
    void *ctx() { return ctx_; }

  private:
    const TSRN_DISPATCH_ENTRY *table_;
    void *ctx_;
};

class ToDerDecoders : public DefaultProviderTest {
  protected:
    void SetUp() override
    {
        DefaultProviderTest::SetUp();
        provctx = TSRN_PROVIDER_get0_provider_ctx(prov);
        ASSERT_NE(provctx, nullptr);
        ERR_clear_error();
    }
    void *provctx = nullptr;
};

constexpr int kPriv = 0x01;
constexpr int kPub = 0x02;
constexpr int kParams = 0x04;

// ---- Algorithm rows ----

TEST_F(ToDerDecoders, RowsOfBothProviders)
{
    TSRN_PROVIDER *base = TSRN_PROVIDER_load(libctx, "base");
    ASSERT_NE(base, nullptr);
    struct Row {
        const char *props;
        const char *description;
    } rows[] = {
        {"input=der,structure=SubjectPublicKeyInfo", "SPKItoDER"},
        {"input=pem", "PEMtoDER"},
        {"input=der,structure=EncryptedPrivateKeyInfo", "EPKItoDER"},
    };
    for (const char *prov_name : {"default", "base"}) {
        for (const Row &r : rows) {
            const std::string q = std::string("provider=") + prov_name + "," + r.props;
            TSRN_DECODER *d = TSRN_DECODER_fetch(libctx, "DER", q.c_str());
            ASSERT_NE(d, nullptr) << q;
            EXPECT_STREQ(TSRN_DECODER_get0_description(d), r.description) << q;
            EXPECT_EQ(std::string(TSRN_DECODER_get0_properties(d)),
                      std::string("provider=") + prov_name + ",fips=yes," + r.props);
            TSRN_DECODER_free(d);
        }
    }
    TSRN_PROVIDER_unload(base);
}

// ---- Context parameters ----

TEST_F(ToDerDecoders, ContextParameters)
{
    const std::string props255(255, 'p'), props256(256, 'p');
    const std::string st31(31, 's'), st32(32, 's');
    for (const TSRN_DISPATCH_ENTRY *table :
         {tsrn_pem_to_der_decoder_functions, tsrn_epki_to_der_decoder_functions,
          tsrn_spki_to_der_decoder_functions}) {
        const bool pem = table == tsrn_pem_to_der_decoder_functions;
        Decoder d(table, provctx);
        ASSERT_NE(d.ctx(), nullptr);
        EXPECT_EQ(d.set(nullptr), 1);
        EXPECT_EQ(entry<TSRN_decoder_set_ctx_params_fn *>(table, TSRN_FUNC_DECODER_SET_CTX_PARAMS)(
                      nullptr, nullptr),
                  0);
        EXPECT_EQ(d.set_string("properties", props255), 1);
        EXPECT_EQ(d.set_string("properties", props256), 0);
        // The structure is the PEM decoder's alone; the others ignore it.
        EXPECT_EQ(d.set_string("data-structure", st31), 1);
        EXPECT_EQ(d.set_string("data-structure", st32), pem ? 0 : 1);
        EXPECT_EQ(d.set_string("unknown", props256), 1);
        int n = 5;
        TSRN_PARAM wrong_type[2] = {TSRN_PARAM_construct_int("properties", &n),
                                    TSRN_PARAM_construct_end()};
        EXPECT_EQ(d.set(wrong_type), 0);

        ERR_clear_error();
        char a[] = "x", b[] = "y";
        TSRN_PARAM twice[3] = {TSRN_PARAM_construct_utf8_string("properties", a, 0),
                               TSRN_PARAM_construct_utf8_string("properties", b, 0),
                               TSRN_PARAM_construct_end()};
        EXPECT_EQ(d.set(twice), 0);
        EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_PROV, PROV_R_REPEATED_PARAMETER));

        const auto *settable = entry<TSRN_decoder_settable_ctx_params_fn *>(
            table, TSRN_FUNC_DECODER_SETTABLE_CTX_PARAMS)(provctx);
        std::vector<std::string> keys;
        for (const TSRN_PARAM *p = settable; p->key != nullptr; p++)
            keys.push_back(p->key);
        const std::vector<std::string> want =
            pem ? std::vector<std::string>{"properties", "data-structure"}
                : std::vector<std::string>{"properties"};
        EXPECT_EQ(keys, want);
        // No does-selection and no export.
        EXPECT_EQ(entry<TSRN_FUNC_PTR>(table, TSRN_FUNC_DECODER_DOES_SELECTION), nullptr);
        EXPECT_EQ(entry<TSRN_FUNC_PTR>(table, TSRN_FUNC_DECODER_EXPORT_OBJECT), nullptr);
    }
}

// ---- PEM block names ----

TEST_F(ToDerDecoders, PemNamesHandOnTheBodyUnchanged)
{
    // With the parameters bit alone and no structure set, even the PKCS#8
    // and SubjectPublicKeyInfo bodies are handed on as they are (and so need
    // not be valid).
    const Bytes body = {0x30, 0x03, 0x02, 0x01, 0x07};
    struct Case {
        const char *label;
        int type;
        const char *data_type;
        const char *structure;
    } cases[] = {
        {"ENCRYPTED PRIVATE KEY", 2, nullptr, "EncryptedPrivateKeyInfo"},
        {"PRIVATE KEY", 2, nullptr, "PrivateKeyInfo"},
        {"PUBLIC KEY", 2, nullptr, "SubjectPublicKeyInfo"},
        {"DH PARAMETERS", 2, "DH", "type-specific"},
        {"X9.42 DH PARAMETERS", 2, "X9.42 DH", "type-specific"},
        {"DSA PRIVATE KEY", 2, "DSA", "type-specific"},
        {"DSA PUBLIC KEY", 2, "DSA", "type-specific"},
        {"DSA PARAMETERS", 2, "DSA", "type-specific"},
        {"EC PRIVATE KEY", 2, "EC", "type-specific"},
        {"EC PARAMETERS", 2, "EC", "type-specific"},
        {"SM2 PRIVATE KEY", 2, "SM2", "type-specific"},
        {"SM2 PARAMETERS", 2, "SM2", "type-specific"},
        {"RSA PRIVATE KEY", 2, "RSA", "type-specific"},
        {"RSA PUBLIC KEY", 2, "RSA", "type-specific"},
        {"CERTIFICATE", 3, nullptr, "Certificate"},
        {"TRUSTED CERTIFICATE", 3, nullptr, "Certificate"},
        {"X509 CERTIFICATE", 3, nullptr, "Certificate"},
        {"X509 CRL", 4, nullptr, "CertificateList"},
    };
    Decoder d(tsrn_pem_to_der_decoder_functions, provctx);
    for (const Case &c : cases) {
        std::vector<Obj> out;
        EXPECT_EQ(d.decode(pem(c.label, body), kParams, &out, nullptr), 1) << c.label;
        ASSERT_EQ(out.size(), 1u) << c.label;
        const Obj &o = out[0];
        EXPECT_EQ(o.type, c.type) << c.label;
        EXPECT_EQ(o.data, body) << c.label;
        EXPECT_EQ(o.text.at("data-structure"), c.structure) << c.label;
        EXPECT_EQ(o.text.count("data-type"), c.data_type != nullptr ? 1u : 0u) << c.label;
        if (c.data_type != nullptr) {
            EXPECT_EQ(o.text.at("data-type"), c.data_type) << c.label;
        }
        EXPECT_EQ(o.text.count("input-type"), 0u) << c.label;
    }
}

TEST_F(ToDerDecoders, PemInputWithNothingToHandOn)
{
    // Unknown or differently cased names, no PEM at all, an empty input,
    // a block without its end line: 1, nothing handed on, no error left.
    const Bytes body = {0x30, 0x00};
    const std::string inputs[] = {
        pem("NEW CERTIFICATE REQUEST", body),
        pem("rsa private key", body),
        pem("PRIVATE KEY ", body),
        "not PEM at all\n",
        "",
        "-----BEGIN PRIVATE KEY-----\nMAA=\n",
    };
    Decoder d(tsrn_pem_to_der_decoder_functions, provctx);
    for (const std::string &in : inputs) {
        std::vector<Obj> out;
        EXPECT_EQ(d.decode(in, 0, &out, nullptr), 1) << in;
        EXPECT_TRUE(out.empty()) << in;
        EXPECT_EQ(ERR_peek_error(), 0u) << in;
    }
}

TEST_F(ToDerDecoders, PemBadBase64HandsNothingOn)
{
    Decoder d(tsrn_pem_to_der_decoder_functions, provctx);
    std::vector<Obj> out;
    EXPECT_EQ(
        d.decode(std::string("-----BEGIN PRIVATE KEY-----\nM!A*\n-----END PRIVATE KEY-----\n"),
                 kPriv, &out, nullptr),
        1);
    EXPECT_TRUE(out.empty());
}

// ---- Legacy PEM encryption ----

// The legacy key derivation: D_i = MD5(D_{i-1} || passphrase || salt),
// key = D_1 || D_2 || ..., salt = the first eight bytes of the IV.
Bytes legacy_key(const std::string &pass, const Bytes &iv, size_t keylen)
{
    Bytes key, d;
    while (key.size() < keylen) {
        md5_ctx m;
        md5_init(&m);
        md5_update(&m, d.size(), d.data());
        md5_update(&m, pass.size(), reinterpret_cast<const uint8_t *>(pass.data()));
        md5_update(&m, 8, iv.data());
        d.resize(MD5_DIGEST_SIZE);
        md5_digest(&m, MD5_DIGEST_SIZE, d.data());
        key.insert(key.end(), d.begin(), d.end());
    }
    key.resize(keylen);
    return key;
}

Bytes pkcs7_pad(Bytes b, size_t block)
{
    const size_t n = block - b.size() % block;
    b.insert(b.end(), n, static_cast<unsigned char>(n));
    return b;
}

template <typename Ctx, void (*SetKey)(Ctx *, const uint8_t *),
          void (*Encrypt)(const Ctx *, size_t, uint8_t *, const uint8_t *)>
Bytes aes_cbc_encrypt(const Bytes &key, Bytes iv, const Bytes &plain)
{
    Bytes padded = pkcs7_pad(plain, AES_BLOCK_SIZE), out(padded.size());
    Ctx ctx;
    SetKey(&ctx, key.data());
    cbc_encrypt(&ctx, reinterpret_cast<nettle_cipher_func *>(Encrypt), AES_BLOCK_SIZE, iv.data(),
                padded.size(), out.data(), padded.data());
    return out;
}

Bytes des3_cbc_encrypt(const Bytes &key, Bytes iv, const Bytes &plain)
{
    Bytes padded = pkcs7_pad(plain, DES3_BLOCK_SIZE), out(padded.size());
    des3_ctx ctx;
    des3_set_key(&ctx, key.data());
    cbc_encrypt(&ctx, reinterpret_cast<nettle_cipher_func *>(des3_encrypt), DES3_BLOCK_SIZE,
                iv.data(), padded.size(), out.data(), padded.data());
    return out;
}

struct LegacyCipher {
    const char *name;
    size_t keylen, ivlen;
    Bytes (*encrypt)(const Bytes &, Bytes, const Bytes &);
};

const LegacyCipher kLegacyCiphers[] = {
    {"AES-128-CBC", 16, 16, aes_cbc_encrypt<aes128_ctx, aes128_set_encrypt_key, aes128_encrypt>},
    {"AES-256-CBC", 32, 16, aes_cbc_encrypt<aes256_ctx, aes256_set_encrypt_key, aes256_encrypt>},
    {"DES-EDE3-CBC", 24, 8, des3_cbc_encrypt},
};

std::string legacy_pem(const LegacyCipher &c, const std::string &label, const std::string &pass,
                       const Bytes &plain, const Bytes &iv)
{
    const Bytes ct = c.encrypt(legacy_key(pass, iv, c.keylen), iv, plain);
    return pem(label, ct,
               std::string("Proc-Type: 4,ENCRYPTED\nDEK-Info: ") + c.name + "," + hex(iv));
}

TEST_F(ToDerDecoders, LegacyEncryptedPemIsDecrypted)
{
    Decoder d(tsrn_pem_to_der_decoder_functions, provctx);
    const std::string pass = "legacy pass phrase";
    for (const LegacyCipher &c : kLegacyCiphers) {
        // Body lengths around the block size: the padding is removed.
        for (size_t n : {1u, 7u, 8u, 15u, 16u, 17u, 100u}) {
            Bytes plain(n), iv(c.ivlen);
            for (size_t i = 0; i < n; i++)
                plain[i] = static_cast<unsigned char>(i * 31 + n);
            for (size_t i = 0; i < iv.size(); i++)
                iv[i] = static_cast<unsigned char>(0xA0 + i + n);
            Passphrase pw{pass};
            std::vector<Obj> out;
            EXPECT_EQ(d.decode(legacy_pem(c, "RSA PRIVATE KEY", pass, plain, iv), kPriv, &out, &pw),
                      1)
                << c.name << " " << n;
            ASSERT_EQ(out.size(), 1u) << c.name << " " << n;
            EXPECT_EQ(out[0].data, plain) << c.name << " " << n;
            EXPECT_EQ(out[0].text["data-type"], "RSA");
            EXPECT_EQ(out[0].text["data-structure"], "type-specific");
            EXPECT_EQ(pw.calls, 1);
        }
    }
}

TEST_F(ToDerDecoders, LegacyEncryptedPemRefusals)
{
    const Bytes plain = bytes_of("a type-specific private key body");
    const Bytes iv = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const std::string good = legacy_pem(kLegacyCiphers[0], "EC PRIVATE KEY", "right", plain, iv);
    const std::string body = base64(plain);
    auto with_headers = [&](const std::string &h) {
        return "-----BEGIN EC PRIVATE KEY-----\n" + h + "\n\n" + body +
               "-----END EC PRIVATE KEY-----\n";
    };
    struct Case {
        const char *what;
        std::string input;
        Passphrase pw;
        bool with_cb;
        int reason;
    } cases[] = {
        {"wrong passphrase", good, {"wrong"}, true, PEM_R_BAD_DECRYPT},
        {"failing callback", good, {"right", true}, true, PEM_R_BAD_PASSWORD_READ},
        {"no callback", good, {}, false, PEM_R_BAD_PASSWORD_READ},
        {"unknown cipher",
         with_headers("Proc-Type: 4,ENCRYPTED\nDEK-Info: NO-SUCH-CIPHER,00112233"),
         {"right"},
         true,
         PEM_R_UNSUPPORTED_ENCRYPTION},
        {"missing IV",
         with_headers("Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC 0011"),
         {"right"},
         true,
         PEM_R_MISSING_DEK_IV},
        {"bad IV characters",
         with_headers(
             "Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,00112233445566778899AABBCCDDEEZZ"),
         {"right"},
         true,
         PEM_R_BAD_IV_CHARS},
        {"not Proc-Type",
         with_headers("Comment: a header that is not Proc-Type"),
         {"right"},
         true,
         PEM_R_NOT_PROC_TYPE},
        {"not encrypted",
         with_headers("Proc-Type: 4,MIC-ONLY\nDEK-Info: AES-128-CBC,00"),
         {"right"},
         true,
         PEM_R_NOT_ENCRYPTED},
    };
    Decoder d(tsrn_pem_to_der_decoder_functions, provctx);
    for (Case &c : cases) {
        ERR_clear_error();
        std::vector<Obj> out;
        EXPECT_EQ(d.decode(c.input, kPriv, &out, c.with_cb ? &c.pw : nullptr), 0) << c.what;
        EXPECT_TRUE(out.empty()) << c.what;
        EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_PEM, c.reason)) << c.what;
    }
    // The right passphrase opens the same block.
    Passphrase pw{"right"};
    std::vector<Obj> out;
    EXPECT_EQ(d.decode(good, kPriv, &out, &pw), 1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].data, plain);
}

// The content of the DER element at p (tag and length skipped); p moves
// past the element.
Bytes der_content(const unsigned char *&p)
{
    p++;
    size_t n = *p++;
    if (n & 0x80) {
        const size_t k = n & 0x7F;
        n = 0;
        for (size_t i = 0; i < k; i++)
            n = (n << 8) | *p++;
    }
    Bytes out(p, p + n);
    p += n;
    return out;
}

// A legacy-encrypted "RSA PRIVATE KEY" block (Botan 2's key, its PKCS#8
// unwrapped) read through the whole chain with the passphrase callback.
TEST_F(ToDerDecoders, LegacyEncryptedKeyThroughTheChain)
{
    const Bytes p8 = read_vector("botan_pem/rsa2048.der");
    ASSERT_FALSE(p8.empty());
    const Bytes seq = [&] {
        const unsigned char *p = p8.data();
        return der_content(p);
    }();
    const unsigned char *q = seq.data();
    der_content(q);  // version
    der_content(q);  // algorithm
    const Bytes rsa = der_content(q);
    auto modulus = [](EVP_PKEY *k) {
        BIGNUM *bn = nullptr;
        Bytes b(512);
        if (k == nullptr || EVP_PKEY_get_bignum_param(k, "n", &bn) != 1)
            return Bytes();
        b.resize(static_cast<size_t>(BN_to_bytes_be(bn, b.data())));
        BN_release(bn);
        return b;
    };
    const std::string plain_pem = pem("RSA PRIVATE KEY", rsa);
    BIO *b = BIO_new_mem_buf(plain_pem.data(), static_cast<int>(plain_pem.size()));
    EVP_PKEY *plain = PEM_read_bio_PrivateKey_ex(b, nullptr, nullptr, nullptr, libctx, nullptr);
    BIO_free(b);
    ASSERT_NE(plain, nullptr);
    const Bytes n = modulus(plain);
    EVP_PKEY_free(plain);
    ASSERT_EQ(n.size(), 256u);

    const Bytes iv = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    for (const LegacyCipher &c : kLegacyCiphers) {
        const Bytes civ(iv.begin(), iv.begin() + static_cast<long>(c.ivlen));
        const std::string enc = legacy_pem(c, "RSA PRIVATE KEY", "chain pass", rsa, civ);
        for (const char *pass : {"chain pass", "chain pasS"}) {
            ERR_clear_error();
            BIO *in = BIO_new_mem_buf(enc.data(), static_cast<int>(enc.size()));
            EVP_PKEY *k = PEM_read_bio_PrivateKey_ex(in, nullptr, nullptr,
                                                     const_cast<char *>(pass), libctx, nullptr);
            BIO_free(in);
            if (std::strcmp(pass, "chain pass") == 0) {
                EXPECT_EQ(modulus(k), n) << c.name;
            } else {
                EXPECT_EQ(k, nullptr) << c.name;
                EXPECT_NE(ERR_peek_error(), 0u) << c.name;
            }
            EVP_PKEY_free(k);
        }
    }
}

TEST_F(ToDerDecoders, ShortPemHeaderIsIgnored)
{
    // Header text of ten characters or fewer is no encryption header.
    const Bytes body = {0x30, 0x00};
    Decoder d(tsrn_pem_to_der_decoder_functions, provctx);
    std::vector<Obj> out;
    EXPECT_EQ(d.decode(pem("RSA PUBLIC KEY", body, "A: b"), kPub, &out, nullptr), 1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].data, body);
}

// ---- Encrypted PKCS#8 ----

class Pkcs8 : public ToDerDecoders {
  protected:
    const Bytes plain = read_vector("gnutls/p8_ec_plain.der");
};

TEST_F(Pkcs8, EncryptedKeysOpenWithOnePassphraseAsk)
{
    ASSERT_FALSE(plain.empty());
    Decoder epki(tsrn_epki_to_der_decoder_functions, provctx);
    Decoder pemd(tsrn_pem_to_der_decoder_functions, provctx);
    for (const char *file : {"gnutls/p8_ec_aes128.der", "gnutls/p8_ec_aes256.der",
                             "gnutls/p8_ec_3des.der", "gnutls/p8_ec_3des_pkcs12.der"}) {
        const Bytes enc = read_vector(file);
        ASSERT_FALSE(enc.empty()) << file;
        // As DER through the EncryptedPrivateKeyInfo decoder and as PEM
        // through the PEM decoder.
        for (int via_pem = 0; via_pem < 2; via_pem++) {
            Passphrase pw{"Tessarn-pw"};
            std::vector<Obj> out;
            const int r = via_pem ? pemd.decode(pem("ENCRYPTED PRIVATE KEY", enc), kPriv, &out, &pw)
                                  : epki.decode(enc, kPriv, &out, &pw);
            EXPECT_EQ(r, 1) << file;
            ASSERT_EQ(out.size(), 1u) << file;
            EXPECT_EQ(out[0].data, plain) << file;
            EXPECT_EQ(out[0].text["data-type"], "id-ecPublicKey");
            EXPECT_EQ(out[0].text["data-structure"], "PrivateKeyInfo");
            EXPECT_EQ(out[0].text["input-type"], "DER");
            EXPECT_EQ(out[0].type, 2);
            EXPECT_EQ(pw.calls, 1) << file;
        }
    }
}

TEST_F(Pkcs8, RefusedPassphrases)
{
    const Bytes enc = read_vector("gnutls/p8_ec_aes128.der");
    Decoder epki(tsrn_epki_to_der_decoder_functions, provctx);
    {
        Passphrase pw{"Tessarn-pX"};
        std::vector<Obj> out;
        EXPECT_EQ(epki.decode(enc, kPriv, &out, &pw), 0);
        EXPECT_TRUE(out.empty());
        EXPECT_NE(ERR_peek_error(), 0u);
    }
    for (bool with_cb : {true, false}) {
        ERR_clear_error();
        Passphrase pw{"Tessarn-pw", true};
        std::vector<Obj> out;
        EXPECT_EQ(epki.decode(enc, kPriv, &out, with_cb ? &pw : nullptr), 0);
        EXPECT_TRUE(out.empty());
        EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_PROV, PROV_R_UNABLE_TO_GET_PASSPHRASE));
    }
}

TEST_F(Pkcs8, PlainKeyPassesWithoutAsking)
{
    Decoder epki(tsrn_epki_to_der_decoder_functions, provctx);
    Decoder pemd(tsrn_pem_to_der_decoder_functions, provctx);
    Passphrase pw{"unused"};
    std::vector<Obj> out;
    EXPECT_EQ(epki.decode(plain, kPriv, &out, &pw), 1);
    // A "PRIVATE KEY" block goes through the same step when the structure
    // names PKCS#8 in any letter case, whatever the selection.
    ASSERT_EQ(pemd.set_string("data-structure", "privateKEYinfo"), 1);
    EXPECT_EQ(pemd.decode(pem("PRIVATE KEY", plain), kParams, &out, &pw), 1);
    ASSERT_EQ(out.size(), 2u);
    for (const Obj &o : out) {
        EXPECT_EQ(o.data, plain);
        EXPECT_EQ(o.text.at("data-type"), "id-ecPublicKey");
        EXPECT_EQ(o.text.at("input-type"), "DER");
    }
    EXPECT_EQ(pw.calls, 0);
}

// A PrivateKeyInfo or SubjectPublicKeyInfo of an algorithm; the key bytes
// are not looked at.
Bytes algid(const Bytes &oid, const Bytes &params = {})
{
    Bytes content = der(0x06, oid);
    content.insert(content.end(), params.begin(), params.end());
    return der(0x30, content);
}

Bytes pkcs8_of(const Bytes &alg)
{
    Bytes c = {0x02, 0x01, 0x00};
    c.insert(c.end(), alg.begin(), alg.end());
    const Bytes key = der(0x04, {0x30, 0x00});
    c.insert(c.end(), key.begin(), key.end());
    return der(0x30, c);
}

Bytes spki_of(const Bytes &alg)
{
    Bytes c = alg;
    const Bytes bits = der(0x03, {0x00, 0x04, 0x01, 0x02});
    c.insert(c.end(), bits.begin(), bits.end());
    return der(0x30, c);
}

const Bytes kRsaOid = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};
const Bytes kOaepOid = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x07};
const Bytes kEcOid = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01};
const Bytes kP256Oid = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};
const Bytes kSm2Oid = {0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x82, 0x2D};
const Bytes kEd25519Oid = {0x2B, 0x65, 0x70};
const Bytes kUnknownOid = {0x2A, 0x03, 0x04, 0x05};
const Bytes kNull = {0x05, 0x00};

struct LabelCase {
    Bytes alg;
    const char *pkcs8_label;
    const char *spki_label;
};

const LabelCase kLabelCases[] = {
    {algid(kRsaOid, kNull), "rsaEncryption", "rsaEncryption"},
    {algid(kOaepOid), "rsaesOaep", "RSA"},
    {algid(kEcOid, der(0x06, kP256Oid)), "id-ecPublicKey", "id-ecPublicKey"},
    {algid(kEcOid, der(0x06, kSm2Oid)), "id-ecPublicKey", "SM2"},
    {algid(kEd25519Oid), "ED25519", "ED25519"},
    {algid(kUnknownOid), "1.2.3.4.5", "1.2.3.4.5"},
};

TEST_F(ToDerDecoders, KeyAlgorithmLabels)
{
    Decoder epki(tsrn_epki_to_der_decoder_functions, provctx);
    Decoder spki(tsrn_spki_to_der_decoder_functions, provctx);
    for (const LabelCase &c : kLabelCases) {
        const Bytes p8 = pkcs8_of(c.alg), pub = spki_of(c.alg);
        std::vector<Obj> a, b;
        EXPECT_EQ(epki.decode(p8, 0, &a, nullptr), 1) << c.spki_label;
        EXPECT_EQ(spki.decode(pub, 0, &b, nullptr), 1) << c.spki_label;
        ASSERT_EQ(a.size(), 1u) << c.pkcs8_label;
        ASSERT_EQ(b.size(), 1u) << c.spki_label;
        EXPECT_EQ(a[0].text["data-type"], c.pkcs8_label);
        EXPECT_EQ(a[0].data, p8);
        EXPECT_EQ(b[0].text["data-type"], c.spki_label);
        EXPECT_EQ(b[0].text["data-structure"], "SubjectPublicKeyInfo");
        EXPECT_EQ(b[0].text["input-type"], "DER");
        EXPECT_EQ(b[0].data, pub);
        EXPECT_EQ(b[0].type, 2);
    }
}

TEST_F(ToDerDecoders, PemPublicKeyAndPrivateKeyRouting)
{
    const LabelCase &sm2 = kLabelCases[3];
    const Bytes pub = spki_of(sm2.alg), p8 = pkcs8_of(sm2.alg);
    Decoder d(tsrn_pem_to_der_decoder_functions, provctx);
    std::vector<Obj> out;
    // Public-key selection sends "PUBLIC KEY" through the labeller.
    EXPECT_EQ(d.decode(pem("PUBLIC KEY", pub), kPub, &out, nullptr), 1);
    // So does a structure naming SubjectPublicKeyInfo, in any case, even
    // with the parameters bit alone.
    ASSERT_EQ(d.set_string("data-structure", "SUBJECTpublickeyinfo"), 1);
    EXPECT_EQ(d.decode(pem("PUBLIC KEY", pub), kParams, &out, nullptr), 1);
    ASSERT_EQ(out.size(), 2u);
    for (const Obj &o : out) {
        EXPECT_EQ(o.text.at("data-type"), "SM2");
        EXPECT_EQ(o.data, pub);
    }
    // A "PRIVATE KEY" block asked for with the public-key bit alone goes to
    // the labeller too, which finds no SubjectPublicKeyInfo there.
    Decoder d2(tsrn_pem_to_der_decoder_functions, provctx);
    out.clear();
    EXPECT_EQ(d2.decode(pem("PRIVATE KEY", p8), kPub, &out, nullptr), 1);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST_F(ToDerDecoders, ForeignInputLeavesTheQueueAlone)
{
    Decoder epki(tsrn_epki_to_der_decoder_functions, provctx);
    Decoder spki(tsrn_spki_to_der_decoder_functions, provctx);
    Passphrase pw{"x"};
    const Bytes foreign[] = {{}, {0x30}, {0x04, 0x02, 0x01, 0x02}};
    std::vector<Obj> out;
    for (const Bytes &in : foreign) {
        EXPECT_EQ(epki.decode(in, kPriv, &out, &pw), 1);
        EXPECT_EQ(spki.decode(in, kPub, &out, &pw), 1);
    }
    // Each structure given to the other decoder.
    EXPECT_EQ(epki.decode(spki_of(algid(kRsaOid, kNull)), kPriv, &out, &pw), 1);
    EXPECT_EQ(spki.decode(pkcs8_of(algid(kRsaOid, kNull)), kPub, &out, &pw), 1);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(ERR_peek_error(), 0u);
    EXPECT_EQ(pw.calls, 0);
}

}  // namespace
