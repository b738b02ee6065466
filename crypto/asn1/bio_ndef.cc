// Indefinite-length streaming: a filter on the output writes the encoding
// of a streaming-capable value around content that the caller writes to
// the BIO the value's streaming callback chose.
#include <string.h>

#include "tessarn/asn1_stream.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"

namespace {

struct NdefSupport {
    ASN1_VALUE *val;
    const ASN1_ITEM *it;
    BIO *ndef_bio;
    BIO *out;
    // Set by the value's streaming callback: the data pointer of the
    // streamed string, which the encoder points at the content's place.
    unsigned char **boundary;
    unsigned char *derbuf;
    int derlen;
};

const ASN1_AUX *aux_of_item(const ASN1_ITEM *it)
{
    if (it->itype != ASN1_ITYPE_SEQUENCE && it->itype != ASN1_ITYPE_NDEF_SEQUENCE
        && it->itype != ASN1_ITYPE_CHOICE)
        return nullptr;
    return static_cast<const ASN1_AUX *>(it->funcs);
}

// Encodes the whole value into a new buffer kept in the record; the
// boundary must then point into it.
int encode_whole(NdefSupport *ndef)
{
    int derlen = ASN1_item_ndef_i2d(ndef->val, nullptr, ndef->it);
    if (derlen < 0)
        return 0;
    auto *buf = static_cast<unsigned char *>(TSRN_malloc(static_cast<size_t>(derlen) + 1));
    if (buf == nullptr)
        return 0;
    TSRN_free(ndef->derbuf);
    ndef->derbuf = buf;
    ndef->derlen = derlen;
    unsigned char *p = buf;
    ASN1_item_ndef_i2d(ndef->val, &p, ndef->it);
    return *ndef->boundary != nullptr && *ndef->boundary >= buf
           && *ndef->boundary <= buf + derlen;
}

// A value whose streaming start marked no place for the content names the
// string that carries it now; the encoder points that string's data at the
// content's place.
int find_content(NdefSupport *ndef)
{
    if (ndef->boundary != nullptr)
        return 1;
    const ASN1_AUX *aux = aux_of_item(ndef->it);
    ASN1_STREAM_CONTENT_ARG carg{nullptr};
    if (aux == nullptr || aux->asn1_cb == nullptr
        || aux->asn1_cb(ASN1_OP_STREAM_CONTENT, &ndef->val, ndef->it, &carg) <= 0
        || carg.content == nullptr) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_STREAMING_NOT_SUPPORTED);
        return 0;
    }
    ASN1_STRING_set0(carg.content, nullptr, 0);
    carg.content->flags |= ASN1_STRING_FLAG_NDEF;
    ndef->boundary = &carg.content->data;
    return 1;
}

// Everything of the encoding before the content.
int ndef_prefix(BIO *, unsigned char **pbuf, int *plen, void *parg)
{
    auto *ndef = *static_cast<NdefSupport **>(parg);
    if (ndef == nullptr || !find_content(ndef) || !encode_whole(ndef))
        return 0;
    *pbuf = ndef->derbuf;
    *plen = static_cast<int>(*ndef->boundary - ndef->derbuf);
    return 1;
}

// Everything after the content, once the streaming callback has finished.
int ndef_suffix(BIO *, unsigned char **pbuf, int *plen, void *parg)
{
    auto *ndef = *static_cast<NdefSupport **>(parg);
    if (ndef == nullptr || ndef->boundary == nullptr)
        return 0;
    const ASN1_AUX *aux = aux_of_item(ndef->it);
    ASN1_STREAM_ARG sarg{ndef->out, ndef->ndef_bio, ndef->boundary};
    if (aux == nullptr || aux->asn1_cb == nullptr
        || aux->asn1_cb(ASN1_OP_STREAM_POST, &ndef->val, ndef->it, &sarg) <= 0
        || !encode_whole(ndef))
        return 0;
    *pbuf = *ndef->boundary;
    *plen = ndef->derlen - static_cast<int>(*ndef->boundary - ndef->derbuf);
    return 1;
}

// Both free callbacks: the encoding buffer; the suffix's also the record.
int ndef_prefix_free(BIO *, unsigned char **pbuf, int *plen, void *parg)
{
    auto *ndef = *static_cast<NdefSupport **>(parg);
    if (ndef == nullptr)
        return 0;
    TSRN_free(ndef->derbuf);
    ndef->derbuf = nullptr;
    // The streamed string pointed into the buffer just freed.
    if (ndef->boundary != nullptr)
        *ndef->boundary = nullptr;
    *pbuf = nullptr;
    *plen = 0;
    return 1;
}

int ndef_suffix_free(BIO *b, unsigned char **pbuf, int *plen, void *parg)
{
    auto **pndef = static_cast<NdefSupport **>(parg);
    if (!ndef_prefix_free(b, pbuf, plen, parg))
        return 0;
    TSRN_free(*pndef);
    *pndef = nullptr;
    return 1;
}

}  // namespace

extern "C" BIO *BIO_new_NDEF(BIO *out, ASN1_VALUE *val, const ASN1_ITEM *it)
{
    const ASN1_AUX *aux = it != nullptr ? aux_of_item(it) : nullptr;
    if (out == nullptr || val == nullptr || aux == nullptr || aux->asn1_cb == nullptr) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_STREAMING_NOT_SUPPORTED);
        return nullptr;
    }
    auto *ndef = static_cast<NdefSupport *>(TSRN_zalloc(sizeof(NdefSupport)));
    BIO *asn_bio = BIO_new(BIO_f_asn1());
    BIO *pop_bio = nullptr;
    if (ndef == nullptr || asn_bio == nullptr)
        goto err;
    // The filter frees the record through the suffix-free callback.
    if (!BIO_asn1_set_prefix(asn_bio, ndef_prefix, ndef_prefix_free)
        || !BIO_asn1_set_suffix(asn_bio, ndef_suffix, ndef_suffix_free))
        goto err;
    if ((out = BIO_push(asn_bio, out)) == nullptr)
        goto err;
    pop_bio = asn_bio;
    {
        ASN1_STREAM_ARG sarg{out, nullptr, nullptr};
        if (aux->asn1_cb(ASN1_OP_STREAM_PRE, &val, it, &sarg) <= 0 || sarg.ndef_bio == nullptr)
            goto err;
        ndef->val = val;
        ndef->it = it;
        ndef->out = out;
        ndef->boundary = sarg.boundary;
        ndef->ndef_bio = sarg.ndef_bio;
        // Without a boundary the content's string is asked for on the
        // first write (ASN1_OP_STREAM_CONTENT).
        if (BIO_ctrl(asn_bio, BIO_C_SET_EX_ARG, 0, ndef) <= 0) {
            // Take the filter and the caller's BIO out of the content chain
            // the callback put in front of them, then free that chain.
            BIO *target = BIO_pop(asn_bio);
            BIO_pop(target);
            if (sarg.ndef_bio != asn_bio)
                BIO_free_all(sarg.ndef_bio);
            goto err;
        }
        return sarg.ndef_bio;
    }
err:
    if (pop_bio != nullptr)
        BIO_pop(pop_bio);
    BIO_free(asn_bio);
    TSRN_free(ndef);
    return nullptr;
}
