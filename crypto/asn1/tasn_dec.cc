/* The template decoder: BER or DER input into values of any item. */
#include <limits.h>
#include <stdint.h>
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/buffer.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/stack.h>

#include "crypto/asn1.h"

namespace {

// Decodes BER or DER into values by recursing over item descriptions. The public entries reach
// item_embed_d2i through item_ex_d2i_intern; it handles one item and sends fields through
// template_ex_d2i and template_noexp_d2i, which come back to it for the field's own item. At the
// bottom d2i_ex_primitive finds the content octets and ex_c2i stores them. The steps answer 1 for
// success, 0 for failure and -1 for an optional element that is absent, and advance *in only on
// success. They share one ASN1_TLC, if there is one, holding the last header read.
constexpr int kMaxItemDepth = 30;
// Bounds the recursion in collect(): the outer string runs at depth 0, and a constructed piece met
// at depth 5 is refused.
constexpr int kMaxStringNest = 5;

// Handed down the recursion unchanged, so that new values and extern decoders get the caller's
// libctx and propq. ASN1_item_ex_d2i leaves both null.
struct DecodeEnv {
    TSRN_LIB_CTX *libctx;
    const char *propq;
};

void tlc_clear(ASN1_TLC *c)
{
    if (c != nullptr)
        c->valid = 0;
}

// The funcs pointer has a different type per item kind: primitives keep ASN1_PRIMITIVE_FUNCS there
// and extern items ASN1_EXTERN_FUNCS. The kind must therefore be checked before this cast.
const ASN1_AUX *aux_for(const ASN1_ITEM *it)
{
    if (it->itype == ASN1_ITYPE_SEQUENCE || it->itype == ASN1_ITYPE_CHOICE
        || it->itype == ASN1_ITYPE_NDEF_SEQUENCE)
        return static_cast<const ASN1_AUX *>(it->funcs);
    return nullptr;
}

// Steps over the two zero octets of an end-of-contents marker if they come next, and otherwise
// leaves *in alone. Callers try this before reading a header, because 00 00 would also parse as an
// element with tag 0 and length 0.
bool check_eoc(const unsigned char **in, long len)
{
    const unsigned char *p = *in;
    if (len < 2 || p[0] != 0 || p[1] != 0)
        return false;
    *in = p + 2;
    return true;
}

/* Reads and checks one header. Returns 1, -1 (optional and the tag differs:
 * the header stays cached) or 0. */
int check_tlen(long *olen, int *otag, int *oclass, char *inf, char *cst, const unsigned char **in,
               long len, int exptag, int expclass, char opt, ASN1_TLC *ctx)
{
    const unsigned char *p = *in, *q = p;
    int i, ptag, pclass;
    long plen;
    if (len <= 0) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_TOO_SMALL);
        goto err;
    }
    // A header cached by an earlier attempt is used again instead of being parsed. That holds only
    // while the input position is the same, so whatever consumes the element must also drop the
    // cache.
    if (ctx != nullptr && ctx->valid) {
        i = ctx->ret;
        plen = ctx->plen;
        pclass = ctx->pclass;
        ptag = ctx->ptag;
        p += ctx->hdrlen;
    } else {
        i = ASN1_get_object(&p, &plen, &ptag, &pclass, len);
        if (ctx != nullptr) {
            ctx->ret = i;
            ctx->plen = plen;
            ctx->pclass = pclass;
            ctx->ptag = ptag;
            ctx->hdrlen = (int32_t)(p - q);
            ctx->valid = 1;
            // The content must fit behind its header: 2 header octets and a plen of 5 need a len
            // of at least 7.
            if (!(i & 0x81) && plen + ctx->hdrlen > len) {
                ERR_raise(ERR_LIB_ASN1, ASN1_R_TOO_LONG);
                goto err;
            }
        }
    }
    if (i & 0x80) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_BAD_OBJECT_HEADER);
        goto err;
    }
    // A negative exptag is a peek: it accepts what it finds and leaves the cache valid for the
    // call that consumes the header. Only a tag match drops the cache.
    if (exptag >= 0) {
        if (exptag != ptag || expclass != pclass) {
            if (opt)
                return -1;
            ERR_raise(ERR_LIB_ASN1, ASN1_R_WRONG_TAG);
            goto err;
        }
        tlc_clear(ctx);
    }
    // An indefinite length becomes everything after the header, which is an upper bound and not
    // the real size. With len 20 and a 2-octet header plen is 18, and the caller has to look for
    // the end marker.
    if (i & 1)
        plen = len - (long)(p - q);
    if (inf != nullptr)
        *inf = (char)(i & 1);
    if (cst != nullptr)
        *cst = (char)((i & V_ASN1_CONSTRUCTED) != 0);
    if (olen != nullptr)
        *olen = plen;
    if (oclass != nullptr)
        *oclass = pclass;
    if (otag != nullptr)
        *otag = ptag;
    *in = p;
    return 1;
err:
    tlc_clear(ctx);
    return 0;
}

/* Skips an element's content; an indefinite one up to its matching
 * end-of-contents marker. */
int find_end(const unsigned char **in, long len, char inf)
{
    if (!inf) {
        *in += len;
        return 1;
    }
    // Counts the markers still owed, without recursion, so deep nesting costs no stack. For the
    // content 30 80 00 00 00 00 the count starts at 1, rises to 2 at the inner header and reaches
    // 0 at the second marker.
    uint32_t expected_eoc = 1;
    const unsigned char *p = *in;
    while (len > 0) {
        if (check_eoc(&p, len)) {
            if (--expected_eoc == 0)
                break;
            len -= 2;
            continue;
        }
        const unsigned char *q = p;
        long plen;
        char cinf;
        if (!check_tlen(&plen, nullptr, nullptr, &cinf, nullptr, &p, len, -1, 0, 0, nullptr)) {
            ERR_raise(ERR_LIB_ASN1, ERR_R_NESTED_ASN1_ERROR);
            return 0;
        }
        // Just the header of an indefinite element is stepped over, so the same loop scans its
        // contents; a definite element is jumped over whole.
        if (cinf) {
            if (expected_eoc == UINT32_MAX) {
                ERR_raise(ERR_LIB_ASN1, ERR_R_NESTED_ASN1_ERROR);
                return 0;
            }
            expected_eoc++;
        } else {
            p += plen;
        }
        len -= (long)(p - q);
    }
    if (expected_eoc) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_MISSING_EOC);
        return 0;
    }
    *in = p;
    return 1;
}

int collect_data(BUF_MEM *buf, const unsigned char **p, long plen)
{
    size_t len = buf->length;
    // Keeps the gathered total within INT_MAX, since ex_c2i takes the length as an int.
    // Subtracting on the right avoids an overflow in the comparison.
    if (plen > (long)INT_MAX - (long)len) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_LENGTH_TOO_LONG);
        return 0;
    }
    // Growing changes buf->length, so the old value in len marks where the new octets go.
    if (!BUF_MEM_grow_clean(buf, len + (size_t)plen)) {
        ERR_raise(ERR_LIB_ASN1, ERR_R_BUF_LIB);
        return 0;
    }
    memcpy(buf->data + len, *p, (size_t)plen);
    *p += plen;
    return 1;
}

/* Gathers the pieces of a constructed string. */
int collect(BUF_MEM *buf, const unsigned char **in, long len, char inf, int depth)
{
    // Primitive pieces are appended in order and constructed ones are entered, so 24 06 04 01 41
    // 04 01 42 gives the two octets 41 42.
    const unsigned char *p = *in;
    inf &= 1;
    if (buf == nullptr && !inf) {
        *in += len;
        return 1;
    }
    while (len > 0) {
        const unsigned char *q = p;
        if (check_eoc(&p, len)) {
            // A marker may only close a string of indefinite length. Clearing inf records that it
            // was seen, which the test after the loop relies on.
            if (!inf) {
                ERR_raise(ERR_LIB_ASN1, ASN1_R_UNEXPECTED_EOC);
                return 0;
            }
            inf = 0;
            break;
        }
        long plen;
        char ininf, cst;
        if (!check_tlen(&plen, nullptr, nullptr, &ininf, &cst, &p, len, -1, 0, 0, nullptr)) {
            ERR_raise(ERR_LIB_ASN1, ERR_R_NESTED_ASN1_ERROR);
            return 0;
        }
        if (cst) {
            if (depth >= kMaxStringNest) {
                ERR_raise(ERR_LIB_ASN1, ASN1_R_NESTED_ASN1_STRING);
                return 0;
            }
            if (!collect(buf, &p, plen, ininf, depth + 1))
                return 0;
        } else if (plen > 0 && !collect_data(buf, &p, plen)) {
            return 0;
        }
        len -= (long)(p - q);
    }
    if (inf) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_MISSING_EOC);
        return 0;
    }
    *in = p;
    return 1;
}

/* Converts content octets of universal type utype into the value. */
int ex_c2i(ASN1_VALUE **pval, const unsigned char *cont, int len, int utype,
           const ASN1_ITEM *it)
{
    // An item with its own hook bypasses everything below. The hook must not keep cont: the
    // free_cont result is not read, and the octets belong to the input or to a buffer that
    // d2i_ex_primitive frees.
    const ASN1_PRIMITIVE_FUNCS *pf = static_cast<const ASN1_PRIMITIVE_FUNCS *>(it->funcs);
    if (pf != nullptr && pf->prim_c2i != nullptr) {
        char free_cont = 0;
        return pf->prim_c2i(pval, cont, len, utype, &free_cont, it);
    }
    ASN1_VALUE **opval = nullptr;
    ASN1_TYPE *typ = nullptr;
    // The value of an ANY is an ASN1_TYPE around the real value. From here pval points at the
    // inner value, while opval remembers the outer slot for the error path.
    if (it->utype == V_ASN1_ANY) {
        if (*pval == nullptr) {
            typ = static_cast<ASN1_TYPE *>(TSRN_zalloc(sizeof(ASN1_TYPE)));
            if (typ == nullptr)
                return 0;
            typ->type = -1;
            *pval = reinterpret_cast<ASN1_VALUE *>(typ);
        } else {
            typ = reinterpret_cast<ASN1_TYPE *>(*pval);
        }
        // A reused ANY may hold another type; resetting it first keeps the codec from filling a
        // value of the wrong kind.
        if (utype != typ->type)
            ASN1_TYPE_set(typ, utype, nullptr);
        opval = pval;
        pval = &typ->value.asn1_value;
    }
    int ok;
    // The shortest full forms are YYMMDDHHMMSSZ with 13 octets and YYYYMMDDHHMMSSZ with 15. Only
    // the length is tested here.
    if (utype == V_ASN1_UTCTIME && len < 13) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_UTCTIME_IS_TOO_SHORT);
        ok = 0;
    } else if (utype == V_ASN1_GENERALIZEDTIME && len < 15) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_GENERALIZEDTIME_IS_TOO_SHORT);
        ok = 0;
    } else if (utype == V_ASN1_NULL && typ != nullptr) {
        ok = len == 0;
        if (!ok)
            ERR_raise(ERR_LIB_ASN1, ASN1_R_NULL_IS_WRONG_LENGTH);
    } else if (utype == V_ASN1_BOOLEAN && typ != nullptr) {
        // The octet is kept as read, so 01 is stored as 1 and not turned into FF.
        ok = len == 1;
        if (ok)
            typ->value.boolean = cont[0];
        else
            ERR_raise(ERR_LIB_ASN1, ASN1_R_BOOLEAN_IS_WRONG_LENGTH);
    } else {
        // The wrapper has been dealt with above, so for an ANY the codec gets a plain item and
        // fills just the inner value.
        static const ASN1_ITEM plain = {ASN1_ITYPE_PRIMITIVE, V_ASN1_OCTET_STRING, nullptr, 0,
                                        nullptr, 0, "ASN1_ANY"};
        ok = tsrn_asn1_prim_c2i(pval, cont, len, utype, typ != nullptr ? &plain : it);
    }
    // This frees the wrapper even if the caller supplied it. The slot is cleared so that the
    // cleanup in item_ex_d2i_intern does not free it again.
    if (!ok && opval != nullptr) {
        ASN1_TYPE_free(typ);
        *opval = nullptr;
    }
    return ok;
}

int item_embed_d2i(ASN1_VALUE **pval, const unsigned char **in, long len, const ASN1_ITEM *it,
                   int tag, int aclass, char opt, ASN1_TLC *ctx, int depth,
                   const DecodeEnv &env);

int d2i_ex_primitive(ASN1_VALUE **pval, const unsigned char **in, long inlen,
                     const ASN1_ITEM *it, int tag, int aclass, char opt, ASN1_TLC *ctx)
{
    if (pval == nullptr) {
        ERR_raise(ERR_LIB_ASN1, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    int utype;
    // Here tag carries the string type that item_embed_d2i found. Resetting it to -1 makes the
    // code below expect the universal tag of that type.
    if (it->itype == ASN1_ITYPE_MSTRING) {
        utype = tag;
        tag = -1;
    } else {
        utype = it->utype;
    }
    const unsigned char *p;
    if (utype == V_ASN1_ANY) {
        // An ANY learns its type from the tag in the input. An implicit tag would hide that type,
        // and since any tag matches, an optional ANY could not be recognised as absent.
        if (tag >= 0) {
            ERR_raise(ERR_LIB_ASN1, ASN1_R_ILLEGAL_TAGGED_ANY);
            return 0;
        }
        if (opt) {
            ERR_raise(ERR_LIB_ASN1, ASN1_R_ILLEGAL_OPTIONAL_ANY);
            return 0;
        }
        p = *in;
        int oclass;
        // This only peeks at the header; p is set back to *in before the real read below, which
        // can use the cached copy.
        if (!check_tlen(nullptr, &utype, &oclass, nullptr, nullptr, &p, inlen, -1, 0, 0, ctx)) {
            ERR_raise(ERR_LIB_ASN1, ERR_R_NESTED_ASN1_ERROR);
            return 0;
        }
        if (oclass != V_ASN1_UNIVERSAL) {
            utype = V_ASN1_OTHER;
        } else if (utype == V_ASN1_EOC) {
            // Universal tag 0 is reserved for end-of-contents (X.690
            // 8.1.5): no value carries it.
            ERR_raise(ERR_LIB_ASN1, ASN1_R_UNEXPECTED_EOC);
            return 0;
        }
    }
    if (tag == -1) {
        tag = utype;
        aclass = V_ASN1_UNIVERSAL;
    }
    p = *in;
    long plen;
    char inf, cst;
    int ret = check_tlen(&plen, nullptr, nullptr, &inf, &cst, &p, inlen, tag, aclass, opt, ctx);
    if (!ret) {
        ERR_raise(ERR_LIB_ASN1, ERR_R_NESTED_ASN1_ERROR);
        return 0;
    }
    if (ret == -1)
        return -1;
    const unsigned char *cont;
    long len;
    BUF_MEM buf = {0, nullptr, 0, 0};
    bool free_cont = false;
    if (utype == V_ASN1_SEQUENCE || utype == V_ASN1_SET || utype == V_ASN1_OTHER) {
        // An element of type OTHER reaches this point without a tag comparison, so check_tlen has
        // not dropped the cached header. If it stayed, the next element would be read with this
        // one's header.
        if (utype == V_ASN1_OTHER) {
            tlc_clear(ctx);
        } else if (!cst) {
            ERR_raise(ERR_LIB_ASN1, ASN1_R_TYPE_NOT_CONSTRUCTED);
            return 0;
        }
        // These types are stored with their header, so cont starts at *in and not at p: 30 03 02
        // 01 05 gives a len of 2 + 3 = 5. In the indefinite form the closing marker is included as
        // well.
        cont = *in;
        if (inf) {
            if (!find_end(&p, plen, inf))
                return 0;
            len = (long)(p - cont);
        } else {
            len = (long)(p - cont) + plen;
            p += plen;
        }
    } else if (cst) {
        // BER allows these types only in primitive form; other types, such as strings, may arrive
        // in pieces.
        if (utype == V_ASN1_NULL || utype == V_ASN1_BOOLEAN || utype == V_ASN1_OBJECT
            || utype == V_ASN1_INTEGER || utype == V_ASN1_ENUMERATED) {
            ERR_raise(ERR_LIB_ASN1, ASN1_R_TYPE_NOT_PRIMITIVE);
            return 0;
        }
        // Set before collect() runs, because buf.data may be allocated even when it fails.
        free_cont = true;
        if (!collect(&buf, &p, plen, inf, 0))
            goto err;
        len = (long)buf.length;
        // Adds a zero octet behind the content that len does not count. It also gives an empty
        // string a buffer to point to.
        if (!BUF_MEM_grow_clean(&buf, (size_t)len + 1)) {
            ERR_raise(ERR_LIB_ASN1, ERR_R_BUF_LIB);
            goto err;
        }
        buf.data[len] = 0;
        cont = reinterpret_cast<const unsigned char *>(buf.data);
    } else {
        cont = p;
        len = plen;
        p += plen;
    }
    // The range test has to precede the cast, which would otherwise cut off a larger length.
    if (len > INT_MAX || !ex_c2i(pval, cont, (int)len, utype, it))
        goto err;
    *in = p;
    ret = 1;
    // Only a goto enters this block, so success and failure share the release of the gathered
    // buffer below.
    if (false) {
    err:
        ret = 0;
    }
    if (free_cont)
        TSRN_free(buf.data);
    return ret;
}

int template_noexp_d2i(ASN1_VALUE **val, const unsigned char **in, long len,
                       const ASN1_TEMPLATE *tt, char opt, ASN1_TLC *ctx, int depth,
                       const DecodeEnv &env)
{
    if (val == nullptr)
        return 0;
    const uint32_t flags = tt->flags;
    const int aclass = (int)(flags & ASN1_TFLG_TAG_CLASS);
    const ASN1_ITEM *item = tsrn_asn1_template_item(tt);
    const unsigned char *p = *in;
    ASN1_VALUE *tval;
    // An embedded field sits inside its parent, so val is the address of the object itself. The
    // local tval supplies the extra pointer level the rest of the function expects.
    if (flags & ASN1_TFLG_EMBED) {
        tval = reinterpret_cast<ASN1_VALUE *>(val);
        val = &tval;
    }
    if (flags & ASN1_TFLG_SK_MASK) {
        int sktag, skaclass;
        // An implicit tag replaces the SEQUENCE or SET tag of the collection, not the tags of its
        // elements, which are decoded with tag -1.
        if (flags & ASN1_TFLG_IMPTAG) {
            sktag = tt->tag;
            skaclass = aclass;
        } else {
            skaclass = V_ASN1_UNIVERSAL;
            sktag = (flags & ASN1_TFLG_SK_MASK) == ASN1_TFLG_SEQUENCE_OF ? V_ASN1_SEQUENCE
                                                                         : V_ASN1_SET;
        }
        char sk_eoc;
        int ret = check_tlen(&len, nullptr, nullptr, &sk_eoc, nullptr, &p, len, sktag, skaclass,
                             opt, ctx);
        if (!ret) {
            ERR_raise(ERR_LIB_ASN1, ERR_R_NESTED_ASN1_ERROR);
            return 0;
        }
        if (ret == -1)
            return -1;
        TESSARN_STACK *sk = reinterpret_cast<TESSARN_STACK *>(*val);
        if (sk == nullptr) {
            sk = TESSARN_sk_new_null();
            if (sk == nullptr) {
                ERR_raise(ERR_LIB_ASN1, ERR_R_CRYPTO_LIB);
                return 0;
            }
            *val = reinterpret_cast<ASN1_VALUE *>(sk);
        } else {
            // A stack that is being reused is emptied first, or old elements would remain in front
            // of the new ones.
            while (TESSARN_sk_num(sk) > 0) {
                ASN1_VALUE *vtmp = static_cast<ASN1_VALUE *>(TESSARN_sk_pop(sk));
                ASN1_item_ex_free(&vtmp, item);
            }
        }
        while (len > 0) {
            const unsigned char *q = p;
            if (check_eoc(&p, len)) {
                if (!sk_eoc) {
                    ERR_raise(ERR_LIB_ASN1, ASN1_R_UNEXPECTED_EOC);
                    return 0;
                }
                len -= (long)(p - q);
                sk_eoc = 0;
                break;
            }
            ASN1_VALUE *skfield = nullptr;
            // An element cannot be absent, so -1 is a failure too. A partly built skfield is not
            // on the stack yet and has to be freed here, while elements already pushed go with the
            // parent value.
            if (item_embed_d2i(&skfield, &p, len, item, -1, 0, 0, ctx, depth, env) <= 0) {
                ERR_raise(ERR_LIB_ASN1, ERR_R_NESTED_ASN1_ERROR);
                ASN1_item_ex_free(&skfield, item);
                return 0;
            }
            len -= (long)(p - q);
            if (!TESSARN_sk_push(sk, skfield)) {
                ERR_raise(ERR_LIB_ASN1, ERR_R_CRYPTO_LIB);
                ASN1_item_ex_free(&skfield, item);
                return 0;
            }
        }
        if (sk_eoc) {
            ERR_raise(ERR_LIB_ASN1, ASN1_R_MISSING_EOC);
            return 0;
        }
    } else {
        int ret;
        if (flags & ASN1_TFLG_IMPTAG)
            ret = item_embed_d2i(val, &p, len, item, tt->tag, aclass, opt, ctx, depth, env);
        else
            ret = item_embed_d2i(val, &p, len, item, -1, 0, opt, ctx, depth, env);
        if (!ret) {
            ERR_raise(ERR_LIB_ASN1, ERR_R_NESTED_ASN1_ERROR);
            return 0;
        }
        if (ret == -1)
            return -1;
    }
    *in = p;
    return 1;
}

int template_ex_d2i(ASN1_VALUE **val, const unsigned char **in, long inlen,
                    const ASN1_TEMPLATE *tt, char opt, ASN1_TLC *ctx, int depth,
                    const DecodeEnv &env)
{
    if (val == nullptr)
        return 0;
    if (!(tt->flags & ASN1_TFLG_EXPTAG))
        return template_noexp_d2i(val, in, inlen, tt, opt, ctx, depth, env);
    const int aclass = (int)(tt->flags & ASN1_TFLG_TAG_CLASS);
    const unsigned char *p = *in;
    long len;
    char exp_eoc, cst;
    int ret = check_tlen(&len, nullptr, nullptr, &exp_eoc, &cst, &p, inlen, tt->tag, aclass, opt,
                         ctx);
    if (!ret) {
        ERR_raise(ERR_LIB_ASN1, ERR_R_NESTED_ASN1_ERROR);
        return 0;
    }
    if (ret == -1)
        return -1;
    if (!cst) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_EXPLICIT_TAG_NOT_CONSTRUCTED);
        return 0;
    }
    const unsigned char *q = p;
    // Once the explicit tag has matched, the inner element must be present, hence opt is 0.
    if (!template_noexp_d2i(val, &p, len, tt, 0, ctx, depth, env)) {
        ERR_raise(ERR_LIB_ASN1, ERR_R_NESTED_ASN1_ERROR);
        return 0;
    }
    // The inner element must fill a definite wrapper exactly: A0 04 02 01 05 00 around an INTEGER
    // leaves len at 1 and is refused.
    len -= (long)(p - q);
    if (exp_eoc) {
        if (!check_eoc(&p, len)) {
            ERR_raise(ERR_LIB_ASN1, ASN1_R_MISSING_EOC);
            return 0;
        }
    } else if (len != 0) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_EXPLICIT_LENGTH_MISMATCH);
        return 0;
    }
    *in = p;
    return 1;
}

int item_embed_d2i(ASN1_VALUE **pval, const unsigned char **in, long len, const ASN1_ITEM *it,
                   int tag, int aclass, char opt, ASN1_TLC *ctx, int depth, const DecodeEnv &env)
{
    if (pval == nullptr || it == nullptr) {
        ERR_raise(ERR_LIB_ASN1, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (len <= 0) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_TOO_SMALL);
        return 0;
    }
    const ASN1_AUX *aux = aux_for(it);
    const ASN1_TEMPLATE *errtt = nullptr;
    const unsigned char *p = nullptr;
    int ret = 0;
    // The entry call passes 0, so 30 nested items are accepted and the 31st is refused. This keeps
    // deeply nested input from using up the stack.
    if (++depth > kMaxItemDepth) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_NESTED_TOO_DEEP);
        goto err;
    }
    switch (it->itype) {
    case ASN1_ITYPE_PRIMITIVE:
        if (it->templates != nullptr) {
            // template_ex_d2i takes its tag from the template, so a tag passed in from outside
            // would be lost.
            if (tag != -1 || opt) {
                ERR_raise(ERR_LIB_ASN1, ASN1_R_ILLEGAL_OPTIONS_ON_ITEM_TEMPLATE);
                goto err;
            }
            return template_ex_d2i(pval, in, len, it->templates, 0, ctx, depth, env);
        }
        return d2i_ex_primitive(pval, in, len, it, tag, aclass, opt, ctx);

    case ASN1_ITYPE_MSTRING: {
        if (tag != -1) {
            ERR_raise(ERR_LIB_ASN1, ASN1_R_BAD_TEMPLATE);
            goto err;
        }
        p = *in;
        int otag, oclass;
        // Another peek: d2i_ex_primitive starts again from *in and is told the tag found here.
        ret = check_tlen(nullptr, &otag, &oclass, nullptr, nullptr, &p, len, -1, 0, 1, ctx);
        if (!ret) {
            ERR_raise(ERR_LIB_ASN1, ERR_R_NESTED_ASN1_ERROR);
            goto err;
        }
        if (oclass != V_ASN1_UNIVERSAL) {
            if (opt)
                return -1;
            ERR_raise(ERR_LIB_ASN1, ASN1_R_MSTRING_NOT_UNIVERSAL);
            goto err;
        }
        if (!(ASN1_tag_mask_bit(otag) & (unsigned long)it->utype)) {
            if (opt)
                return -1;
            ERR_raise(ERR_LIB_ASN1, ASN1_R_MSTRING_WRONG_TAG);
            goto err;
        }
        return d2i_ex_primitive(pval, in, len, it, otag, 0, 0, ctx);
    }

    case ASN1_ITYPE_EXTERN: {
        const ASN1_EXTERN_FUNCS *ef = static_cast<const ASN1_EXTERN_FUNCS *>(it->funcs);
        if (ef == nullptr)
            return 0;
        // The first hook is preferred because only it receives libctx and propq. Its result is
        // returned unchanged, so a hook has to follow the 1, 0 and -1 convention.
        if (ef->asn1_ex_d2i_ex != nullptr)
            return ef->asn1_ex_d2i_ex(pval, in, len, it, tag, aclass, opt, ctx, env.libctx,
                                      env.propq);
        if (ef->asn1_ex_d2i != nullptr)
            return ef->asn1_ex_d2i(pval, in, len, it, tag, aclass, opt, ctx);
        return 0;
    }

    case ASN1_ITYPE_CHOICE: {
        // A CHOICE has no tag of its own that an implicit one could replace.
        if (tag != -1) {
            ERR_raise(ERR_LIB_ASN1, ASN1_R_BAD_TEMPLATE);
            goto err;
        }
        if (!tsrn_asn1_aux_cb_call(aux, ASN1_OP_D2I_PRE, pval, it, nullptr))
            goto auxerr;
        if (*pval != nullptr) {
            // In a reused value the old alternative is freed and the selector set to -1, so a
            // later failure does not leave it naming a field that is gone.
            int i = tsrn_asn1_get_choice_selector(pval, it);
            if (i >= 0 && i < it->tcount) {
                const ASN1_TEMPLATE *tt = &it->templates[i];
                tsrn_asn1_template_free(tsrn_asn1_get_field_ptr(pval, tt), tt);
                tsrn_asn1_set_choice_selector(pval, -1, it);
            }
        } else if (!tsrn_asn1_item_ex_new_intern(pval, it, env.libctx, env.propq)) {
            ERR_raise(ERR_LIB_ASN1, ERR_R_NESTED_ASN1_ERROR);
            goto err;
        }
        p = *in;
        int i;
        for (i = 0; i < it->tcount; i++) {
            const ASN1_TEMPLATE *tt = &it->templates[i];
            ASN1_VALUE **pchptr = tsrn_asn1_get_field_ptr(pval, tt);
            // Alternatives are tried as optional, so a tag that differs gives -1 and the next one
            // is tried from the same position. Any other failure ends the search.
            ret = template_ex_d2i(pchptr, &p, len, tt, 1, ctx, depth, env);
            if (ret == -1)
                continue;
            if (ret > 0)
                break;
            tsrn_asn1_template_free(pchptr, tt);
            errtt = tt;
            ERR_raise(ERR_LIB_ASN1, ERR_R_NESTED_ASN1_ERROR);
            goto err;
        }
        if (i == it->tcount) {
            // An absent optional CHOICE must leave nothing behind, so the value created or reused
            // above is freed.
            if (opt) {
                ASN1_item_ex_free(pval, it);
                return -1;
            }
            ERR_raise(ERR_LIB_ASN1, ASN1_R_NO_MATCHING_CHOICE_TYPE);
            goto err;
        }
        // The selector is set before the callback runs, so the callback can tell which alternative
        // was decoded.
        tsrn_asn1_set_choice_selector(pval, i, it);
        if (!tsrn_asn1_aux_cb_call(aux, ASN1_OP_D2I_POST, pval, it, nullptr))
            goto auxerr;
        *in = p;
        return 1;
    }

    case ASN1_ITYPE_NDEF_SEQUENCE:
    case ASN1_ITYPE_SEQUENCE: {
        p = *in;
        const long tmplen = len;
        if (tag == -1) {
            tag = V_ASN1_SEQUENCE;
            aclass = V_ASN1_UNIVERSAL;
        }
        char seq_eoc, cst;
        ret = check_tlen(&len, nullptr, nullptr, &seq_eoc, &cst, &p, len, tag, aclass, opt, ctx);
        if (!ret) {
            ERR_raise(ERR_LIB_ASN1, ERR_R_NESTED_ASN1_ERROR);
            goto err;
        }
        if (ret == -1)
            return -1;
        char seq_nolen = seq_eoc;
        // Such items ignore their stated length: the fields may use all the input after the
        // header, and leftover octets are not an error.
        if (aux != nullptr && (aux->flags & ASN1_AFLG_BROKEN)) {
            len = tmplen - (long)(p - *in);
            seq_nolen = 1;
        }
        if (!cst) {
            ERR_raise(ERR_LIB_ASN1, ASN1_R_SEQUENCE_NOT_CONSTRUCTED);
            goto err;
        }
        if (*pval == nullptr && !tsrn_asn1_item_ex_new_intern(pval, it, env.libctx, env.propq)) {
            ERR_raise(ERR_LIB_ASN1, ERR_R_NESTED_ASN1_ERROR);
            goto err;
        }
        // The value already exists at this point, unlike in the CHOICE case, where *pval may still
        // be null during this callback.
        if (!tsrn_asn1_aux_cb_call(aux, ASN1_OP_D2I_PRE, pval, it, nullptr))
            goto auxerr;
        /* Drop stale ANY DEFINED BY values: their selector may change. */
        for (int i = 0; i < it->tcount; i++) {
            const ASN1_TEMPLATE *tt = &it->templates[i];
            if (tt->flags & ASN1_TFLG_ADB_MASK) {
                const ASN1_TEMPLATE *seqtt = tsrn_asn1_do_adb(*pval, tt, 0);
                if (seqtt != nullptr)
                    tsrn_asn1_template_free(tsrn_asn1_get_field_ptr(pval, seqtt), seqtt);
            }
        }
        int i;
        for (i = 0; i < it->tcount; i++) {
            // The template is resolved in each turn because an ANY DEFINED BY field depends on a
            // selector that an earlier turn may have decoded. Finding no template is a failure
            // here, while the pass above skips it.
            const ASN1_TEMPLATE *seqtt = tsrn_asn1_do_adb(*pval, &it->templates[i], 1);
            if (seqtt == nullptr)
                goto err;
            ASN1_VALUE **pseqval = tsrn_asn1_get_field_ptr(pval, seqtt);
            if (len == 0)
                break;
            const unsigned char *q = p;
            if (check_eoc(&p, len)) {
                if (!seq_eoc) {
                    ERR_raise(ERR_LIB_ASN1, ASN1_R_UNEXPECTED_EOC);
                    goto err;
                }
                len -= (long)(p - q);
                seq_eoc = 0;
                break;
            }
            /* The last field is never optional while content remains. */
            char isopt = i == it->tcount - 1 ? 0 : (char)(seqtt->flags & ASN1_TFLG_OPTIONAL);
            ret = template_ex_d2i(pseqval, &p, len, seqtt, isopt, ctx, depth, env);
            if (!ret) {
                errtt = seqtt;
                goto err;
            }
            // Clearing the field keeps a reused value from showing old content. Neither p nor len
            // has moved, so the next field is tried on the same element.
            if (ret == -1) {
                tsrn_asn1_template_free(pseqval, seqtt);
                continue;
            }
            len -= (long)(p - q);
        }
        // The flag is still set if the loop ended without meeting the marker, as it does after
        // reading the last field.
        if (seq_eoc && !check_eoc(&p, len)) {
            ERR_raise(ERR_LIB_ASN1, ASN1_R_MISSING_EOC);
            goto err;
        }
        // With a single INTEGER field, 30 04 02 01 05 00 leaves len at 1 and fails here.
        if (!seq_nolen && len != 0) {
            ERR_raise(ERR_LIB_ASN1, ASN1_R_SEQUENCE_LENGTH_MISMATCH);
            goto err;
        }
        // Continues from where the content ended: the fields from i on had no input, so each must
        // be optional and is cleared.
        for (; i < it->tcount; i++) {
            const ASN1_TEMPLATE *seqtt = tsrn_asn1_do_adb(*pval, &it->templates[i], 1);
            if (seqtt == nullptr)
                goto err;
            if (seqtt->flags & ASN1_TFLG_OPTIONAL) {
                tsrn_asn1_template_free(tsrn_asn1_get_field_ptr(pval, seqtt), seqtt);
            } else {
                errtt = seqtt;
                ERR_raise(ERR_LIB_ASN1, ASN1_R_FIELD_MISSING);
                goto err;
            }
        }
        // The saved range runs from the header up to p, so it covers the complete element.
        if (!tsrn_asn1_enc_save(pval, *in, (int)(p - *in), it))
            goto auxerr;
        if (!tsrn_asn1_aux_cb_call(aux, ASN1_OP_D2I_POST, pval, it, nullptr))
            goto auxerr;
        *in = p;
        return 1;
    }

    default:
        return 0;
    }

// Falls through into err. Neither label frees *pval; that is left to item_ex_d2i_intern or, for
// stack elements, to template_noexp_d2i.
auxerr:
    ERR_raise(ERR_LIB_ASN1, ASN1_R_AUX_ERROR);
err:
    if (errtt != nullptr)
        ERR_add_error_data(4, "Field=", errtt->field_name != nullptr ? errtt->field_name : "",
                           ", Type=", it->sname != nullptr ? it->sname : "");
    else
        ERR_add_error_data(2, "Type=", it->sname != nullptr ? it->sname : "");
    return 0;
}

// Frees *pval when decoding gives 0 or -1, even if the caller supplied the value, so callers must
// not use an old pointer to it after a failure. Argument errors return before that and free
// nothing.
int item_ex_d2i_intern(ASN1_VALUE **pval, const unsigned char **in, long len, const ASN1_ITEM *it,
                       int tag, int aclass, char opt, ASN1_TLC *ctx, const DecodeEnv &env)
{
    if (pval == nullptr || it == nullptr || in == nullptr || (*in == nullptr && len > 0)) {
        ERR_raise(ERR_LIB_ASN1, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    int rv = item_embed_d2i(pval, in, len, it, tag, aclass, opt, ctx, 0, env);
    if (rv <= 0)
        ASN1_item_ex_free(pval, it);
    return rv;
}

}  // namespace

extern "C" {

// Unlike the two entries below, this one lets the caller set the tag, opt and the header cache,
// and can therefore return -1.
int ASN1_item_ex_d2i(ASN1_VALUE **pval, const unsigned char **in, long len, const ASN1_ITEM *it,
                     int tag, int aclass, char opt, ASN1_TLC *ctx)
{
    return item_ex_d2i_intern(pval, in, len, it, tag, aclass, opt, ctx, DecodeEnv{nullptr, nullptr});
}

ASN1_VALUE *ASN1_item_d2i_ex(ASN1_VALUE **pval, const unsigned char **in, long len,
                             const ASN1_ITEM *it, TSRN_LIB_CTX *libctx, const char *propq)
{
    ASN1_TLC c;
    // Only this field needs a start value: check_tlen fills in the others before it reads them.
    c.valid = 0;
    ASN1_VALUE *ptmpval = nullptr;
    // Without a pval the new value is held in a local slot and reaches the caller, who then owns
    // it, only as the return value.
    if (pval == nullptr)
        pval = &ptmpval;
    if (item_ex_d2i_intern(pval, in, len, it, -1, 0, 0, &c, DecodeEnv{libctx, propq}) > 0)
        return *pval;
    return nullptr;
}

ASN1_VALUE *ASN1_item_d2i(ASN1_VALUE **pval, const unsigned char **in, long len,
                          const ASN1_ITEM *it)
{
    return ASN1_item_d2i_ex(pval, in, len, it, nullptr, nullptr);
}

}  // extern "C"
