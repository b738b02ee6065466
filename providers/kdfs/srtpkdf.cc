// SRTP and SRTCP session-key derivation (RFC 3711 section 4.3, with the
// header-encryption labels of RFC 6904): AES counter mode over zero bytes,
// IV = (master salt XOR (label || index DIV kdr)) * 2^16.
#include <cstring>

#include "kdf_common.h"
#include "kdf_more.h"

using namespace tsrn_kdf;

namespace {

// Derives one SRTP or SRTCP session key, authentication key or salt per call, chosen by the label.
// The context collects cipher, master key, master salt, packet index, derivation rate and label;
// srtpkdf_derive checks that the needed ones are there, and srtpkdf builds the counter block and
// takes raw AES keystream as the output. Key and cipher may arrive in either order, because
// check_key runs both when a key is set and again before deriving.
constexpr size_t kSaltLen = 14;
constexpr uint32_t kMaxLabel = 7;
// Caps the derivation rate at 2^24.
constexpr int kMaxKdrExp = 24;

struct SrtpkdfCtx {
    void *provctx;
    PROV_CIPHER_HOLDER cipher;
    Bytes key;
    Bytes salt;
    Bytes index;
    // Zero means that the index plays no part in the derivation.
    uint32_t kdr;
    // Base-2 logarithm of kdr, which turns the division of the index into a shift. It has meaning
    // only while kdr is nonzero.
    int kdr_exp;
    uint32_t label;
};

void clear(SrtpkdfCtx *c)
{
    tsrn_prov_cipher_reset(&c->cipher);
    bytes_free(&c->key, true);
    bytes_free(&c->index, true);
    bytes_free(&c->salt, true);
}

void *srtpkdf_new(void *provctx)
{
    return new_ctx<SrtpkdfCtx>(provctx);
}

void srtpkdf_free(void *vctx)
{
    free_ctx<SrtpkdfCtx, clear>(vctx);
}

void srtpkdf_reset(void *vctx)
{
    auto *c = static_cast<SrtpkdfCtx *>(vctx);
    void *provctx = c->provctx;
    // The owned members must be released before the memset, which would otherwise erase the
    // pointers to them. The memset then zeroes kdr, kdr_exp and label, which clear does not touch,
    // and provctx is put back afterwards.
    clear(c);
    std::memset(c, 0, sizeof(*c));
    c->provctx = provctx;
}

void *srtpkdf_dup(void *vsrc)
{
    auto *src = static_cast<SrtpkdfCtx *>(vsrc);
    auto *c = static_cast<SrtpkdfCtx *>(srtpkdf_new(src->provctx));
    if (c == nullptr)
        return nullptr;
    if (!bytes_dup(&c->key, src->key) || !bytes_dup(&c->salt, src->salt)
        || !bytes_dup(&c->index, src->index)
        || !tsrn_prov_cipher_copy(&c->cipher, &src->cipher)) {
        srtpkdf_free(c);
        return nullptr;
    }
    // The plain numbers are copied separately, since kdr and kdr_exp have to travel together.
    c->kdr = src->kdr;
    c->kdr_exp = src->kdr_exp;
    c->label = src->label;
    return c;
}

bool check_key(const SrtpkdfCtx *c)
{
    // With no cipher loaded there is no length to compare with, so the key is accepted for now.
    if (c->cipher.cipher == nullptr)
        return true;
    if (c->key.data == nullptr) {
        ERR_raise(ERR_LIB_PROV, PROV_R_MISSING_KEY);
        return false;
    }
    if (c->key.len != (size_t)EVP_CIPHER_get_key_length(c->cipher.cipher)) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH);
        return false;
    }
    return true;
}

int srtpkdf_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    enum { PROPS, CIPHER, KEY, SALT, INDEX, KDR, LABEL };
    static const Key keys[] = {{"properties", PROPS}, {"cipher", CIPHER}, {"key", KEY},
                               {"salt", SALT},        {"index", INDEX},   {"kdr", KDR},
                               {"label", LABEL}};
    auto *c = static_cast<SrtpkdfCtx *>(vctx);
    if (params == nullptr)
        return 1;
    if (c == nullptr)
        return 0;
    Decoded d;
    if (!decode(params, keys, &d))
        return 0;
    if (d.p[CIPHER] != nullptr) {
        if (!tsrn_prov_cipher_load(&c->cipher, d.p[CIPHER], d.p[PROPS], libctx_of(c->provctx)))
            return 0;
        const EVP_CIPHER *ci = c->cipher.cipher;
        // Counter mode is required because srtpkdf encrypts zeros to read the bare keystream.
        if (!EVP_CIPHER_is_a(ci, "AES-128-CTR") && !EVP_CIPHER_is_a(ci, "AES-192-CTR")
            && !EVP_CIPHER_is_a(ci, "AES-256-CTR")) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_CIPHER);
            return 0;
        }
    }
    // Handled after the cipher, so a call that sets both measures the key against the new cipher;
    // AES-128-CTR wants 16 bytes.
    if (d.p[KEY] != nullptr && (!set_bytes(&c->key, d.p[KEY], true) || !check_key(c)))
        return 0;
    if (d.p[SALT] != nullptr) {
        if (!set_bytes(&c->salt, d.p[SALT], true))
            return 0;
        if (c->salt.len < kSaltLen) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_SALT_LENGTH);
            return 0;
        }
    }
    if (d.p[KDR] != nullptr) {
        uint32_t kdr;
        if (!TSRN_PARAM_get_uint32(d.p[KDR], &kdr))
            return 0;
        c->kdr = kdr;
        // Zero is kept away from __builtin_ctz, whose result is undefined for it. For a power of
        // two the count of trailing zeros is the logarithm: 4096 gives 12.
        if (kdr != 0) {
            const int e = __builtin_ctz(kdr);
            if ((kdr & (kdr - 1)) != 0 || e > kMaxKdrExp) {
                ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_KDR);
                return 0;
            }
            c->kdr_exp = e;
        }
    }
    if (d.p[LABEL] != nullptr) {
        if (!TSRN_PARAM_get_uint32(d.p[LABEL], &c->label))
            return 0;
        if (c->label > kMaxLabel) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_LABEL);
            return 0;
        }
    }
    if (d.p[INDEX] != nullptr && !set_bytes(&c->index, d.p[INDEX], true))
        return 0;
    return 1;
}

// Output length of a label (0: the cipher's key length) and its index width.
struct LabelInfo {
    size_t outlen;
    size_t width;
};

// Labels 0 to 2 are the SRTP encryption key, authentication key and salt, and 3 to 5 the same for
// SRTCP with its 4-byte index. Labels 6 and 7 are the header-encryption key and salt.
constexpr LabelInfo kLabels[kMaxLabel + 1] = {{0, 6}, {20, 6}, {14, 6}, {0, 4},
                                              {20, 4}, {14, 4}, {0, 6}, {14, 6}};

int srtpkdf(const SrtpkdfCtx *c, unsigned char *out, size_t outlen)
{
    // The label is tested again here because it indexes kLabels on the next step.
    if (out == nullptr || outlen > 2147483647 || c->label > kMaxLabel)
        return 0;
    const LabelInfo &li = kLabels[c->label];
    const size_t want = li.outlen != 0 ? li.outlen
                                       : (size_t)EVP_CIPHER_get_key_length(c->cipher.cipher);
    // A larger buffer is accepted, but only its first want bytes are filled.
    if (outlen < want)
        return 0;
    unsigned char iv[16] = {0};
    // The salt takes bytes 0 to 13, and any salt beyond 14 bytes is ignored. Bytes 14 and 15 stay
    // zero as the starting block counter.
    std::memcpy(iv, c->salt.data, kSaltLen);
    if (c->index.data != nullptr && c->index.len > 0 && c->kdr != 0) {
        if (c->index.len < li.width) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_INDEX_LENGTH);
            return 0;
        }
        // Reads the index as a big-endian number of li.width bytes and divides it by kdr. Index 00
        // 00 00 01 23 45 with kdr 256 is shifted by 8 and becomes 0x123.
        uint64_t r = 0;
        for (size_t i = 0; i < li.width; i++)
            r = r << 8 | c->index.data[i];
        r >>= c->kdr_exp;
        // The quotient is aligned to end at byte 13: in that example 0x23 goes into iv[13] and
        // 0x01 into iv[12].
        for (size_t i = 0; i < li.width; i++)
            iv[kSaltLen - 1 - i] ^= (unsigned char)(r >> (8 * i));
    }
    // The label sits just before the index field: iv[7] for a 6-byte index, iv[9] for a 4-byte
    // one.
    iv[kSaltLen - 1 - li.width] ^= (unsigned char)c->label;
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    // Long enough for the largest output, a 32-byte AES-256 key.
    unsigned char zeros[32] = {0};
    int got = 0, fin = 0;
    // The terms are evaluated in order, so a failed allocation or step stops the rest.
    int ok = ctx != nullptr && want <= sizeof(zeros)
             && EVP_EncryptInit_ex(ctx, c->cipher.cipher, nullptr, c->key.data, iv)
             && EVP_CIPHER_CTX_set_padding(ctx, 0)
             && EVP_EncryptUpdate(ctx, out, &got, zeros, (int)want)
             && EVP_EncryptFinal_ex(ctx, out + got, &fin);
    EVP_CIPHER_CTX_free(ctx);
    TESSARN_wipe(iv, sizeof(iv));
    return ok;
}

int srtpkdf_derive(void *vctx, unsigned char *out, size_t len, const TSRN_PARAM params[])
{
    auto *c = static_cast<SrtpkdfCtx *>(vctx);
    if (!tsrn_prov_is_running() || !srtpkdf_set_ctx_params(c, params))
        return 0;
    // Tested before check_key, which lets a missing cipher pass.
    if (c->cipher.cipher == nullptr) {
        ERR_raise(ERR_LIB_PROV, PROV_R_MISSING_CIPHER);
        return 0;
    }
    if (!check_key(c))
        return 0;
    if (c->salt.data == nullptr) {
        ERR_raise(ERR_LIB_PROV, PROV_R_MISSING_SALT);
        return 0;
    }
    return srtpkdf(c, out, len);
}

const TSRN_PARAM srtpkdf_settable[] = {
    {"properties", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"cipher", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"key", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"salt", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"index", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"kdr", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(uint32_t), 0},
    {"label", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(uint32_t), 0},
    {nullptr, 0, nullptr, 0, 0},
};

const TSRN_PARAM *srtpkdf_settable_params(void *, void *)
{
    return srtpkdf_settable;
}

int srtpkdf_get_ctx_params(void *vctx, TSRN_PARAM params[])
{
    auto *c = static_cast<SrtpkdfCtx *>(vctx);
    // The reported size is the cipher's key length, so the query fails until a cipher is loaded.
    if (c == nullptr || c->cipher.cipher == nullptr)
        return 0;
    return get_size_only(vctx, params, (size_t)EVP_CIPHER_get_key_length(c->cipher.cipher));
}

}  // namespace

extern "C" const TSRN_DISPATCH_ENTRY tsrn_kdf_srtpkdf_functions[] = {
    TSRN_KDF_DISPATCH(srtpkdf_new, srtpkdf_dup, srtpkdf_free, srtpkdf_reset, srtpkdf_derive,
                      srtpkdf_settable_params, srtpkdf_set_ctx_params, size_gettable_params,
                      srtpkdf_get_ctx_params),
};
