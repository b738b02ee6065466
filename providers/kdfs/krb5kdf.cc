// Kerberos 5 key derivation DK of RFC 3961 section 5.1: the n-folded
// constant is encrypted repeatedly with the base key; triple-DES output
// gets the RFC 3961 section 6.3.1 random-to-key fix-up.
#include <cstring>
#include <initializer_list>

#include "crypto/des.h"
#include "kdf_common.h"
#include "kdf_more.h"

using namespace tsrn_kdf;

namespace {

// Collects a cipher, a key and a constant in a context, then derives a new key by chained
// encryption. Parameters may arrive through the setter or with the derive call, which applies them
// first and then checks that the three inputs are present. krb5kdf brings the constant to one
// cipher block, encrypts it, and feeds each ciphertext block back in as the next input until the
// output is full. Triple-DES output may then be reshaped in place. The limit below sizes the two
// scratch blocks, so a cipher with larger blocks is refused.
constexpr size_t kMaxBlock = 32;

// The context is allocated zeroed, so a null cipher or data pointer means the input has not been
// set; krb5kdf_derive relies on that.
struct Krb5Ctx {
    void *provctx;
    PROV_CIPHER_HOLDER cipher;
    Bytes key;
    Bytes constant;
};

// Leaves provctx alone, because a context that has been reset still needs it to load its next
// cipher.
void clear(Krb5Ctx *c)
{
    tsrn_prov_cipher_reset(&c->cipher);
    bytes_free(&c->key, true);
    bytes_free(&c->constant, true);
}

void *krb5kdf_new(void *provctx)
{
    return new_ctx<Krb5Ctx>(provctx);
}

void krb5kdf_free(void *vctx)
{
    free_ctx<Krb5Ctx, clear>(vctx);
}

void krb5kdf_reset(void *vctx)
{
    clear(static_cast<Krb5Ctx *>(vctx));
}

// The copy starts zeroed, so when one of the duplications fails, krb5kdf_free can release the
// partly filled context. vsrc must not be null.
void *krb5kdf_dup(void *vsrc)
{
    auto *src = static_cast<Krb5Ctx *>(vsrc);
    auto *c = static_cast<Krb5Ctx *>(krb5kdf_new(src->provctx));
    if (c == nullptr)
        return nullptr;
    if (!bytes_dup(&c->key, src->key) || !bytes_dup(&c->constant, src->constant)
        || !tsrn_prov_cipher_copy(&c->cipher, &src->cipher)) {
        krb5kdf_free(c);
        return nullptr;
    }
    return c;
}

// An absent parameter keeps the current value and counts as success. A present one drops the old
// value first, so null data fails with the old value already gone.
bool set_plain(Bytes *b, const TSRN_PARAM *p)
{
    if (p == nullptr)
        return true;
    bytes_free(b, true);
    if (p->data == nullptr)
        return false;
    return set_bytes(b, p, true);
}

// The properties matter only when a cipher is named in the same call. Updates are made in the
// order cipher, key, constant and are not rolled back: if the constant is rejected, a new key
// stays in place. Lengths are not judged here, since they depend on the cipher and the output size
// known at derivation.
int krb5kdf_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    enum { PROPS, CIPHER, KEY, CONSTANT };
    static const Key keys[] = {
        {"properties", PROPS}, {"cipher", CIPHER}, {"key", KEY}, {"constant", CONSTANT}};
    auto *c = static_cast<Krb5Ctx *>(vctx);
    if (c == nullptr)
        return 0;
    Decoded d;
    if (!decode(params, keys, &d))
        return 0;
    if (d.p[CIPHER] != nullptr
        && !tsrn_prov_cipher_load(&c->cipher, d.p[CIPHER], d.p[PROPS], libctx_of(c->provctx)))
        return 0;
    return set_plain(&c->key, d.p[KEY]) && set_plain(&c->constant, d.p[CONSTANT]);
}

// n-fold of RFC 3961 section 5.1: lcm(blocksize, inlen) bytes of rotated
// copies of the input, added in blocksize chunks with ones'-complement
// addition.
void n_fold(unsigned char *block, size_t blocksize, const unsigned char *in, size_t inlen)
{
    // Euclid's algorithm leaves the greatest common divisor in a. For blocksize 8 and inlen 5 it
    // is 1, so lcm is 40: eight copies of the input added up as five blocks.
    size_t a = blocksize, b = inlen;
    while (b != 0) {
        const size_t t = a % b;
        a = b;
        b = t;
    }
    const size_t lcm = blocksize * inlen / a;
    std::memset(block, 0, blocksize);
    unsigned int carry = 0;
    // Runs from the last byte to the first so that carries move towards the more significant
    // bytes. Because the index wraps modulo blocksize, a carry out of byte 0 of one chunk enters
    // the last byte of the next one added.
    for (size_t i = lcm; i-- > 0;) {
        // Copy k of the input is rotated right by 13 k bits: its byte p
        // starts at input bit (8 p - 13 k) mod (8 inlen), bits counted from
        // the most significant bit of byte 0.
        const size_t bits = inlen * 8;
        // With inlen 5 and i = 39, this is copy 7, byte 4: rot is 91 mod 40 = 11 and start is (32
        // + 40 - 11) mod 40 = 21, so the eight bits begin at bit 5 of input byte 2.
        const size_t rot = (13 * (i / inlen)) % bits;
        // Adding bits before subtracting rot keeps the unsigned value from wrapping below zero.
        const size_t start = ((i % inlen) * 8 + bits - rot) % bits;
        // Eight bits starting at bit "start" of the input, wrapping around.
        const size_t byte = start / 8, shift = start % 8;
        unsigned int v = in[byte];
        if (shift != 0)
            v = ((v << shift) | (in[(byte + 1) % inlen] >> (8 - shift))) & 0xff;
        // The sum is at most 255 + 255 + 1 = 511, so the carry passed on is 0 or 1.
        carry += v + block[i % blocksize];
        block[i % blocksize] = (unsigned char)carry;
        carry >>= 8;
    }
    // End-around carry.
    for (size_t i = blocksize; carry != 0 && i-- > 0;) {
        carry += block[i];
        block[i] = (unsigned char)carry;
        carry >>= 8;
        // A carry out of the top byte goes round once more: the loop condition decrements i from
        // blocksize to the last byte.
        if (i == 0 && carry != 0)
            i = blocksize;
    }
}

// The cipher is selected before the key is given, so that the key length can still be changed in
// between. Padding is turned off so that one full input block yields exactly one output block and
// the final call adds nothing. krb5kdf repeats this whole setup after each context reset.
bool cipher_init(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, const Bytes &key)
{
    if (!EVP_EncryptInit_ex(ctx, cipher, nullptr, nullptr, nullptr))
        return false;
    if ((size_t)EVP_CIPHER_CTX_get_key_length(ctx) != key.len
        && !EVP_CIPHER_CTX_set_key_length(ctx, (int)key.len))
        return false;
    return EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data, nullptr)
           && EVP_CIPHER_CTX_set_padding(ctx, 0);
}

// Spreads 21 random bytes over three DES keys with odd parity.
bool des3_fixup(unsigned char *key)
{
    // The keys are expanded in place from the last to the first. Bytes 14 to 20 move to 16 to 22
    // before key 1 writes to 8 to 14; going upwards would overwrite byte 14 before it was read.
    // The ranges overlap, hence memmove.
    for (int i = 2; i >= 0; i--) {
        unsigned char *k = key + 8 * i;
        std::memmove(k, key + 7 * i, 7);
        unsigned char lsbs = 0;
        // The parity step overwrites the low bit of each byte, so those seven bits are first saved
        // in bits 1 to 7 of the eighth byte. If only bytes 0 and 6 have the low bit set, the
        // result is 0x02 | 0x80 = 0x82.
        for (int j = 0; j < 7; j++)
            lsbs |= (unsigned char)((k[j] & 1) << (j + 1));
        k[7] = lsbs;
        DES_set_odd_parity(k);
    }
    // Two equal neighbouring keys would cancel out in encrypt-decrypt-encrypt and leave single
    // DES, so such a result is an error. The first and third keys are not compared.
    if (CRYPTO_memcmp(key, key + 8, 8) == 0 || CRYPTO_memcmp(key + 8, key + 16, 8) == 0) {
        ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_GENERATE_KEY);
        return false;
    }
    return true;
}

// The output must be as long as the key. The one exception is triple DES with a 24-byte key and 21
// bytes of output, which returns the raw bytes without the parity fix-up. With 24 bytes of output,
// the fix-up uses the first 21 and rewrites the rest.
int krb5kdf(const EVP_CIPHER *cipher, const Bytes &key, const Bytes &constant,
            unsigned char *out, size_t outlen)
{
    const bool des3 = EVP_CIPHER_is_a(cipher, "DES-EDE3-CBC");
    bool fixup = des3;
    if (key.len != outlen) {
        if (des3 && key.len == 24 && outlen == 21) {
            fixup = false;
        } else {
            ERR_raise(ERR_LIB_PROV, PROV_R_WRONG_OUTPUT_BUFFER_SIZE);
            return 0;
        }
    }
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    unsigned char bufs[2][kMaxBlock];
    unsigned char *in = bufs[0], *cipherblock = bufs[1];
    int ok = 0;
    // Declared without an initialiser because C++ does not let the goto above jump past an
    // initialised variable.
    size_t b;
    if (ctx == nullptr || !cipher_init(ctx, cipher, key))
        goto end;
    b = (size_t)EVP_CIPHER_CTX_get_block_size(ctx);
    // This must come before anything is written to the scratch blocks, which hold kMaxBlock bytes
    // each.
    if (b == 0 || b > kMaxBlock) {
        ERR_raise(ERR_LIB_PROV, PROV_R_MISSING_CIPHER);
        goto end;
    }
    if (constant.len == 0 || constant.len > b) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_CONSTANT_LENGTH);
        goto end;
    }
    // A constant of exactly one block is copied as it is; folding it would give the same bytes, as
    // there is a single unrotated copy.
    if (constant.len == b)
        std::memcpy(in, constant.data, b);
    else
        n_fold(in, b, constant.data, constant.len);
    for (size_t done = 0;;) {
        int got = 0, fin = 0;
        if (!EVP_EncryptUpdate(ctx, cipherblock, &got, in, (int)b)
            || !EVP_EncryptFinal_ex(ctx, cipherblock + got, &fin))
            goto end;
        if (fin != 0) {
            ERR_raise(ERR_LIB_PROV, PROV_R_WRONG_FINAL_BLOCK_LENGTH);
            goto end;
        }
        // The last block is cut to fit: 21 bytes of output from 8-byte blocks are taken as 8, 8
        // and 5.
        const size_t n = outlen - done < b ? outlen - done : b;
        std::memcpy(out + done, cipherblock, n);
        done += n;
        if (done == outlen)
            break;
        // A fresh setup makes the next block an independent encryption, so that no CBC chaining
        // from the previous block gets mixed in.
        if (!EVP_CIPHER_CTX_reset(ctx) || !cipher_init(ctx, cipher, key))
            goto end;
        // Swapping the pointers turns the ciphertext into the next input without a copy.
        unsigned char *t = in;
        in = cipherblock;
        cipherblock = t;
    }
    ok = !fixup || des3_fixup(out);
end:
    EVP_CIPHER_CTX_free(ctx);
    // Both blocks have held output key bytes or values they derive from.
    TESSARN_wipe(bufs, sizeof(bufs));
    return ok;
}

// Parameters passed here stay in the context for later calls. When several inputs are missing, the
// error names the first in the order cipher, key, constant.
int krb5kdf_derive(void *vctx, unsigned char *out, size_t len, const TSRN_PARAM params[])
{
    auto *c = static_cast<Krb5Ctx *>(vctx);
    if (!tsrn_prov_is_running() || !krb5kdf_set_ctx_params(c, params))
        return 0;
    int reason = 0;
    if (c->cipher.cipher == nullptr)
        reason = PROV_R_MISSING_CIPHER;
    else if (c->key.data == nullptr)
        reason = PROV_R_MISSING_KEY;
    else if (c->constant.data == nullptr)
        reason = PROV_R_MISSING_CONSTANT;
    if (reason != 0) {
        ERR_raise(ERR_LIB_PROV, reason);
        return 0;
    }
    return krb5kdf(c->cipher.cipher, c->key, c->constant, out, len);
}

// These names must stay in step with the keys that krb5kdf_set_ctx_params decodes.
const TSRN_PARAM krb5kdf_settable[] = {
    {"properties", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"cipher", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"key", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"constant", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};

const TSRN_PARAM *krb5kdf_settable_params(void *, void *)
{
    return krb5kdf_settable;
}

// Once a cipher is loaded, the size reported is its key length, matching the rule that output and
// key are equally long; before that it is 64.
int krb5kdf_get_ctx_params(void *vctx, TSRN_PARAM params[])
{
    auto *c = static_cast<Krb5Ctx *>(vctx);
    if (c == nullptr)
        return 0;
    const size_t size =
        c->cipher.cipher != nullptr ? (size_t)EVP_CIPHER_get_key_length(c->cipher.cipher) : 64;
    return get_size_only(vctx, params, size);
}

}  // namespace

// The name and C linkage must match the declaration in kdfs_table.cc, whose KRB5KDF row points
// here.
extern "C" const TSRN_DISPATCH_ENTRY tsrn_kdf_krb5kdf_functions[] = {
    TSRN_KDF_DISPATCH(krb5kdf_new, krb5kdf_dup, krb5kdf_free, krb5kdf_reset, krb5kdf_derive,
                      krb5kdf_settable_params, krb5kdf_set_ctx_params, size_gettable_params,
                      krb5kdf_get_ctx_params),
};
