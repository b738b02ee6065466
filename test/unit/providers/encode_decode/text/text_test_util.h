// Helpers of the text, key-blob and point-blob encoder tests: fixed keys
// built from published or independently produced numbers, the expected
// text layouts written out from those numbers, and the encoder calls.
#ifndef TESSARN_TEST_PROVIDERS_ENCODE_DECODE_TEXT_TEST_UTIL_H
#define TESSARN_TEST_PROVIDERS_ENCODE_DECODE_TEXT_TEST_UTIL_H

#include <gcrypt.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../../keymgmt/keymgmt_test_util.h"
#include "tessarn/bio.h"
#include "tessarn/encoder.h"
#include "tessarn/evp.h"
#include "tessarn/evp_pkey.h"

namespace texttest {

using kmtest::Bytes;
using kmtest::Params;
using kmtest::ParamsPtr;

inline Bytes unhex(const std::string &h)
{
    Bytes out;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return out;
}

// Big-endian bytes without leading zeros.
inline Bytes strip(Bytes b)
{
    size_t i = 0;
    while (i < b.size() && b[i] == 0)
        i++;
    return Bytes(b.begin() + static_cast<long>(i), b.end());
}

// Big-endian bytes left-padded (or stripped) to n bytes.
inline Bytes fixed(const Bytes &b, size_t n)
{
    Bytes s = strip(b);
    Bytes out(n > s.size() ? n - s.size() : 0, 0);
    out.insert(out.end(), s.begin(), s.end());
    return out;
}

inline std::string H(const Bytes &b)
{
    return kmtest::hex_of(b.data(), b.size());
}

inline Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// d times the SM2 base point with libgcrypt, as 04 || x || y.
inline Bytes gcrypt_sm2_public(const Bytes &d)
{
    gcry_check_version(nullptr);
    gcry_ctx_t ctx = nullptr;
    EXPECT_EQ(gcry_mpi_ec_new(&ctx, nullptr, "sm2p256v1"), 0u);
    gcry_mpi_t k = nullptr, x = gcry_mpi_new(0), y = gcry_mpi_new(0);
    EXPECT_EQ(gcry_mpi_scan(&k, GCRYMPI_FMT_USG, d.data(), d.size(), nullptr), 0u);
    gcry_mpi_point_t g = gcry_mpi_ec_get_point("g", ctx, 1);
    gcry_mpi_point_t q = gcry_mpi_point_new(0);
    gcry_mpi_ec_mul(q, k, g, ctx);
    EXPECT_EQ(gcry_mpi_ec_get_affine(x, y, q, ctx), 0);
    auto fix = [](gcry_mpi_t v) {
        unsigned char buf[32];
        size_t n = 0;
        gcry_mpi_print(GCRYMPI_FMT_USG, buf, sizeof(buf), &n, v);
        return fixed(Bytes(buf, buf + n), 32);
    };
    Bytes out = cat({{4}, fix(x), fix(y)});
    gcry_mpi_point_release(q);
    gcry_mpi_point_release(g);
    gcry_mpi_release(k);
    gcry_mpi_release(x);
    gcry_mpi_release(y);
    gcry_ctx_release(ctx);
    return out;
}

// The published SM2 example private key (GB/T 32918 annex).
inline const char *kSm2Priv = "3945208f7b2144b13f36e38ac6d39f95889393692860b51a42fb81ef4df7c5b8";

// The named hexadecimal blocks of a GnuTLS key dump ("name:" on a line of
// its own, then lines of "xx:xx:..." after a tab), as bytes.
inline std::map<std::string, Bytes> gnutls_dump(const std::string &rel)
{
    std::ifstream in(std::string(TESSARN_TEST_VECTORS_DIR "/") + rel);
    EXPECT_TRUE(in.good()) << rel;
    std::map<std::string, Bytes> out;
    std::string line, name;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == ':' && line[0] != '\t') {
            name = line.substr(0, line.size() - 1);
            out[name];
        } else if (!name.empty() && !line.empty() && line[0] == '\t') {
            std::string h;
            for (char c : line)
                if (std::isxdigit(static_cast<unsigned char>(c)))
                    h += c;
            Bytes b = unhex(h);
            out[name].insert(out[name].end(), b.begin(), b.end());
        } else {
            name.clear();
        }
    }
    return out;
}

inline nlohmann::json load_json(const std::string &rel)
{
    std::ifstream in(std::string(TESSARN_TEST_VECTORS_DIR "/") + rel);
    EXPECT_TRUE(in.good()) << rel;
    return nlohmann::json::parse(in);
}

// The layouts of the text dumps: a labelled byte block is the label on its
// own line, then two-digit hex bytes joined by ":", 16 to a line, every
// line indented by four spaces.
inline std::string block(const std::string &label, const Bytes &b)
{
    std::string s = label + "\n";
    static const char *d = "0123456789abcdef";
    for (size_t i = 0; i < b.size(); i++) {
        if (i % 16 == 0)
            s += "    ";
        s += d[b[i] >> 4];
        s += d[b[i] & 15];
        if (i + 1 < b.size())
            s += ":";
        if (i % 16 == 15 || i + 1 == b.size())
            s += "\n";
    }
    return s;
}

// A labelled big number: "label 0", "label <decimal> (0x<hex>)" up to 64
// bits, else the label alone and the magnitude as a byte block.
inline std::string num(const std::string &label, const Bytes &value)
{
    const Bytes v = strip(value);
    if (v.empty())
        return label + " 0\n";
    if (v.size() <= 8) {
        unsigned long long w = 0;
        for (unsigned char c : v)
            w = (w << 8) | c;
        char buf[64];
        snprintf(buf, sizeof(buf), " %llu (0x%llx)\n", w, w);
        return label + buf;
    }
    return block(label, v);
}

struct PkeyDeleter {
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;

// The default provider in a library context of its own, and keys made from
// parameter arrays in it.
class EncoderTest : public DefaultProviderTest {
  protected:
    void TearDown() override
    {
        ERR_clear_error();
        DefaultProviderTest::TearDown();
    }

    Pkey fromdata(const char *type, const Params &p, int selection = 0x87)
    {
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(libctx, type, nullptr);
        EVP_PKEY *pkey = nullptr;
        const ParamsPtr arr = p.build();
        EXPECT_EQ(EVP_PKEY_fromdata_init(ctx), 1);
        EXPECT_EQ(EVP_PKEY_fromdata(ctx, &pkey, selection, arr.get()), 1) << type;
        EVP_PKEY_CTX_free(ctx);
        return Pkey(pkey);
    }

    // RSA numbers of a GnuTLS dump.
    struct RsaNums {
        Bytes n, e, d, p, q, e1, e2, c;
    };
    static RsaNums rsa_nums(const char *file)
    {
        auto m = gnutls_dump(file);
        return {m["modulus"], m["public exponent"], m["private exponent"],
                m["prime1"],  m["prime2"],          m["exp1"],
                m["exp2"],    m["coefficient"]};
    }
    Pkey rsa_key(const char *type, const RsaNums &r, Params &&extra = Params())
    {
        extra.bn("n", H(r.n)).bn("e", H(r.e)).bn("d", H(r.d));
        extra.bn("rsa-factor1", H(r.p)).bn("rsa-factor2", H(r.q));
        extra.bn("rsa-exponent1", H(r.e1)).bn("rsa-exponent2", H(r.e2));
        extra.bn("rsa-coefficient1", H(r.c));
        return fromdata(type, extra);
    }
    // A DSA key from a GnuTLS dump; the private value only when asked.
    Pkey dsa_key(std::map<std::string, Bytes> &m, bool with_priv, int selection = 0x87)
    {
        Params p;
        p.bn("p", H(m["p"])).bn("q", H(m["q"])).bn("g", H(m["g"])).bn("pub", H(m["public key"]));
        if (with_priv)
            p.bn("priv", H(m["private key"]));
        return fromdata("DSA", p, selection);
    }
};

struct EncoderCtxDeleter {
    void operator()(TSRN_ENCODER_CTX *c) const { TSRN_ENCODER_CTX_free(c); }
};
using EncoderCtx = std::unique_ptr<TSRN_ENCODER_CTX, EncoderCtxDeleter>;

struct Output {
    bool ok;
    std::string data;
};

// Encodes through the framework into a memory stream: the result and
// everything that reached the stream (also on failure).
inline Output encode(EVP_PKEY *pkey, int selection, const char *type,
                     const TSRN_PARAM *params = nullptr, const char *pass = nullptr,
                     const char *propq = nullptr)
{
    EncoderCtx ctx(TSRN_ENCODER_CTX_new_for_pkey(pkey, selection, type, nullptr, propq));
    EXPECT_NE(ctx, nullptr);
    if (ctx == nullptr)
        return {false, ""};
    EXPECT_GT(TSRN_ENCODER_CTX_get_num_encoders(ctx.get()), 0) << type;
    if (params != nullptr) {
        EXPECT_EQ(TSRN_ENCODER_CTX_set_params(ctx.get(), params), 1);
    }
    if (pass != nullptr) {
        EXPECT_EQ(TSRN_ENCODER_CTX_set_passphrase(
                      ctx.get(), reinterpret_cast<const unsigned char *>(pass), strlen(pass)),
                  1);
    }
    BIO *mem = BIO_new(BIO_s_mem());
    const bool ok = TSRN_ENCODER_to_bio(ctx.get(), mem) == 1;
    char *data = nullptr;
    const long n = BIO_get_mem_data(mem, &data);
    std::string s(data != nullptr ? data : "", n > 0 ? static_cast<size_t>(n) : 0);
    BIO_free(mem);
    return {ok, s};
}

inline Bytes bytes_of(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

// Selections of key parts.
inline constexpr int kPriv = 0x01, kPub = 0x02, kDomain = 0x04, kOther = 0x80, kAll = 0x87;

}  // namespace texttest

#endif
