// Helpers of the text, key-blob and point-blob encoder tests: fixed keys
// built from published or independently produced numbers, the expected
// text layouts written out from those numbers, and the encoder calls.
#ifndef TESSARN_TEST_PROVIDERS_ENCODE_DECODE_TEXT_TEST_UTIL_H
#define TESSARN_TEST_PROVIDERS_ENCODE_DECODE_TEXT_TEST_UTIL_H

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

inline std::string lower_hex(const Bytes &b)
{
    static const char *d = "0123456789abcdef";
    std::string s;
    for (unsigned char c : b) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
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

}  // namespace texttest

#endif
