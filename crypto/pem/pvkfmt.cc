// Microsoft key blobs ("MSBLOB") for RSA and DSA keys (PVK files and the
// forms over EVP_PKEY are in pvkfmt_pvk.cc). All integers are
// little-endian; key numbers are zero-padded to their field widths. Bit
// lengths are capped and every length is computed in 64 bits, so a header
// cannot make the readers run past the data.
#include <cstring>

#include "pem_local.h"
#include "pvkfmt_local.h"
#include "tessarn/bn.h"
#include "tessarn/crypto.h"
#include "tessarn/dsa.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/evp_pkey_legacy.h"
#include "tessarn/params.h"
#include "tessarn/pem.h"
#include "tessarn/rand.h"
#include "tessarn/rsa.h"

namespace {

using namespace tsrn_pvk;

constexpr unsigned kPublicBlob = 6;
constexpr unsigned kPrivateBlob = 7;
constexpr uint32_t kMagicRsa1 = 0x31415352;
constexpr uint32_t kMagicDss1 = 0x31535344;
constexpr uint32_t kKeyalgRsa = 0xA400;
constexpr uint32_t kKeyalgDss = 0x2200;
constexpr size_t kDssQ = 20;     // q and x: 160 bits
constexpr size_t kDssSeed = 24;  // seed record: counter and seed, written as 0xFF

size_t nbyte(uint32_t bitlen)
{
    return (static_cast<size_t>(bitlen) + 7) / 8;
}

size_t hnbyte(uint32_t bitlen)
{
    return (static_cast<size_t>(bitlen) + 15) / 16;
}

// A number from len little-endian bytes; the cursor moves on.
BIGNUM *read_lebn(const unsigned char **in, size_t len)
{
    BIGNUM *bn = BN_from_bytes_le(*in, static_cast<int>(len), nullptr);
    if (bn == nullptr)
        ERR_raise(ERR_LIB_PEM, ERR_R_BN_LIB);
    *in += len;
    return bn;
}

int write_lebn(unsigned char **out, const BIGNUM *bn, size_t len)
{
    if (BN_to_bytes_le_padded(bn, *out, static_cast<int>(len)) < 0)
        return 0;
    *out += len;
    return 1;
}

int fits(const BIGNUM *bn, size_t bytes)
{
    return bn != nullptr && static_cast<size_t>(BN_bit_length(bn) + 7) / 8 <= bytes;
}

// Room for a blob of total bytes: the caller's buffer, or a new one that
// *allocated owns. NULL when allocation fails.
unsigned char *blob_buffer(unsigned char **out, size_t total, unsigned char **allocated)
{
    *allocated = nullptr;
    if (*out != nullptr)
        return *out;
    *allocated = static_cast<unsigned char *>(TSRN_malloc(total));
    return *allocated;
}

void write_blob_header(unsigned char **w, int ispub, uint32_t keyalg, uint32_t magic,
                       uint32_t bitlen)
{
    unsigned char *p = *w;
    p[0] = static_cast<unsigned char>(ispub ? kPublicBlob : kPrivateBlob);
    p[1] = 2;
    p[2] = 0;
    p[3] = 0;
    *w += 4;
    write_le32(w, keyalg);
    write_le32(w, magic);
    write_le32(w, bitlen);
}

// The total length of a blob; when out is not NULL also *w, where the body
// goes after the header written here (*w NULL and 0 returned when a new
// buffer cannot be had).
size_t begin_blob(unsigned char **out, uint32_t bitlen, int isdss, int ispub,
                  unsigned char **w, unsigned char **allocated)
{
    const size_t total = kHeader + tsrn_blob_length(bitlen, isdss, ispub);
    *w = *allocated = nullptr;
    if (out == nullptr)
        return total;
    if ((*w = blob_buffer(out, total, allocated)) == nullptr)
        return 0;
    const uint32_t magic = isdss ? (ispub ? kMagicDss1 : kMagicDss2)
                                 : (ispub ? kMagicRsa1 : kMagicRsa2);
    write_blob_header(w, ispub, isdss ? kKeyalgDss : kKeyalgRsa, magic, bitlen);
    return total;
}

// Hands the written blob out: a new buffer to the caller, or the caller's
// cursor moved past it. On failure the new buffer is wiped and freed.
int finish_blob(unsigned char **out, unsigned char *allocated, size_t total, int ok)
{
    if (!ok) {
        ERR_raise(ERR_LIB_PEM, ERR_R_BN_LIB);
        if (allocated != nullptr)
            TSRN_clear_free(allocated, total);
        return -1;
    }
    if (allocated != nullptr)
        *out = allocated;
    else
        *out += total;
    return static_cast<int>(total);
}

}  // namespace

extern "C" {

size_t tsrn_blob_length(uint32_t bitlen, int isdss, int ispub)
{
    const size_t nb = nbyte(bitlen), hnb = hnbyte(bitlen);
    if (isdss)
        return ispub ? 3 * nb + 44 : 2 * nb + 64;
    return ispub ? nb + 4 : 2 * nb + 5 * hnb + 4;
}

int tsrn_do_blob_header(const unsigned char **in, size_t length, uint32_t *pmagic,
                        uint32_t *pbitlen, int *pisdss, int *pispub)
{
    const unsigned char *p = *in;
    if (length < kHeader)
        return 0;
    if (p[0] == kPublicBlob) {
        if (*pispub == 0) {
            ERR_raise(ERR_LIB_PEM, PEM_R_EXPECTING_PRIVATE_KEY_BLOB);
            return 0;
        }
        *pispub = 1;
    } else if (p[0] == kPrivateBlob) {
        if (*pispub == 1) {
            ERR_raise(ERR_LIB_PEM, PEM_R_EXPECTING_PUBLIC_KEY_BLOB);
            return 0;
        }
        *pispub = 0;
    } else {
        return 0;
    }
    if (p[1] != 2) {
        ERR_raise(ERR_LIB_PEM, PEM_R_BAD_VERSION_NUMBER);
        return 0;
    }
    *pmagic = read_le32(p + 8);
    *pbitlen = read_le32(p + 12);
    switch (*pmagic) {
    case kMagicRsa1:
    case kMagicDss1:
        if (*pispub == 0) {
            ERR_raise(ERR_LIB_PEM, PEM_R_EXPECTING_PRIVATE_KEY_BLOB);
            return 0;
        }
        break;
    case kMagicRsa2:
    case kMagicDss2:
        if (*pispub == 1) {
            ERR_raise(ERR_LIB_PEM, PEM_R_EXPECTING_PUBLIC_KEY_BLOB);
            return 0;
        }
        break;
    default:
        ERR_raise(ERR_LIB_PEM, PEM_R_BAD_MAGIC_NUMBER);
        return -1;
    }
    if (*pmagic == kMagicDss1 || *pmagic == kMagicDss2) {
        if (*pisdss == 0) {
            ERR_raise(ERR_LIB_PEM, PEM_R_EXPECTING_DSS_KEY_BLOB);
            return 0;
        }
        *pisdss = 1;
    } else {
        if (*pisdss == 1) {
            ERR_raise(ERR_LIB_PEM, PEM_R_EXPECTING_RSA_KEY_BLOB);
            return 0;
        }
        *pisdss = 0;
    }
    // Larger keys are refused: they would only serve to make lengths wrap.
    if (*pbitlen == 0 || *pbitlen > TSRN_BLOB_MAX_BITS) {
        ERR_raise(ERR_LIB_PEM, PEM_R_UNSUPPORTED_KEY_COMPONENTS);
        return 0;
    }
    *in = p + kHeader;
    return 1;
}

RSA *tsrn_b2i_RSA_after_header(const unsigned char **in, uint32_t bitlen, int ispub)
{
    const unsigned char *p = *in;
    const size_t nb = nbyte(bitlen), hnb = hnbyte(bitlen);
    BIGNUM *e = nullptr, *n = nullptr, *d = nullptr, *pp = nullptr, *q = nullptr;
    BIGNUM *dmp1 = nullptr, *dmq1 = nullptr, *iqmp = nullptr;
    RSA *rsa = RSA_create();
    if (rsa == nullptr) {
        ERR_raise(ERR_LIB_PEM, ERR_R_RSA_LIB);
        return nullptr;
    }
    if ((e = BN_create()) == nullptr || !BN_assign_word(e, read_le32(p))) {
        ERR_raise(ERR_LIB_PEM, ERR_R_BN_LIB);
        goto err;
    }
    p += 4;
    if ((n = read_lebn(&p, nb)) == nullptr)
        goto err;
    if (!ispub) {
        if ((pp = read_lebn(&p, hnb)) == nullptr || (q = read_lebn(&p, hnb)) == nullptr
            || (dmp1 = read_lebn(&p, hnb)) == nullptr || (dmq1 = read_lebn(&p, hnb)) == nullptr
            || (iqmp = read_lebn(&p, hnb)) == nullptr || (d = read_lebn(&p, nb)) == nullptr)
            goto err;
        if (!RSA_put_factors(rsa, pp, q)) {
            ERR_raise(ERR_LIB_PEM, ERR_R_RSA_LIB);
            goto err;
        }
        pp = q = nullptr;
        if (!RSA_put_crt_params(rsa, dmp1, dmq1, iqmp)) {
            ERR_raise(ERR_LIB_PEM, ERR_R_RSA_LIB);
            goto err;
        }
        dmp1 = dmq1 = iqmp = nullptr;
    }
    if (!RSA_put_key(rsa, n, e, d)) {
        ERR_raise(ERR_LIB_PEM, ERR_R_RSA_LIB);
        goto err;
    }
    *in = p;
    return rsa;
err:
    BN_release(e);
    BN_release(n);
    BN_release_wiped(d);
    BN_release_wiped(pp);
    BN_release_wiped(q);
    BN_release_wiped(dmp1);
    BN_release_wiped(dmq1);
    BN_release_wiped(iqmp);
    RSA_release(rsa);
    return nullptr;
}

DSA *tsrn_b2i_DSA_after_header(const unsigned char **in, uint32_t bitlen, int ispub)
{
    const unsigned char *p = *in;
    const size_t nb = nbyte(bitlen);
    BIGNUM *pbn = nullptr, *q = nullptr, *g = nullptr, *pub = nullptr, *priv = nullptr;
    BN_CTX *ctx = nullptr;
    DSA *dsa = DSA_create();
    if (dsa == nullptr) {
        ERR_raise(ERR_LIB_PEM, ERR_R_DSA_LIB);
        return nullptr;
    }
    if ((pbn = read_lebn(&p, nb)) == nullptr || (q = read_lebn(&p, kDssQ)) == nullptr
        || (g = read_lebn(&p, nb)) == nullptr)
        goto err;
    if (ispub) {
        if ((pub = read_lebn(&p, nb)) == nullptr)
            goto err;
    } else {
        priv = BN_create_secure();
        if (priv == nullptr || BN_from_bytes_le(p, static_cast<int>(kDssQ), priv) == nullptr) {
            ERR_raise(ERR_LIB_PEM, ERR_R_BN_LIB);
            goto err;
        }
        p += kDssQ;
        BN_add_flags(priv, BN_FLAG_CONSTTIME);
    }
    if (!DSA_adopt_domain(dsa, pbn, q, g)) {
        ERR_raise(ERR_LIB_PEM, ERR_R_DSA_LIB);
        goto err;
    }
    pbn = q = g = nullptr;
    if (!ispub) {
        if ((pub = BN_create()) == nullptr || (ctx = BN_CTX_create()) == nullptr
            || !tsrn_dsa_public_from_private(ctx, dsa, priv, pub)) {
            ERR_raise(ERR_LIB_PEM, ERR_R_BN_LIB);
            goto err;
        }
    }
    if (!DSA_adopt_keys(dsa, pub, priv)) {
        ERR_raise(ERR_LIB_PEM, ERR_R_DSA_LIB);
        goto err;
    }
    BN_CTX_release(ctx);
    // The seed record is not read.
    *in = p;
    return dsa;
err:
    BN_CTX_release(ctx);
    BN_release(pbn);
    BN_release(q);
    BN_release(g);
    BN_release(pub);
    BN_release_wiped(priv);
    DSA_release(dsa);
    return nullptr;
}

void *tsrn_do_b2i_key(const unsigned char **in, size_t length, int *isdss, int *ispub)
{
    const unsigned char *p = *in;
    uint32_t magic = 0, bitlen = 0;
    if (tsrn_do_blob_header(&p, length, &magic, &bitlen, isdss, ispub) <= 0) {
        ERR_raise(ERR_LIB_PEM, PEM_R_KEYBLOB_HEADER_PARSE_ERROR);
        return nullptr;
    }
    if (length - kHeader < tsrn_blob_length(bitlen, *isdss, *ispub)) {
        ERR_raise(ERR_LIB_PEM, PEM_R_KEYBLOB_TOO_SHORT);
        return nullptr;
    }
    void *key = *isdss ? static_cast<void *>(tsrn_b2i_DSA_after_header(&p, bitlen, *ispub))
                       : static_cast<void *>(tsrn_b2i_RSA_after_header(&p, bitlen, *ispub));
    if (key == nullptr) {
        ERR_raise(ERR_LIB_PEM, PEM_R_UNSUPPORTED_PUBLIC_KEY_TYPE);
        return nullptr;
    }
    *in = p;
    return key;
}

}  // extern "C"

namespace {

// A blob of the given kind only.
void *b2i_kind(const unsigned char **in, long length, int isdss, int ispub)
{
    return length < 0 ? nullptr
                      : tsrn_do_b2i_key(in, static_cast<size_t>(length), &isdss, &ispub);
}

}  // namespace

extern "C" {

RSA *b2i_RSA_PrivateKey(const unsigned char **in, long length)
{
    return static_cast<RSA *>(b2i_kind(in, length, 0, 0));
}

RSA *b2i_RSA_PublicKey(const unsigned char **in, long length)
{
    return static_cast<RSA *>(b2i_kind(in, length, 0, 1));
}

DSA *b2i_DSA_PrivateKey(const unsigned char **in, long length)
{
    return static_cast<DSA *>(b2i_kind(in, length, 1, 0));
}

DSA *b2i_DSA_PublicKey(const unsigned char **in, long length)
{
    return static_cast<DSA *>(b2i_kind(in, length, 1, 1));
}

int tsrn_do_i2b_RSA(unsigned char **out, const RSA *rsa, int ispub)
{
    const BIGNUM *n = nullptr, *e = nullptr, *d = nullptr, *p = nullptr, *q = nullptr;
    const BIGNUM *dmp1 = nullptr, *dmq1 = nullptr, *iqmp = nullptr;
    RSA_peek_key(rsa, &n, &e, &d);
    RSA_peek_factors(rsa, &p, &q);
    RSA_peek_crt_params(rsa, &dmp1, &dmq1, &iqmp);
    if (n == nullptr || e == nullptr || BN_bit_length(e) > 32 || BN_bit_length(n) == 0
        || static_cast<uint32_t>(BN_bit_length(n)) > TSRN_BLOB_MAX_BITS) {
        ERR_raise(ERR_LIB_PEM, PEM_R_UNSUPPORTED_KEY_COMPONENTS);
        return -1;
    }
    const uint32_t bitlen = static_cast<uint32_t>(BN_bit_length(n));
    const size_t nb = nbyte(bitlen), hnb = hnbyte(bitlen);
    if (!ispub
        && (!fits(d, nb) || !fits(p, hnb) || !fits(q, hnb) || !fits(dmp1, hnb)
            || !fits(dmq1, hnb) || !fits(iqmp, hnb))) {
        ERR_raise(ERR_LIB_PEM, PEM_R_UNSUPPORTED_KEY_COMPONENTS);
        return -1;
    }
    unsigned char *w, *allocated;
    const size_t total = begin_blob(out, bitlen, 0, ispub, &w, &allocated);
    if (w == nullptr)
        return total == 0 ? -1 : static_cast<int>(total);
    write_le32(&w, static_cast<uint32_t>(BN_word_value(e)));
    int ok = write_lebn(&w, n, nb);
    if (ok && !ispub)
        ok = write_lebn(&w, p, hnb) && write_lebn(&w, q, hnb) && write_lebn(&w, dmp1, hnb)
             && write_lebn(&w, dmq1, hnb) && write_lebn(&w, iqmp, hnb) && write_lebn(&w, d, nb);
    return finish_blob(out, allocated, total, ok);
}

int tsrn_do_i2b_DSA(unsigned char **out, const DSA *dsa, int ispub)
{
    const BIGNUM *p = nullptr, *q = nullptr, *g = nullptr, *pub = nullptr, *priv = nullptr;
    DSA_peek_domain(dsa, &p, &q, &g);
    DSA_peek_keys(dsa, &pub, &priv);
    const BIGNUM *key = ispub ? pub : priv;
    if (p == nullptr || q == nullptr || g == nullptr || key == nullptr) {
        ERR_raise(ERR_LIB_PEM, PEM_R_UNSUPPORTED_KEY_COMPONENTS);
        return -1;
    }
    const int pbits = BN_bit_length(p);
    // A bit length of 0 would not read back.
    if (pbits == 0 || pbits % 8 != 0 || static_cast<uint32_t>(pbits) > TSRN_BLOB_MAX_BITS
        || BN_bit_length(q) != 160 || BN_bit_length(g) > pbits
        || BN_bit_length(key) > (ispub ? pbits : 160)) {
        ERR_raise(ERR_LIB_PEM, PEM_R_UNSUPPORTED_KEY_COMPONENTS);
        return -1;
    }
    const uint32_t bitlen = static_cast<uint32_t>(pbits);
    const size_t nb = nbyte(bitlen);
    unsigned char *w, *allocated;
    const size_t total = begin_blob(out, bitlen, 1, ispub, &w, &allocated);
    if (w == nullptr)
        return total == 0 ? -1 : static_cast<int>(total);
    int ok = write_lebn(&w, p, nb) && write_lebn(&w, q, kDssQ) && write_lebn(&w, g, nb)
             && write_lebn(&w, key, ispub ? nb : kDssQ);
    if (ok)
        memset(w, 0xFF, kDssSeed);
    return finish_blob(out, allocated, total, ok);
}

namespace {

int blob_to_bio(BIO *out, unsigned char *buf, int len)
{
    if (len < 0)
        return -1;
    int w = BIO_write(out, buf, len);
    TSRN_clear_free(buf, static_cast<size_t>(len));
    return w == len ? len : -1;
}

}  // namespace

int i2b_RSA_bio(BIO *out, const RSA *rsa, int ispub)
{
    unsigned char *buf = nullptr;
    const int len = tsrn_do_i2b_RSA(&buf, rsa, ispub);
    return blob_to_bio(out, buf, len);
}

int i2b_DSA_bio(BIO *out, const DSA *dsa, int ispub)
{
    unsigned char *buf = nullptr;
    const int len = tsrn_do_i2b_DSA(&buf, dsa, ispub);
    return blob_to_bio(out, buf, len);
}

}  // extern "C"
