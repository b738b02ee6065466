/* Items on streams and item digests: one BER/DER element read from a BIO
 * with memory growing only as data arrives, encodings written out whole, and
 * digests over a value's DER encoding. */
#include <limits.h>
#include <stdint.h>
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/bio.h>
#include <tessarn/buffer.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/evp.h>

#include "crypto/asn1.h"

namespace {

// Moves single BER or DER elements between a BIO and memory, and digests a value's DER form. On
// the way in, the reader gathers one whole element into a growing buffer, asking the header check
// how many bytes it still needs before it parses, and the item functions pass that buffer to the
// decoder. On the way out, a value is encoded completely first and only then written or digested.
// Temporary buffers are released where they were obtained, except that the reader hands its buffer
// to its caller on success.
constexpr size_t kHeaderMax = 8;
constexpr size_t kFirstChunk = 16384;
// Doubling stops above this bound so that a chunk still fits the int that BIO_read takes: from
// 16384 the size climbs to 0x20000000, doubles once more to 0x40000000 and stays there.
constexpr size_t kChunkDoublingLimit = 0x3FFFFFFE;

/* Where the header starting at q (diff bytes held) stands: 1 when it is all
 * held, 0 with *want set to the header bytes still to fill, -1 on error. */
int header_held(const unsigned char *q, size_t diff, size_t *want)
{
    size_t hl = 1;
    // All low tag bits set means the tag number follows in further octets, each but the last with
    // its high bit set. hl counts the tag octets, so afterwards q[hl] is the first length octet.
    if ((q[0] & V_ASN1_PRIMITIVE_TAG) == V_ASN1_PRIMITIVE_TAG) {
        int cont = 0;
        while (hl < diff && (q[hl] & 0x80)) {
            if (++cont > 5) {
                ERR_raise(ERR_LIB_ASN1, ASN1_R_HEADER_TOO_LONG);
                return -1;
            }
            hl++;
        }
        if (hl >= diff) {
            /* The tag runs on past what is held: its last octet and the
             * first length octet at least. */
            *want = hl + 2;
            return 0;
        }
        hl++;
    }
    if (hl >= diff) {
        *want = hl + 1;
        return 0;
    }
    // The long form gives the number of length octets in the low seven bits. With 30 82 held, n is
    // 2 and *want becomes 1 + 1 + 2 = 4. An indefinite length (80) has n = 0 and is complete as it
    // stands.
    if (q[hl] & 0x80) {
        size_t n = q[hl] & 0x7f;
        if (n > 4) {
            ERR_raise(ERR_LIB_ASN1, ASN1_R_TOO_LONG);
            return -1;
        }
        if (hl + 1 + n > diff) {
            *want = hl + 1 + n;
            return 0;
        }
    }
    return 1;
}

}  // namespace

extern "C" {

// Returns the element's length and gives the caller the buffer in *pb; on failure it returns -1
// and leaves *pb alone. It asks the BIO for no byte beyond the element, so a following call starts
// at the next one. off marks what has been parsed, len what has been read.
int asn1_d2i_read_bio(BIO *in, BUF_MEM **pb)
{
    BUF_MEM *b = BUF_MEM_new();
    if (b == nullptr) {
        ERR_raise(ERR_LIB_ASN1, ERR_R_BUF_LIB);
        return -1;
    }
    // Each exit below drops this mark exactly once; a new return path has to do the same.
    ERR_set_mark();
    size_t len = 0, off = 0, want = 2;
    // Counts the indefinite-length elements still open. For 30 80 02 01 05 00 00 it rises to 1 at
    // the header, stays 1 over the integer, and falls to 0 at the end marker, which ends the loop
    // with off = 7.
    uint32_t eos = 0;
    for (;;) {
        size_t diff = len - off;
        if (want >= diff) {
            size_t need = want - diff;
            if (need > 0) {
                if (len + need < len || need > INT_MAX || !BUF_MEM_grow_clean(b, len + need)) {
                    ERR_raise(ERR_LIB_ASN1, ERR_R_BUF_LIB);
                    goto err;
                }
                int i = BIO_read(in, b->data + len, (int)need);
                if (i <= 0) {
                    // Only an end of input before the first byte of an outermost element returns
                    // without raising an error, which lets a caller tell it from a truncated
                    // element.
                    if (i == 0 && diff == 0 && eos == 0) {
                        /* A clean end of input. */
                        BUF_MEM_free(b);
                        ERR_drop_last_mark();
                        return -1;
                    }
                    ERR_raise(ERR_LIB_ASN1, ASN1_R_NOT_ENOUGH_DATA);
                    goto err;
                }
                if (len + (size_t)i < len) {
                    ERR_raise(ERR_LIB_ASN1, ASN1_R_TOO_LONG);
                    goto err;
                }
                len += (size_t)i;
                // After a short read the loop goes round again and asks only for the bytes still
                // missing.
                if ((size_t)i < need)
                    continue;
                diff = len - off;
            }
        }
        if (diff < 2) {
            ERR_raise(ERR_LIB_ASN1, ASN1_R_NOT_ENOUGH_DATA);
            goto err;
        }
        // Taken afresh in each round, because growing the buffer may move it.
        const unsigned char *q = reinterpret_cast<unsigned char *>(b->data) + off;
        int held = header_held(q, diff, &want);
        if (held < 0)
            goto err;
        if (held == 0) {
            // Caps the header at 10 bytes. A six-octet tag followed by a length in four more
            // octets would need 6 + 1 + 4 = 11 and is refused.
            if (want > kHeaderMax + 2) {
                ERR_raise(ERR_LIB_ASN1, ASN1_R_HEADER_TOO_LONG);
                goto err;
            }
            continue;
        }
        const unsigned char *p = q;
        long slen;
        int tag, xclass;
        /* The header is all held and the parser reads no further than it;
         * the content may still be to come, so no bound is set past the
         * header (a content longer than what is held is no error here). */
        int inf = ASN1_get_object(&p, &slen, &tag, &xclass, LONG_MAX);
        if (inf & 0x80)
            goto err;
        off += (size_t)(p - q);
        if (inf & 1) {
            if (eos == UINT32_MAX) {
                ERR_raise(ERR_LIB_ASN1, ASN1_R_HEADER_TOO_LONG);
                goto err;
            }
            eos++;
            want = 2;
        } else if (eos != 0 && slen == 0 && tag == V_ASN1_EOC) {
            if (--eos == 0)
                break;
            want = 2;
        } else {
            size_t clen = (size_t)slen;
            // Content is fetched only as far as it is not yet held. A shortfall of 100000 arrives
            // in chunks of 16384, 32768 and 50848.
            if (clen > len - off) {
                size_t shortfall = clen - (len - off);
                if (shortfall > INT_MAX || len + shortfall < len) {
                    ERR_raise(ERR_LIB_ASN1, ASN1_R_TOO_LONG);
                    goto err;
                }
                /* Grow with what arrives, not with what the header claims. */
                size_t chunk_max = kFirstChunk;
                while (shortfall > 0) {
                    size_t chunk = shortfall < chunk_max ? shortfall : chunk_max;
                    if (!BUF_MEM_grow_clean(b, len + chunk)) {
                        ERR_raise(ERR_LIB_ASN1, ERR_R_BUF_LIB);
                        goto err;
                    }
                    // BIO_read may deliver less than asked, so the chunk is filled piecewise
                    // before the buffer grows again.
                    while (chunk > 0) {
                        int i = BIO_read(in, b->data + len, (int)chunk);
                        if (i <= 0) {
                            ERR_raise(ERR_LIB_ASN1, ASN1_R_NOT_ENOUGH_DATA);
                            goto err;
                        }
                        len += (size_t)i;
                        chunk -= (size_t)i;
                        shortfall -= (size_t)i;
                    }
                    if (chunk_max <= kChunkDoublingLimit)
                        chunk_max *= 2;
                }
            }
            if (off + clen < off) {
                ERR_raise(ERR_LIB_ASN1, ASN1_R_TOO_LONG);
                goto err;
            }
            off += clen;
            // Outside any indefinite-length element, one definite element is the whole answer;
            // inside one, the next header follows.
            if (eos == 0)
                break;
            want = 2;
        }
    }
    // The length is returned as an int, so a larger total has to fail here.
    if (off > INT_MAX) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_TOO_LONG);
        goto err;
    }
    *pb = b;
    ERR_drop_last_mark();
    return (int)off;
err:
    ERR_drop_last_mark();
    BUF_MEM_free(b);
    return -1;
}

// Decodes one element from the BIO, handing x on as the decoder's in/out pointer. b is still null
// after a failed read, and null is returned.
void *ASN1_item_d2i_bio_ex(const ASN1_ITEM *it, BIO *in, void *x, TSRN_LIB_CTX *libctx,
                           const char *propq)
{
    if (in == nullptr)
        return nullptr;
    BUF_MEM *b = nullptr;
    int len = asn1_d2i_read_bio(in, &b);
    ASN1_VALUE *ret = nullptr;
    if (len >= 0) {
        const unsigned char *p = reinterpret_cast<const unsigned char *>(b->data);
        ret = ASN1_item_d2i_ex(static_cast<ASN1_VALUE **>(x), &p, len, it, libctx, propq);
    }
    BUF_MEM_free(b);
    return ret;
}

void *ASN1_item_d2i_bio(const ASN1_ITEM *it, BIO *in, void *x)
{
    return ASN1_item_d2i_bio_ex(it, in, x, nullptr, nullptr);
}

// Encoding finishes before the first write, so an encoding failure sends nothing, while a failed
// write may leave part of the item in the BIO.
int ASN1_item_i2d_bio(const ASN1_ITEM *it, BIO *out, const void *x)
{
    unsigned char *b = nullptr;
    int n = ASN1_item_i2d(static_cast<const ASN1_VALUE *>(x), &b, it);
    if (n < 0 || b == nullptr) {
        ERR_raise(ERR_LIB_ASN1, ERR_R_ASN1_LIB);
        return 0;
    }
    int ret = 1, j = 0;
    while (n > 0) {
        // A BIO may accept only part of the data; j moves past what was taken. A result of zero or
        // less ends the loop without a retry.
        int i = BIO_write(out, b + j, n);
        if (i <= 0) {
            ret = 0;
            break;
        }
        j += i;
        n -= i;
    }
    TSRN_free(b);
    return ret;
}

int tsrn_asn1_item_digest_ex(const ASN1_ITEM *it, const EVP_MD *md, void *asn, unsigned char *data,
                             unsigned int *len, TSRN_LIB_CTX *libctx, const char *propq)
{
    unsigned char *str = nullptr;
    int i = ASN1_item_i2d(static_cast<const ASN1_VALUE *>(asn), &str, it);
    if (i < 0 || str == nullptr)
        return 0;
    EVP_MD *fetched = nullptr;
    int ret = 0;
    // A method without a provider is replaced by one fetched under the same name from libctx with
    // propq. Only that fetched method is released at the end; the caller's md stays the caller's.
    if (EVP_MD_get0_provider(md) == nullptr) {
        /* A static method: use the implementation of that name. */
        fetched = EVP_MD_fetch(libctx, EVP_MD_get0_name(md), propq);
        if (fetched == nullptr)
            goto done;
        md = fetched;
    }
    ret = EVP_Digest_oneshot(str, (size_t)i, data, len, md, nullptr);
done:
    TSRN_free(str);
    EVP_MD_free(fetched);
    return ret;
}

int ASN1_item_digest(const ASN1_ITEM *it, const EVP_MD *md, void *asn, unsigned char *data,
                     unsigned int *len)
{
    return tsrn_asn1_item_digest_ex(it, md, asn, data, len, nullptr, nullptr);
}

}  // extern "C"
