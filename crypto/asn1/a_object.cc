/* OBJECT IDENTIFIER: dotted text to DER content, DER decoding, printing. */
#include <limits.h>
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/bio.h>
#include <tessarn/bn.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/objects.h>

#include "crypto/asn1.h"

namespace {

/* Arc values stay in a machine word below this bound; from there on they
 * move to a big number, so that adding the first arc's 80 cannot wrap. */
constexpr unsigned long kWordLimit = (0xffffffffUL - 80) / 10;

// Releases the big number on every way out of the text parser. bn stays null until an arc outgrows
// a machine word, and later large arcs reuse the same number.
struct BnGuard {
    BIGNUM *bn = nullptr;
    ~BnGuard() { BN_release(bn); }
};

}  // namespace

extern "C" {

ASN1_OBJECT *ASN1_OBJECT_new(void)
{
    ASN1_OBJECT *ret = static_cast<ASN1_OBJECT *>(TSRN_zalloc(sizeof(*ret)));
    if (ret == nullptr)
        return nullptr;
    // Marks the structure itself as heap memory. Data and names are not owned until their own
    // flags are set.
    ret->flags = ASN1_OBJECT_FLAG_DYNAMIC;
    return ret;
}

// Each flag covers one thing the object owns: its names, its data, the structure. An object with
// none of them, such as a static one, passes through untouched, so callers need not tell the kinds
// apart. The structure goes last because the other fields are read from it.
void ASN1_OBJECT_free(ASN1_OBJECT *a)
{
    if (a == nullptr)
        return;
    if (a->flags & ASN1_OBJECT_FLAG_DYNAMIC_STRINGS) {
        TSRN_free(const_cast<char *>(a->sn));
        TSRN_free(const_cast<char *>(a->ln));
        a->sn = a->ln = nullptr;
    }
    if (a->flags & ASN1_OBJECT_FLAG_DYNAMIC_DATA) {
        TSRN_free(const_cast<unsigned char *>(a->data));
        a->data = nullptr;
        a->length = 0;
    }
    if (a->flags & ASN1_OBJECT_FLAG_DYNAMIC)
        TSRN_free(a);
}

// Turns dotted text into content octets without tag and length: "1.2.840" gives 2A 86 48. Returns
// the octet count, or 0 on failure. A null out only measures, and num == -1 means buf is
// terminated.
int a2d_ASN1_OBJECT(unsigned char *out, int olen, const char *buf, int num)
{
    if (num == 0)
        return 0;
    size_t total = num == -1 ? strlen(buf) : (size_t)num;
    if (num < -1 || total > 0x7ffffffe) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_LENGTH_TOO_LONG);
        return 0;
    }
    const char *p = buf;
    int c = *p++;
    if (c < '0' || c > '2') {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_FIRST_NUM_TOO_LARGE);
        return 0;
    }
    unsigned long first = (unsigned long)(c - '0');
    if (total < 2) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_MISSING_SECOND_NUMBER);
        return 0;
    }
    if (total == 2)
        return 0;
    size_t left = total - 1;
    unsigned char ftmp[24];
    unsigned char *tmp = ftmp;
    size_t tmpsize = sizeof(ftmp);
    BnGuard bl;
    int len = 0;
    int ret = 0;
    bool is_first = true;

    // Each round takes one separator and the arc behind it. The digit loop only peeks at the next
    // separator and leaves it for the following round.
    while (left > 0) {
        unsigned long l = 0;
        bool use_bn = false;
        c = *p++;
        left--;
        if (c != ' ' && c != '.') {
            ERR_raise(ERR_LIB_ASN1, ASN1_R_INVALID_SEPARATOR);
            goto err;
        }
        for (;;) {
            if (left == 0)
                break;
            c = *p;
            if (c == ' ' || c == '.')
                break;
            p++;
            left--;
            if (c < '0' || c > '9') {
                ERR_raise(ERR_LIB_ASN1, ASN1_R_INVALID_DIGIT);
                goto err;
            }
            // The bound is 429496721. A word just below it can still take a digit and reach
            // 4294967209, and adding 80 for the first arc stays within 32 bits; anything larger
            // continues as a big number.
            if (!use_bn && l >= kWordLimit) {
                use_bn = true;
                if (bl.bn == nullptr)
                    bl.bn = BN_create();
                if (bl.bn == nullptr || !BN_assign_word(bl.bn, l))
                    goto err;
            }
            if (use_bn) {
                if (!BN_scale_by_word(bl.bn, 10) || !BN_increase_by_word(bl.bn, (BN_ULONG)(c - '0')))
                    goto err;
            } else {
                l = l * 10 + (unsigned long)(c - '0');
            }
        }
        if (is_first) {
            is_first = false;
            // The first two arcs share one value, first * 40 + second, so under 0 and 1 the second
            // must stay below 40 to remain distinguishable. Under 2 it has no such limit: 2.999
            // becomes 1079, encoded as 88 37.
            if (first < 2 && l >= 40 && !use_bn) {
                ERR_raise(ERR_LIB_ASN1, ASN1_R_SECOND_NUMBER_TOO_LARGE);
                goto err;
            }
            if (first < 2 && use_bn) {
                ERR_raise(ERR_LIB_ASN1, ASN1_R_SECOND_NUMBER_TOO_LARGE);
                goto err;
            }
            if (use_bn) {
                if (!BN_increase_by_word(bl.bn, first * 40))
                    goto err;
            } else {
                l += first * 40;
            }
        }
        size_t i = 0;
        if (use_bn) {
            int blsize = BN_bit_length(bl.bn);
            // Seven bits per octet, rounded up: 33 bits need (33 + 6) / 7 = 5.
            blsize = (blsize + 6) / 7;
            // The 24 bytes on the stack are enough for 168 bits. The 32 spare bytes let somewhat
            // larger arcs that follow reuse the heap buffer.
            if ((size_t)blsize > tmpsize) {
                if (tmp != ftmp)
                    TSRN_free(tmp);
                tmpsize = (size_t)blsize + 32;
                tmp = static_cast<unsigned char *>(TSRN_malloc(tmpsize));
                if (tmp == nullptr) {
                    // The old heap block is already gone, so tmp must point at the stack buffer
                    // again or the cleanup would free a null or stale pointer's place in its
                    // stead.
                    tmp = ftmp;
                    goto err;
                }
            }
            while (blsize-- > 0) {
                // The division leaves the quotient in bl.bn and returns the remainder, so the
                // groups come out lowest first.
                BN_ULONG t = BN_divide_by_word(bl.bn, 0x80);
                if (t == (BN_ULONG)-1)
                    goto err;
                tmp[i++] = (unsigned char)t;
            }
        } else {
            // The test sits at the end so that an arc of 0 still yields one octet.
            for (;;) {
                tmp[i++] = (unsigned char)(l & 0x7f);
                l >>= 7;
                if (l == 0)
                    break;
            }
        }
        if (out != nullptr) {
            // Checked for the whole arc before any of its octets is written.
            if ((size_t)len + i > (size_t)olen) {
                ERR_raise(ERR_LIB_ASN1, ASN1_R_BUFFER_TOO_SMALL);
                goto err;
            }
            // Groups go out in reverse, highest first, with the high bit on all but the last: 840
            // sits in tmp as 48 06 and is written as 86 48.
            while (--i > 0)
                out[len++] = (unsigned char)(tmp[i] | 0x80);
            out[len++] = tmp[0];
        } else {
            len += (int)i;
        }
    }
    // ret stays 0 until this point, so every jump to the cleanup reports failure.
    ret = len;
err:
    if (tmp != ftmp)
        TSRN_free(tmp);
    return ret;
}

ASN1_OBJECT *tsrn_c2i_ASN1_OBJECT(ASN1_OBJECT **a, const unsigned char **pp, long len)
{
    // A set high bit in the last octet would mean that the final arc continues past the end.
    if (len <= 0 || len > INT32_MAX || pp == nullptr || *pp == nullptr
        || ((*pp)[len - 1] & 0x80) != 0) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_INVALID_OBJECT_ENCODING);
        return nullptr;
    }
    const unsigned char *p = *pp;
    // Borrows the input bytes just for the lookup; it owns nothing and needs no freeing.
    ASN1_OBJECT tobj;
    memset(&tobj, 0, sizeof(tobj));
    tobj.data = p;
    tobj.length = (int32_t)len;
    int nid = OBJ_obj2nid(&tobj);
    // A known identifier is answered with the table's object, and the caller's previous one is
    // released in exchange.
    if (nid != NID_undef) {
        ASN1_OBJECT *ret = OBJ_nid2obj(nid);
        if (ret != nullptr) {
            if (a != nullptr) {
                ASN1_OBJECT_free(*a);
                *a = ret;
            }
            *pp += len;
            return ret;
        }
    }
    for (long i = 0; i < len; i++, p++) {
        // An arc that starts with 80 is padded with a zero group and would give one identifier
        // several encodings. 2A 80 01 is refused, while in 2A 81 80 01 the 80 sits inside an arc
        // and is fine.
        if (*p == 0x80 && (i == 0 || !(p[-1] & 0x80))) {
            ERR_raise(ERR_LIB_ASN1, ASN1_R_INVALID_OBJECT_ENCODING);
            return nullptr;
        }
    }
    ASN1_OBJECT *ret;
    // Only a heap object may be refilled; in any other case a new one is made.
    if (a == nullptr || *a == nullptr || !((*a)->flags & ASN1_OBJECT_FLAG_DYNAMIC)) {
        ret = ASN1_OBJECT_new();
        if (ret == nullptr)
            return nullptr;
    } else {
        ret = *a;
    }
    p = *pp;
    unsigned char *data = const_cast<unsigned char *>(ret->data);
    // Detached while the buffer may be replaced, so that a failed allocation leaves no dangling
    // pointer in the caller's object.
    ret->data = nullptr;
    // The old buffer is kept only if the object owns it and its recorded length is enough.
    if (data == nullptr || ret->length < len || !(ret->flags & ASN1_OBJECT_FLAG_DYNAMIC_DATA)) {
        if (ret->flags & ASN1_OBJECT_FLAG_DYNAMIC_DATA)
            TSRN_free(data);
        ret->length = 0;
        data = static_cast<unsigned char *>(TSRN_malloc((size_t)len));
        if (data == nullptr) {
            ret->flags &= ~ASN1_OBJECT_FLAG_DYNAMIC_DATA;
            if (a == nullptr || ret != *a)
                ASN1_OBJECT_free(ret);
            return nullptr;
        }
        ret->flags |= ASN1_OBJECT_FLAG_DYNAMIC_DATA;
    }
    memcpy(data, p, (size_t)len);
    // The old names described the previous identifier, and this one was not found in the table, so
    // names and nid are reset.
    if (ret->flags & ASN1_OBJECT_FLAG_DYNAMIC_STRINGS) {
        TSRN_free(const_cast<char *>(ret->sn));
        TSRN_free(const_cast<char *>(ret->ln));
        ret->flags &= ~ASN1_OBJECT_FLAG_DYNAMIC_STRINGS;
    }
    ret->data = data;
    ret->length = (int32_t)len;
    ret->sn = nullptr;
    ret->ln = nullptr;
    ret->nid = NID_undef;
    if (a != nullptr)
        *a = ret;
    *pp += len;
    return ret;
}

// *pp moves past the element only on success, so a caller can try something else at the same
// place.
ASN1_OBJECT *d2i_ASN1_OBJECT(ASN1_OBJECT **a, const unsigned char **pp, long length)
{
    const unsigned char *p = *pp;
    long len;
    int tag, xclass;
    int inf = ASN1_get_object(&p, &len, &tag, &xclass, length);
    if (inf & 0x80) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_BAD_OBJECT_HEADER);
        return nullptr;
    }
    if (tag != V_ASN1_OBJECT || xclass != V_ASN1_UNIVERSAL || (inf & V_ASN1_CONSTRUCTED)) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_EXPECTING_AN_OBJECT);
        return nullptr;
    }
    ASN1_OBJECT *ret = tsrn_c2i_ASN1_OBJECT(a, &p, len);
    if (ret != nullptr)
        *pp = p;
    return ret;
}

// With a null pp it returns the size alone. With a null *pp it allocates the output and leaves *pp
// at its start; otherwise it writes to *pp and moves it past the end.
int i2d_ASN1_OBJECT(const ASN1_OBJECT *a, unsigned char **pp)
{
    if (a == nullptr || a->data == nullptr) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_ILLEGAL_OBJECT);
        return 0;
    }
    int objsize = ASN1_object_size(0, a->length, V_ASN1_OBJECT);
    if (pp == nullptr || objsize == -1)
        return objsize;
    unsigned char *p, *allocated = nullptr;
    if (*pp == nullptr) {
        p = allocated = static_cast<unsigned char *>(TSRN_malloc((size_t)objsize));
        if (p == nullptr)
            return 0;
    } else {
        p = *pp;
    }
    // Moves p past the header, so the content lands behind it: content 2A 86 48 gives 06 03 2A 86
    // 48, five bytes in all.
    ASN1_put_object(&p, 0, a->length, V_ASN1_OBJECT, V_ASN1_UNIVERSAL);
    memcpy(p, a->data, (size_t)a->length);
    *pp = allocated != nullptr ? allocated : p + a->length;
    return objsize;
}

int i2t_ASN1_OBJECT(char *buf, int buf_len, const ASN1_OBJECT *a)
{
    return OBJ_obj2txt(buf, buf_len, a, 0);
}

int i2a_ASN1_OBJECT(BIO *bp, const ASN1_OBJECT *a)
{
    if (a == nullptr || a->data == nullptr)
        return BIO_write(bp, "NULL", 4);
    char buf[80];
    char *p = buf;
    int i = i2t_ASN1_OBJECT(buf, sizeof(buf), a);
    // The result is the full text length even when buf was too small. Up to 79 characters fit
    // beside the terminator; longer text is produced again in a buffer of i + 1.
    if (i > (int)(sizeof(buf) - 1)) {
        // Here i + 1 would overflow an int.
        if (i == INT_MAX) {
            ERR_raise(ERR_LIB_ASN1, ASN1_R_LENGTH_TOO_LONG);
            return -1;
        }
        p = static_cast<char *>(TSRN_malloc((size_t)i + 1));
        if (p == nullptr)
            return -1;
        i2t_ASN1_OBJECT(p, i + 1, a);
    }
    // Without a text form, a marker is written, followed by a dump of the raw content.
    if (i <= 0) {
        i = BIO_write(bp, "<INVALID>", 9);
        if (i > 0)
            i += BIO_dump(bp, a->data, a->length);
        return i;
    }
    BIO_write(bp, p, i);
    if (p != buf)
        TSRN_free(p);
    return i;
}

}  // extern "C"
