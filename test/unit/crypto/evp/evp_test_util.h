// Helpers of the digest and cipher tests: hex, a Nettle oracle for SHA-256
// and AES-128-CBC with block padding, and a source/sink BIO that moves a
// few bytes per call and refuses every other call with a retry.
#pragma once

#include <nettle/aes.h>
#include <nettle/cbc.h>
#include <nettle/sha2.h>

#include <random>
#include <string>
#include <vector>

#include "internal/bio.h"
#include "tessarn/bio.h"
#include "tessarn/err.h"

using Bytes = std::vector<unsigned char>;

inline Bytes from_hex(const std::string &h)
{
    Bytes out;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        out.push_back((unsigned char)std::stoi(h.substr(i, 2), nullptr, 16));
    return out;
}

inline std::string to_hex(const unsigned char *p, size_t n)
{
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

inline std::string to_hex(const Bytes &b)
{
    return to_hex(b.data(), b.size());
}

// NIST SP 800-38A F.2.1 / F.2.2, CBC-AES128: key, IV, four plaintext blocks
// and their ciphertext.
namespace sp800_38a_cbc_aes128 {
inline const Bytes kKey = from_hex("2b7e151628aed2a6abf7158809cf4f3c");
inline const Bytes kIv = from_hex("000102030405060708090a0b0c0d0e0f");
inline const Bytes kPlain = from_hex(
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
inline const Bytes kCipher = from_hex(
    "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
    "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7");
}  // namespace sp800_38a_cbc_aes128

// True when the queue holds an error of lib/reason; empties the queue.
inline bool drain_has(int lib, int reason)
{
    bool found = false;
    unsigned long e;
    while ((e = ERR_get_error()) != 0)
        if (ERR_GET_LIB(e) == lib && ERR_GET_REASON(e) == reason)
            found = true;
    return found;
}

inline Bytes random_bytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto &x : b)
        x = (unsigned char)rng();
    return b;
}

inline Bytes oracle_sha256(const Bytes &m)
{
    sha256_ctx c;
    sha256_init(&c);
    sha256_update(&c, m.size(), m.data());
    Bytes out(SHA256_DIGEST_SIZE);
    sha256_digest(&c, out.size(), out.data());
    return out;
}

// AES-128-CBC of m with block padding (every message gets 1 to 16 bytes).
inline Bytes oracle_cbc_encrypt(const Bytes &key, const Bytes &iv, Bytes m, bool pad = true)
{
    if (pad) {
        size_t v = 16 - m.size() % 16;
        m.insert(m.end(), v, (unsigned char)v);
    }
    aes128_ctx k;
    aes128_set_encrypt_key(&k, key.data());
    Bytes ivc = iv, out(m.size());
    cbc_encrypt(&k, (nettle_cipher_func *)aes128_encrypt, 16, ivc.data(), m.size(), out.data(),
                m.data());
    return out;
}

// Raw AES-128-CBC encryption of whole blocks (no padding added).
inline Bytes oracle_cbc_raw(const Bytes &key, const Bytes &iv, const Bytes &m)
{
    return oracle_cbc_encrypt(key, iv, m, false);
}

// A source/sink BIO over strings: reads deliver at most max_chunk bytes of
// `in`, writes accept at most max_chunk bytes into `out`; with
// refuse_alternate every other call fails with a retry. At the end of
// `in` a read returns 0 (eof_at_end) or asks for a retry.
struct Throttle {
    Bytes in;
    size_t in_pos = 0;
    Bytes out;
    size_t max_chunk = 5;
    bool refuse_alternate = true;
    bool refuse_writes = false;
    bool eof_at_end = true;
    int calls = 0;
};

inline int throttle_read(BIO *b, char *buf, int len)
{
    Throttle *t = static_cast<Throttle *>(BIO_get_data(b));
    BIO_clear_retry_flags(b);
    if (t->refuse_alternate && (++t->calls & 1) != 0) {
        BIO_set_retry_read(b);
        return -1;
    }
    size_t left = t->in.size() - t->in_pos;
    if (left == 0) {
        if (t->eof_at_end)
            return 0;
        BIO_set_retry_read(b);
        return -1;
    }
    size_t n = std::min({left, t->max_chunk, (size_t)len});
    memcpy(buf, t->in.data() + t->in_pos, n);
    t->in_pos += n;
    return (int)n;
}

inline int throttle_write(BIO *b, const char *buf, int len)
{
    Throttle *t = static_cast<Throttle *>(BIO_get_data(b));
    BIO_clear_retry_flags(b);
    if (t->refuse_writes || (t->refuse_alternate && (++t->calls & 1) != 0)) {
        BIO_set_retry_write(b);
        return -1;
    }
    size_t n = std::min(t->max_chunk, (size_t)len);
    t->out.insert(t->out.end(), buf, buf + n);
    return (int)n;
}

inline long throttle_ctrl(BIO *b, int cmd, long, void *)
{
    Throttle *t = static_cast<Throttle *>(BIO_get_data(b));
    switch (cmd) {
    case BIO_CTRL_EOF:
        return t->eof_at_end && t->in_pos == t->in.size();
    case BIO_CTRL_FLUSH:
    case BIO_CTRL_RESET:
        return 1;
    default:
        return 0;
    }
}

inline BIO *throttle_bio_new(Throttle *t)
{
    static BIO_METHOD *meth = [] {
        BIO_METHOD *m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "throttle");
        BIO_meth_set_read(m, throttle_read);
        BIO_meth_set_write(m, throttle_write);
        BIO_meth_set_ctrl(m, throttle_ctrl);
        return m;
    }();
    BIO *b = BIO_new(meth);
    if (b != nullptr)
        BIO_set_data(b, t);
    return b;
}

// Everything a memory BIO holds.
inline Bytes mem_contents(BIO *mem)
{
    char *p = nullptr;
    long n = BIO_get_mem_data(mem, &p);
    return Bytes(p, p + (n > 0 ? n : 0));
}

// A dispatch table given as function ids (each bound to dummy) and whether
// the method constructor must accept it.
inline void dummy() {}
struct TableCase {
    std::vector<int> ids;
    bool accepted;
};
