// PKCS#7 content chains: the digest and cipher BIOs that data passes
// through when a message is written or read, finishing a message (digests,
// signatures, stored content), and checking signer-info signatures.
#include <limits.h>
#include <stddef.h>
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/bio.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/evp.h>
#include <tessarn/evp_pkey.h>
#include <tessarn/objects.h>
#include <tessarn/pkcs7.h>
#include <tessarn/rand.h>
#include <tessarn/x509_cert.h>

#include "crypto/x509_algor.h"
#include "internal/obj_nids.h"
#include "pk7_local.h"

namespace {

// Builds and finishes the BIO chains that PKCS#7 content flows through, and makes and checks
// signer signatures. PKCS7_dataInit puts the digest BIOs first, then a cipher BIO for the
// enveloped types, then the caller's BIO or one made here. After the content has passed through,
// PKCS7_dataFinal reads the digests out of that same chain, signs for each signer that has a key,
// and stores the content. Verification finds its digest in such a chain too. Digest states are
// copied before they are finished, so several signers can share one. The message's owner context
// supplies the library context and property query throughout.
int type_nid(const PKCS7 *p7)
{
    return OBJ_obj2nid(p7->type);
}

TSRN_LIB_CTX *libctx_of(const PKCS7_OWNER_CTX *ctx)
{
    return tsrn_pkcs7_ctx_get0_libctx(ctx);
}

const char *propq_of(const PKCS7_OWNER_CTX *ctx)
{
    return tsrn_pkcs7_ctx_get0_propq(ctx);
}

// A memory BIO that reports end of file, rather than asking to retry, when
// it is empty.
BIO *new_eof_mem_bio()
{
    BIO *b = BIO_new(BIO_s_mem());
    if (b != nullptr)
        BIO_set_mem_eof_return(b, 0);
    return b;
}

// The digest NID a signer's digest field names: the digest itself, or the
// digest of a signature algorithm written there instead.
int digest_nid_of(int md_type)
{
    // For example, sha256WithRSAEncryption yields the NID of SHA-256, while SHA-256 itself is no
    // signature algorithm and comes back unchanged. A signature algorithm with no separate digest
    // also comes back unchanged.
    int dig = NID_undef;
    if (OBJ_find_sigid_algs(md_type, &dig, nullptr) && dig != NID_undef)
        return dig;
    return md_type;
}

// The encryption key of every recipient: the content key encrypted under
// the recipient's public key.
int encrypt_for_recipient(PKCS7_RECIP_INFO *ri, const unsigned char *key, int keylen,
                          const PKCS7_OWNER_CTX *ctx)
{
    // Without a certificate there is no public key to encrypt to. The failure makes the caller
    // give up the whole message.
    if (ri->recipient_cert == nullptr)
        return 0;
    EVP_PKEY *pkey = X509_get0_pubkey(ri->recipient_cert);
    if (pkey == nullptr)
        return 0;
    EVP_PKEY_CTX *pctx = EVP_PKEY_CTX_new_from_pkey(libctx_of(ctx), pkey, propq_of(ctx));
    if (pctx == nullptr)
        return 0;
    int ret = 0;
    unsigned char *ek = nullptr;
    size_t eklen = 0;
    // The first encrypt call has no output buffer and only reports the size needed. The second may
    // lower eklen to the true length, which must fit an int because ASN.1 string lengths are ints.
    if (EVP_PKEY_encrypt_init(pctx) > 0
        && EVP_PKEY_encrypt(pctx, nullptr, &eklen, key, (size_t)keylen) > 0
        && (ek = static_cast<unsigned char *>(TSRN_malloc(eklen))) != nullptr
        && EVP_PKEY_encrypt(pctx, ek, &eklen, key, (size_t)keylen) > 0 && eklen <= INT_MAX) {
        ASN1_STRING_set0(ri->enc_key, ek, (int)eklen);
        // enc_key now owns the buffer, so the pointer is cleared to keep the shared free below
        // from releasing it.
        ek = nullptr;
        ret = 1;
    }
    TSRN_free(ek);
    EVP_PKEY_CTX_free(pctx);
    return ret;
}

// The cipher BIO of the enveloped types: a fresh key and IV, the
// algorithm's parameters, and the key encrypted for every recipient.
BIO *make_cipher_bio(PKCS7_ENC_CONTENT *ec, STACK_OF(PKCS7_RECIP_INFO) *rsk,
                     const PKCS7_OWNER_CTX *ctx)
{
    // PKCS7_dataInit has already refused a null content_cipher, so it is used here unchecked.
    const EVP_CIPHER *evp_cipher = ec->content_cipher;
    BIO *btmp = BIO_new(BIO_f_cipher());
    if (btmp == nullptr) {
        ERR_raise(ERR_LIB_PKCS7, ERR_R_BIO_LIB);
        return nullptr;
    }
    EVP_CIPHER_CTX *cctx = nullptr;
    unsigned char key[EVP_MAX_KEY_LENGTH];
    unsigned char iv[EVP_MAX_IV_LENGTH];
    int keylen = 0, ivlen = 0;
    bool ok = false;
    // The context belongs to the BIO and is freed with it. Setting it up here is what makes the
    // BIO encrypt.
    BIO_get_cipher_ctx(btmp, &cctx);
    X509_ALGOR *xalg = ec->algorithm;
    {
        ASN1_OBJECT *obj = OBJ_nid2obj(EVP_CIPHER_get_type(evp_cipher));
        if (cctx == nullptr || obj == nullptr)
            goto end;
        ASN1_OBJECT_free(xalg->algorithm);
        xalg->algorithm = obj;
        ivlen = EVP_CIPHER_get_iv_length(evp_cipher);
        if (ivlen > 0 && RAND_bytes_ex(libctx_of(ctx), iv, (size_t)ivlen, 0) <= 0)
            goto end;
        // A failed fetch is not an error, because the cipher given by the caller is used instead.
        // The mark discards the entries the attempt left in the error queue.
        ERR_set_mark();
        EVP_CIPHER *fetched = EVP_CIPHER_fetch(libctx_of(ctx), EVP_CIPHER_get0_name(evp_cipher),
                                               propq_of(ctx));
        ERR_pop_to_mark();
        // This first init sets the cipher alone. The key length and the random key depend on it,
        // so key and IV follow in a second init.
        const int r = EVP_CipherInit_ex(cctx, fetched != nullptr ? fetched : evp_cipher, nullptr,
                                        nullptr, nullptr, 1);
        EVP_CIPHER_free(fetched);
        if (r <= 0)
            goto end;
        keylen = EVP_CIPHER_CTX_get_key_length(cctx);
        // The length is checked against the buffer before the key is written into it. For a cipher
        // without an IV, iv was never filled, so null is passed instead.
        if (keylen <= 0 || keylen > (int)sizeof(key) || EVP_CIPHER_CTX_rand_key(cctx, key) <= 0
            || EVP_CipherInit_ex(cctx, nullptr, nullptr, key, ivlen > 0 ? iv : nullptr, 1) <= 0)
            goto end;
        if (ivlen > 0) {
            if (xalg->parameter == nullptr && (xalg->parameter = ASN1_TYPE_new()) == nullptr)
                goto end;
            // The parameter, which carries the IV to the reader, is taken from the context and can
            // be written only after the second init. On failure it is removed so that no
            // half-filled value remains.
            if (EVP_CIPHER_param_to_asn1(cctx, xalg->parameter) <= 0) {
                ASN1_TYPE_free(xalg->parameter);
                xalg->parameter = nullptr;
                goto end;
            }
        }
        // One recipient that cannot be served fails the whole operation, so a message is not
        // produced that some listed recipient could not open.
        for (int i = 0; i < sk_PKCS7_RECIP_INFO_num(rsk); i++)
            if (!encrypt_for_recipient(sk_PKCS7_RECIP_INFO_value(rsk, i), key, keylen, ctx))
                goto end;
        ok = true;
    }
end:
    // Runs on success as well as failure: the cipher context holds the key it needs, and this
    // stack copy must not remain.
    TESSARN_wipe(key, sizeof(key));
    if (!ok) {
        BIO_free(btmp);
        return nullptr;
    }
    return btmp;
}

// The octet string that receives the content when a message is finished;
// *ok false on error.
ASN1_OCTET_STRING *final_octets(PKCS7 *p7, bool *ok)
{
    *ok = true;
    // Returns a pointer into the message, not a copy. Null with *ok true means there is nowhere to
    // store the content, which is the normal case for detached data.
    switch (type_nid(p7)) {
    case NID_pkcs7_data:
        return p7->d.data;
    case NID_pkcs7_signedAndEnvelopedData:
    case NID_pkcs7_envelopedData: {
        PKCS7_ENC_CONTENT *ec = type_nid(p7) == NID_pkcs7_envelopedData
                                    ? p7->d.enveloped->enc_data
                                    : p7->d.signed_and_enveloped->enc_data;
        // A message under construction may have no string for the ciphertext yet, so one is
        // created and left in the message.
        if (ec->enc_data == nullptr && (ec->enc_data = ASN1_OCTET_STRING_new()) == nullptr) {
            ERR_raise(ERR_LIB_PKCS7, ERR_R_ASN1_LIB);
            *ok = false;
        }
        return ec->enc_data;
    }
    case NID_pkcs7_signedData:
    case NID_pkcs7_digestData: {
        PKCS7 *inner = type_nid(p7) == NID_pkcs7_signedData ? p7->d.sign->contents
                                                            : p7->d.digest->contents;
        if (inner == nullptr) {
            ERR_raise(ERR_LIB_PKCS7, PKCS7_R_NO_CONTENT);
            *ok = false;
            return nullptr;
        }
        // A detached message must not carry its content, so the inner data is dropped here.
        // PKCS7_dataFinal still has the digests, which were gathered in the BIO chain.
        if (type_nid(inner) == NID_pkcs7_data && p7->detached) {
            ASN1_OCTET_STRING_free(inner->d.data);
            inner->d.data = nullptr;
            return nullptr;
        }
        return PKCS7_get0_content_octets(inner);
    }
    default:
        ERR_raise(ERR_LIB_PKCS7, PKCS7_R_UNSUPPORTED_CONTENT_TYPE);
        *ok = false;
        return nullptr;
    }
}

// Signs one signer: through its signed attributes when it has some (a
// signing time added when absent, the message digest set), else the
// content digest directly.
int sign_signer(PKCS7 *p7, PKCS7_SIGNER_INFO *si, BIO *bio, EVP_MD_CTX *ctx_tmp)
{
    EVP_MD_CTX *mdc = nullptr;
    const int nid = OBJ_obj2nid(si->digest_alg->algorithm);
    if (PKCS7_find_digest(&mdc, bio, nid) == nullptr)
        return 0;
    // Works on a copy, since finishing a digest ends it and another signer may need the same one
    // from the chain.
    if (!EVP_MD_CTX_copy_ex(ctx_tmp, mdc))
        return 0;
    if (TESSARN_sk_num(si->auth_attr) > 0) {
        // A signing time already present is kept, so a caller can set one beforehand.
        ASN1_TYPE *st = PKCS7_get_signed_attribute(si, NID_signingTime);
        if ((st == nullptr || st->value.ptr == nullptr)
            && !PKCS7_add0_attrib_signing_time(si, nullptr)) {
            ERR_raise_data(ERR_LIB_PKCS7, ERR_R_PKCS7_LIB, "do_pkcs7_signed_attrib");
            return 0;
        }
        unsigned char md_data[EVP_MAX_MD_SIZE];
        unsigned int md_len = 0;
        // Finishes the copied content digest. The signature made below covers the attributes, and
        // this value among them is what ties it to the content.
        if (!tsrn_pkcs7_attr_digest_final(ctx_tmp, md_data, &md_len)) {
            ERR_raise_data(ERR_LIB_PKCS7, ERR_R_EVP_LIB, "do_pkcs7_signed_attrib");
            return 0;
        }
        // Must come before the signing call, which encodes the attributes as they stand at that
        // moment.
        if (!PKCS7_add1_attrib_message_digest(si, md_data, (int)md_len)) {
            ERR_raise_data(ERR_LIB_PKCS7, ERR_R_PKCS7_LIB, "do_pkcs7_signed_attrib");
            return 0;
        }
        return PKCS7_SIGNER_INFO_sign(si);
    }
    if (tsrn_pkcs7_key_is_one_pass(si->signing_key)) {
        // The signature covers the content itself, kept in the memory BIO
        // at the end of the chain.
        BIO *mbio = BIO_find_type(bio, BIO_TYPE_MEM);
        char *data = nullptr;
        // The value -1 stands for a missing memory BIO, so one test covers both that and a failed
        // query. An empty content gives 0 and is signed normally.
        const long n = mbio != nullptr ? BIO_get_mem_data(mbio, &data) : -1;
        if (n < 0) {
            ERR_raise(ERR_LIB_PKCS7, PKCS7_R_UNABLE_TO_FIND_MEM_BIO);
            return 0;
        }
        return tsrn_pkcs7_sign_one_pass(&p7->ctx, si->signing_key,
                                        reinterpret_cast<const unsigned char *>(data), (size_t)n,
                                        si->enc_digest);
    }
    // The key's size is the largest signature it can make. abuflen receives the actual length,
    // which may be smaller.
    const int size = EVP_PKEY_get_size(si->signing_key);
    if (size <= 0)
        return 0;
    unsigned char *abuf = static_cast<unsigned char *>(TSRN_malloc((size_t)size));
    if (abuf == nullptr)
        return 0;
    unsigned int abuflen = 0;
    if (!EVP_SignFinal_ex(ctx_tmp, abuf, &abuflen, si->signing_key, libctx_of(&p7->ctx),
                          propq_of(&p7->ctx))) {
        TSRN_free(abuf);
        ERR_raise(ERR_LIB_PKCS7, ERR_R_EVP_LIB);
        return 0;
    }
    // The string takes over abuf, so it is freed here only when signing fails.
    ASN1_STRING_set0(si->enc_digest, abuf, (int)abuflen);
    return 1;
}

}  // namespace

extern "C" {

// Appends a digest BIO for alg to the chain in *pbio, or starts the chain with it. With two
// algorithms the first stays at the head and the second follows it. On failure it frees its own
// BIO and leaves the chain as it was.
int pkcs7_bio_add_digest(BIO **pbio, X509_ALGOR *alg, const PKCS7_OWNER_CTX *ctx)
{
    BIO *btmp = BIO_new(BIO_f_md());
    if (btmp == nullptr) {
        ERR_raise(ERR_LIB_PKCS7, ERR_R_BIO_LIB);
        return 0;
    }
    char name[50];
    OBJ_obj2txt(name, sizeof(name), alg->algorithm, 0);
    // Errors from the fetch are dropped and replaced by a single unknown-digest error.
    ERR_set_mark();
    EVP_MD *md = EVP_MD_fetch(libctx_of(ctx), name, propq_of(ctx));
    ERR_pop_to_mark();
    if (md == nullptr) {
        ERR_raise(ERR_LIB_PKCS7, PKCS7_R_UNKNOWN_DIGEST_TYPE);
        BIO_free(btmp);
        return 0;
    }
    // A digest BIO takes controls only with a BIO after it: a null sink
    // stands there while the digest is installed.
    BIO *sink = BIO_new(BIO_s_null());
    // Stays 0 when no sink could be made, so that case is handled by the same failure branch as a
    // refused digest.
    long r = 0;
    if (sink != nullptr) {
        BIO_set_next(btmp, sink);
        r = BIO_set_md(btmp, md);
        // The sink is unlinked before it is freed, or btmp would keep a pointer to freed memory.
        BIO_set_next(btmp, nullptr);
        BIO_free(sink);
    }
    EVP_MD_free(md);
    if (r <= 0) {
        ERR_raise(ERR_LIB_PKCS7, ERR_R_BIO_LIB);
        BIO_free(btmp);
        return 0;
    }
    if (*pbio == nullptr) {
        *pbio = btmp;
    } else if (BIO_push(*pbio, btmp) == nullptr) {
        ERR_raise(ERR_LIB_PKCS7, ERR_R_BIO_LIB);
        BIO_free(btmp);
        return 0;
    }
    return 1;
}

// Returns the head of the chain, to which content is written or from which it is read. With bio
// given, it becomes the tail. With bio null, a tail is made here: a null sink, a memory BIO, or a
// memory BIO preloaded with the message's content.
BIO *PKCS7_dataInit(PKCS7 *p7, BIO *bio)
{
    if (p7 == nullptr) {
        ERR_raise(ERR_LIB_PKCS7, PKCS7_R_INVALID_NULL_POINTER);
        return nullptr;
    }
    // The union d is tested through its common pointer, so the cases below can use the member for
    // their type without checking it again.
    if (p7->d.ptr == nullptr) {
        ERR_raise(ERR_LIB_PKCS7, PKCS7_R_NO_CONTENT);
        return nullptr;
    }
    const int nid = type_nid(p7);
    // The locals that stay null for a given type switch off the matching steps after the switch,
    // so each type gets just the BIOs it needs.
    TESSARN_STACK *md_sk = nullptr;
    STACK_OF(PKCS7_RECIP_INFO) *rsk = nullptr;
    PKCS7_ENC_CONTENT *ec = nullptr;
    X509_ALGOR *single_md = nullptr;
    ASN1_OCTET_STRING *os = nullptr;
    BIO *out = nullptr, *bio_out = bio;
    // Passed on when the inner content is copied, so that a message being streamed can be told
    // apart from a complete one.
    const int streaming = (p7->stream_flags & PKCS7_STREAM_FLAG) != 0;

    switch (nid) {
    case NID_pkcs7_signedData:
        md_sk = p7->d.sign->md_algs;
        if (p7->d.sign->contents == nullptr) {
            ERR_raise(ERR_LIB_PKCS7, PKCS7_R_NO_CONTENT);
            return nullptr;
        }
        os = pkcs7_copy_inner_data(p7->d.sign->contents, streaming);
        break;
    case NID_pkcs7_data:
        break;
    case NID_pkcs7_signedAndEnvelopedData:
        md_sk = p7->d.signed_and_enveloped->md_algs;
        // The combined type needs the digests and the cipher, so it goes on into the enveloped
        // case, which picks its members by nid.
        [[fallthrough]];
    case NID_pkcs7_envelopedData:
        rsk = nid == NID_pkcs7_envelopedData ? p7->d.enveloped->recipientinfo
                                             : p7->d.signed_and_enveloped->recipientinfo;
        ec = nid == NID_pkcs7_envelopedData ? p7->d.enveloped->enc_data
                                            : p7->d.signed_and_enveloped->enc_data;
        if (ec == nullptr || ec->content_cipher == nullptr) {
            ERR_raise(ERR_LIB_PKCS7, PKCS7_R_CIPHER_NOT_INITIALIZED);
            return nullptr;
        }
        break;
    case NID_pkcs7_digestData:
        single_md = p7->d.digest->md;
        if (p7->d.digest->contents == nullptr) {
            ERR_raise(ERR_LIB_PKCS7, PKCS7_R_NO_CONTENT);
            return nullptr;
        }
        os = pkcs7_copy_inner_data(p7->d.digest->contents, streaming);
        break;
    default:
        ERR_raise(ERR_LIB_PKCS7, PKCS7_R_UNSUPPORTED_CONTENT_TYPE);
        return nullptr;
    }

    // One digest BIO is added per listed algorithm. PKCS7_find_digest later searches for them by
    // type, so their order does not affect the result.
    for (int i = 0; i < TESSARN_sk_num(md_sk); i++)
        if (!pkcs7_bio_add_digest(&out, static_cast<X509_ALGOR *>(TESSARN_sk_value(md_sk, i)),
                                  &p7->ctx))
            goto err;
    if (single_md != nullptr && !pkcs7_bio_add_digest(&out, single_md, &p7->ctx))
        goto err;
    // The cipher goes after the digests, so on writing they see the plaintext and only the
    // ciphertext reaches the tail.
    if (ec != nullptr) {
        BIO *btmp = make_cipher_bio(ec, rsk, &p7->ctx);
        if (btmp == nullptr)
            goto err;
        if (out == nullptr)
            out = btmp;
        else
            BIO_push(out, btmp);
    }
    if (bio_out == nullptr) {
        if (nid == NID_pkcs7_signedData && PKCS7_get_detached(p7) > 0) {
            // A one-pass signer without signed attributes signs the content
            // itself: keep it until the message is finished.
            bio_out = tsrn_pkcs7_needs_content(p7, nullptr) ? new_eof_mem_bio()
                                                            : BIO_new(BIO_s_null());
        } else if (os != nullptr && os->length > 0) {
            // Existing content is loaded into the tail, so reading from the head returns it and
            // feeds the digests on the way. A short write discards the BIO and counts as a
            // failure.
            bio_out = new_eof_mem_bio();
            if (bio_out != nullptr && BIO_write(bio_out, os->data, os->length) != os->length) {
                BIO_free(bio_out);
                bio_out = nullptr;
            }
        } else {
            bio_out = new_eof_mem_bio();
        }
        if (bio_out == nullptr)
            goto err;
    }
    if (out != nullptr)
        BIO_push(out, bio_out);
    else
        out = bio_out;
    // Its bytes have been copied into the tail if they were needed, so the copy can go.
    ASN1_OCTET_STRING_free(os);
    return out;

// The caller's bio is linked in only after the last step that can fail, so freeing the chain here
// does not touch it.
err:
    ASN1_OCTET_STRING_free(os);
    BIO_free_all(out);
    return nullptr;
}

// Returns the first digest BIO at or after bio whose type is nid, with its context in *pmd. The
// context still belongs to the BIO, so the caller copies it if the running digest must survive.
BIO *PKCS7_find_digest(EVP_MD_CTX **pmd, BIO *bio, int nid)
{
    for (;;) {
        bio = BIO_find_type(bio, BIO_TYPE_MD);
        if (bio == nullptr) {
            ERR_raise(ERR_LIB_PKCS7, PKCS7_R_UNABLE_TO_FIND_MESSAGE_DIGEST);
            return nullptr;
        }
        BIO_get_md_ctx(bio, pmd);
        if (*pmd == nullptr) {
            ERR_raise(ERR_LIB_PKCS7, ERR_R_INTERNAL_ERROR);
            return nullptr;
        }
        if (EVP_MD_get_type(EVP_MD_CTX_get0_md(*pmd)) == nid)
            return bio;
        // Steps past the BIO just examined. Without this the search would find the same one again
        // and loop forever.
        bio = BIO_get_next(bio);
    }
}

// Call this once all content has gone through the chain from PKCS7_dataInit and been flushed, as
// the digests are read here. It returns 1 on success and 0 on failure, and it does not free bio.
int PKCS7_dataFinal(PKCS7 *p7, BIO *bio)
{
    if (p7 == nullptr) {
        ERR_raise(ERR_LIB_PKCS7, PKCS7_R_INVALID_NULL_POINTER);
        return 0;
    }
    if (p7->d.ptr == nullptr) {
        ERR_raise(ERR_LIB_PKCS7, PKCS7_R_NO_CONTENT);
        return 0;
    }
    EVP_MD_CTX *ctx_tmp = EVP_MD_CTX_new();
    if (ctx_tmp == nullptr) {
        ERR_raise(ERR_LIB_PKCS7, ERR_R_EVP_LIB);
        return 0;
    }
    int ret = 0;
    bool ok = true;
    const int nid = type_nid(p7);
    // Fetches the destination before signing. For detached data this also removes the inner
    // content.
    ASN1_OCTET_STRING *os = final_octets(p7, &ok);
    if (!ok)
        goto end;

    if (nid == NID_pkcs7_digestData) {
        EVP_MD_CTX *mdc = nullptr;
        unsigned char md_data[EVP_MAX_MD_SIZE];
        unsigned int md_len = 0;
        // The chain's own digest is finished directly, without a copy, because digested data has a
        // single digest and no signers.
        if (PKCS7_find_digest(&mdc, bio, OBJ_obj2nid(p7->d.digest->md->algorithm)) == nullptr
            || !EVP_DigestFinal_ex(mdc, md_data, &md_len)
            || !ASN1_OCTET_STRING_set(p7->d.digest->digest, md_data, (int)md_len))
            goto end;
    } else if (nid == NID_pkcs7_signedData || nid == NID_pkcs7_signedAndEnvelopedData) {
        STACK_OF(PKCS7_SIGNER_INFO) *si_sk = PKCS7_get0_signer_infos(p7);
        for (int i = 0; i < sk_PKCS7_SIGNER_INFO_num(si_sk); i++) {
            PKCS7_SIGNER_INFO *si = sk_PKCS7_SIGNER_INFO_value(si_sk, i);
            // A signer without a key cannot be signed here, so it is passed over and keeps
            // whatever signature it already has.
            if (si->signing_key == nullptr)
                continue;
            // All signers share ctx_tmp, which is safe to reuse because each call begins by
            // copying the digest state over it.
            if (!sign_signer(p7, si, bio, ctx_tmp))
                goto end;
        }
    }

    // Nothing is stored for detached signed data, so a null os is success here, while the next
    // test treats it as failure for the other cases.
    if (nid == NID_pkcs7_signedData && PKCS7_get_detached(p7) > 0) {
        ret = 1;
        goto end;
    }
    if (os == nullptr)
        goto end;
    // Streamed content has already gone out through the chain, so there is nothing to copy back
    // into the message.
    if (p7->stream_flags & PKCS7_STREAM_FLAG) {
        ret = 1;
        goto end;
    }
    {
        BIO *btmp = BIO_find_type(bio, BIO_TYPE_MEM);
        if (btmp == nullptr) {
            ERR_raise(ERR_LIB_PKCS7, PKCS7_R_UNABLE_TO_FIND_MEM_BIO);
            goto end;
        }
        char *contents = nullptr;
        const long contlen = BIO_get_mem_data(btmp, &contents);
        // The length is checked before the cast to int, and the bytes are copied, so the message
        // does not depend on the chain staying alive.
        if (contlen < 0 || contlen > INT_MAX
            || !ASN1_OCTET_STRING_set(os, reinterpret_cast<unsigned char *>(contents),
                                      (int)contlen))
            goto end;
        BIO_set_mem_eof_return(btmp, 0);
        ret = 1;
    }
end:
    EVP_MD_CTX_free(ctx_tmp);
    return ret;
}

// Signs the DER encoding of the signer's attributes and stores the result in enc_digest. The
// attributes must be final, because a later change to them would no longer match the signature.
// Returns 1 on success and 0 on failure.
int PKCS7_SIGNER_INFO_sign(PKCS7_SIGNER_INFO *si)
{
    const PKCS7_OWNER_CTX *ctx = si->owner_ctx;
    const int dig_nid = digest_nid_of(OBJ_obj2nid(si->digest_alg->algorithm));
    const char *mdname = OBJ_nid2sn(dig_nid);
    if (mdname == nullptr || dig_nid == NID_undef)
        return 0;
    EVP_MD_CTX *mctx = EVP_MD_CTX_new();
    if (mctx == nullptr) {
        ERR_raise(ERR_LIB_PKCS7, ERR_R_EVP_LIB);
        return 0;
    }
    unsigned char *abuf = nullptr, *sig = nullptr;
    size_t siglen = 0;
    int ret = 0;
    // Uses the signing form of the attributes, which is sorted and carries the SET tag, not the
    // tagged form found in the message.
    const int alen = ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE *>(si->auth_attr), &abuf,
                                   PKCS7_ATTR_SIGN_it());
    // Such keys take the whole input in one call, so the digest-and-update sequence below is not
    // used for them.
    if (alen > 0 && tsrn_pkcs7_key_is_one_pass(si->signing_key)) {
        ret = tsrn_pkcs7_sign_one_pass(ctx, si->signing_key, abuf, (size_t)alen, si->enc_digest);
        goto end;
    }
    // The first final call reports the largest possible size and the second writes the signature
    // and sets its true length. Short-circuiting stops the chain at the first failure, with sig
    // still null or owned here.
    if (alen <= 0
        || EVP_DigestSignInit_ex(mctx, nullptr, mdname, libctx_of(ctx), propq_of(ctx),
                                 si->signing_key, nullptr)
               <= 0
        || EVP_DigestSignUpdate(mctx, abuf, (size_t)alen) <= 0
        || EVP_DigestSignFinal(mctx, nullptr, &siglen) <= 0 || siglen > INT_MAX
        || (sig = static_cast<unsigned char *>(TSRN_malloc(siglen))) == nullptr
        || EVP_DigestSignFinal(mctx, sig, &siglen) <= 0)
        goto end;
    ASN1_STRING_set0(si->enc_digest, sig, (int)siglen);
    // Cleared because enc_digest owns the buffer now and the exit below frees sig unconditionally.
    sig = nullptr;
    ret = 1;
end:
    TSRN_free(abuf);
    TSRN_free(sig);
    EVP_MD_CTX_free(mctx);
    return ret;
}

int PKCS7_signatureVerify(BIO *bio, PKCS7 *p7, PKCS7_SIGNER_INFO *si, X509 *x509)
{
    return tsrn_pkcs7_signature_verify_data(bio, p7, si, x509, nullptr, 0);
}

// Checks one signer against the digests in bio. The result is 1 for a good signature, -1 when a
// check of the signature fails or its key or value is missing, and 0 for most other errors, so
// callers must test for greater than 0. data and len may supply the content for a one-pass key
// without attributes.
int tsrn_pkcs7_signature_verify_data(BIO *bio, PKCS7 *p7, PKCS7_SIGNER_INFO *si, X509 *x509,
                                     const unsigned char *data, size_t len)
{
    EVP_MD_CTX *mdc_tmp = EVP_MD_CTX_new();
    if (mdc_tmp == nullptr) {
        ERR_raise(ERR_LIB_PKCS7, ERR_R_EVP_LIB);
        return 0;
    }
    int ret = 0;
    EVP_MD_CTX *mdc = nullptr;
    EVP_MD *md = nullptr;
    unsigned char *abuf = nullptr;
    const PKCS7_OWNER_CTX *ctx = &p7->ctx;
    const int nid = type_nid(p7);
    const int md_type = OBJ_obj2nid(si->digest_alg->algorithm);
    const int dig_nid = digest_nid_of(md_type);
    EVP_PKEY *pkey = X509_get0_pubkey(x509);
    const bool one_pass = tsrn_pkcs7_key_is_one_pass(pkey) != 0;
    if (nid != NID_pkcs7_signedData && nid != NID_pkcs7_signedAndEnvelopedData) {
        ERR_raise(ERR_LIB_PKCS7, PKCS7_R_WRONG_PKCS7_TYPE);
        goto end;
    }
    for (BIO *btmp = bio;;) {
        btmp = btmp != nullptr ? BIO_find_type(btmp, BIO_TYPE_MD) : nullptr;
        if (btmp == nullptr) {
            ERR_raise(ERR_LIB_PKCS7, PKCS7_R_UNABLE_TO_FIND_MESSAGE_DIGEST);
            goto end;
        }
        BIO_get_md_ctx(btmp, &mdc);
        if (mdc == nullptr) {
            ERR_raise(ERR_LIB_PKCS7, ERR_R_INTERNAL_ERROR);
            goto end;
        }
        const int t = EVP_MD_get_type(EVP_MD_CTX_get0_md(mdc));
        // Some signers put a signature algorithm in the digest field, so a digest BIO may match
        // either the NID as written or the digest it implies.
        if (t == md_type || t == dig_nid)
            break;
        btmp = BIO_get_next(btmp);
    }
    // The copy leaves the chain's digest running, so further signers can be checked against the
    // same bio.
    if (!EVP_MD_CTX_copy_ex(mdc_tmp, mdc))
        goto end;
    if (pkey == nullptr || si->enc_digest == nullptr) {
        ret = -1;
        goto end;
    }
    if (one_pass && TESSARN_sk_num(si->auth_attr) <= 0) {
        // No signed attributes: the signature covers the content itself.
        if (data == nullptr) {
            // With no data from the caller, the content stored in the message is used. That is
            // possible only for signed data that is not detached, so the other cases end in an
            // error.
            const ASN1_OCTET_STRING *os =
                nid == NID_pkcs7_signedData ? PKCS7_get0_content_octets(p7->d.sign->contents)
                                            : nullptr;
            if (PKCS7_get_detached(p7) > 0 || os == nullptr) {
                ERR_raise(ERR_LIB_PKCS7, PKCS7_R_NO_CONTENT);
                goto end;
            }
            data = os->data;
            len = (size_t)os->length;
        }
        ret = tsrn_pkcs7_verify_one_pass(ctx, pkey, data, len, si->enc_digest) ? 1 : -1;
        goto end;
    }

    // With attributes there are two links to check: the content must match the digest stored in
    // them, and the signature must match the attributes. Either alone would prove nothing about
    // the content.
    if (TESSARN_sk_num(si->auth_attr) > 0) {
        unsigned char md_dat[EVP_MAX_MD_SIZE];
        unsigned int md_len = 0;
        if (!tsrn_pkcs7_attr_digest_final(mdc_tmp, md_dat, &md_len))
            goto end;
        const ASN1_TYPE *mdt = PKCS7_get_signed_attribute(si, NID_messageDigest);
        // The attribute comes from the message, so its type is confirmed before the value is read
        // as an octet string.
        if (mdt == nullptr || mdt->type != V_ASN1_OCTET_STRING
            || mdt->value.octet_string == nullptr) {
            ERR_raise(ERR_LIB_PKCS7, PKCS7_R_UNABLE_TO_FIND_MESSAGE_DIGEST);
            goto end;
        }
        const ASN1_OCTET_STRING *message_digest = mdt->value.octet_string;
        // The lengths are compared first, so memcmp reads no further than either value holds.
        if ((unsigned int)message_digest->length != md_len
            || memcmp(message_digest->data, md_dat, md_len) != 0) {
            ERR_raise(ERR_LIB_PKCS7, PKCS7_R_DIGEST_FAILURE);
            ret = -1;
            goto end;
        }
        // Encodes the attributes in their received order, since the signature depends on the exact
        // bytes.
        const int alen = ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE *>(si->auth_attr),
                                       &abuf, PKCS7_ATTR_VERIFY_it());
        if (alen <= 0) {
            ERR_raise(ERR_LIB_PKCS7, ERR_R_ASN1_LIB);
            ret = -1;
            goto end;
        }
        if (one_pass) {
            ret = tsrn_pkcs7_verify_one_pass(ctx, pkey, abuf, (size_t)alen, si->enc_digest) ? 1
                                                                                           : -1;
            goto end;
        }
        // mdc_tmp was used up by the content digest, so it is started again for the attributes.
        // dig_nid is used because md_type may name a signature algorithm.
        md = EVP_MD_fetch(libctx_of(ctx), OBJ_nid2sn(dig_nid), propq_of(ctx));
        if (md == nullptr || !EVP_DigestInit_ex(mdc_tmp, md, nullptr))
            goto end;
        if (!EVP_DigestUpdate(mdc_tmp, abuf, (size_t)alen))
            goto end;
    }
    {
        const ASN1_OCTET_STRING *os = si->enc_digest;
        // Both routes meet here: mdc_tmp holds the attribute bytes if there were any, and the
        // content otherwise.
        if (EVP_VerifyFinal_ex(mdc_tmp, os->data, (unsigned int)os->length, pkey,
                               libctx_of(ctx), propq_of(ctx))
            <= 0) {
            ERR_raise(ERR_LIB_PKCS7, PKCS7_R_SIGNATURE_FAILURE);
            ret = -1;
            goto end;
        }
        ret = 1;
    }
end:
    TSRN_free(abuf);
    EVP_MD_free(md);
    EVP_MD_CTX_free(mdc_tmp);
    return ret;
}

}  // extern "C"
