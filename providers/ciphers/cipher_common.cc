// The generic cipher context's operations: initialisation, buffered block
// update and final with PKCS#7 padding, the per-record TLS path of the CBC
// ciphers, stream update and final, the one-shot call and the parameters.
#include "cipher_common.h"

#include <cstring>

#include "../prov_ctx.h"
#include "../prov_secret_key.h"
#include "crypto/tls_cbc.h"
#include "tessarn/err.h"
#include "tessarn/proverr.h"

namespace {

using Ctx = PROV_CIPHER_GENERIC_CTX;

// Runs a cipher's life over one shared context. A set-up call fixes sizes and the mode table, an
// init stores direction, IV and key, updates feed the table's cipher function, and the final call
// settles what is left. The block path keeps unprocessed bytes in buf, counted by bufsz, from one
// update to the next, while the stream path buffers nothing here. Updates and finals are refused
// until key_set is raised by an init with a key. A nonzero tlsversion switches the block update to
// whole records and closes the block final.
Ctx *as_ctx(void *vctx)
{
    return static_cast<Ctx *>(vctx);
}

// The checks of the update and final calls, each recording its reason.
bool have_key(const Ctx *ctx)
{
    if (ctx->key_set)
        return true;
    ERR_raise(ERR_LIB_PROV, PROV_R_NO_KEY_SET);
    return false;
}

bool have_room(size_t outsize, size_t need)
{
    if (outsize >= need)
        return true;
    ERR_raise(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
    return false;
}

// The single route from the update, final and one-shot calls to the mode table; only the TLS
// record path calls the table directly. Direction, IV and key schedule come from the context, so
// callers pass nothing but buffers and a length.
bool process(Ctx *ctx, unsigned char *out, const unsigned char *in, size_t len)
{
    if (ctx->hw->cipher(ctx, out, in, len))
        return true;
    ERR_raise(ERR_LIB_PROV, PROV_R_CIPHER_OPERATION_FAILED);
    return false;
}

// Writes a byte string into an octet string or an octet pointer entry.
int set_octets(TSRN_PARAM *p, const void *data, size_t len)
{
    if (p->data_type == TSRN_PARAM_OCTET_PTR)
        return TSRN_PARAM_set_octet_ptr(p, data, len);
    return TSRN_PARAM_set_octet_string(p, data, len);
}

// Shared by all the init entry points. Key and IV are each optional: a null one leaves what an
// earlier call stored, so a caller may set the key in one call and the IV in another. The order is
// direction, IV, key, then parameters.
int cipher_generic_init_internal(Ctx *ctx, const unsigned char *key, size_t keylen,
                                 const unsigned char *iv, size_t ivlen,
                                 const TSRN_PARAM params[], int enc)
{
    // Bytes left over from an earlier message are dropped here, so a context can be started again
    // without its final having been called.
    ctx->num = 0;
    ctx->bufsz = 0;
    ctx->updated = 0;
    // Has to be set before the table's init below, which builds the key schedule for the context's
    // direction. It is a one-bit field, hence the reduction to 0 or 1.
    ctx->enc = enc ? 1 : 0;

    if (!tsrn_prov_is_running())
        return 0;

    // ECB has no IV, so one passed for it is ignored rather than rejected.
    if (iv != nullptr && ctx->mode != PROV_CIPHER_MODE_ECB) {
        if (!tsrn_cipher_generic_initiv(ctx, iv, ivlen))
            return 0;
    }
    // Starting again without an IV rewinds these three modes to the IV last supplied, because
    // processing has moved ctx->iv on. In other modes, CTR for instance, the working value stays
    // as it is.
    if (iv == nullptr && ctx->iv_set
        && (ctx->mode == PROV_CIPHER_MODE_CBC || ctx->mode == PROV_CIPHER_MODE_CFB
            || ctx->mode == PROV_CIPHER_MODE_OFB))
        std::memcpy(ctx->iv, ctx->oiv, ctx->ivlen);

    if (key != nullptr) {
        // A fixed-length cipher accepts only its own key length, in bytes. A variable-length one
        // adopts whatever length it is given, and the table's init then sees that value.
        if (ctx->variable_keylength == 0) {
            if (keylen != ctx->keylen) {
                ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH);
                return 0;
            }
        } else {
            ctx->keylen = keylen;
        }
        if (!ctx->hw->init(ctx, key, ctx->keylen))
            return 0;
        ctx->key_set = 1;
    }
    // Parameters come last, so a failure here makes the init fail although the new IV and key are
    // already stored in the context.
    if (params == nullptr || params->key == nullptr)
        return 1;
    return tsrn_cipher_generic_set_ctx_params(ctx, params);
}

// Unwraps a key object into the plain init. A null object means no key, the same as a null key
// pointer there, so the IV or parameters can still be changed alone.
int skey_init(void *vctx, void *skeydata, const unsigned char *iv, size_t ivlen,
              const TSRN_PARAM params[], int enc)
{
    const auto *key = static_cast<const PROV_SECRET_KEY *>(skeydata);
    if (key == nullptr)
        return cipher_generic_init_internal(as_ctx(vctx), nullptr, 0, iv, ivlen, params, enc);
    return cipher_generic_init_internal(as_ctx(vctx), key->data, key->length, iv, ivlen, params,
                                        enc);
}

// One TLS record, in place: encryption appends the TLS padding, decryption
// strips the explicit IV and the padding and extracts the MAC.
int tls_block_update(Ctx *ctx, unsigned char *out, size_t *outl, size_t outsize,
                     const unsigned char *in, size_t inl)
{
    // Nothing is carried between calls on this path: one call is one complete record, and buf and
    // bufsz are not touched.
    const size_t blksz = ctx->blocksize;
    // The padding is written straight after the input, which works only if input and output are
    // the same buffer. Turning padding off is refused, since TLS CBC records are always padded.
    if (in == nullptr || in != out || outsize < inl || !ctx->pad) {
        ERR_raise(ERR_LIB_PROV, PROV_R_CIPHER_OPERATION_FAILED);
        return 0;
    }
    if (ctx->enc) {
        // Between 1 and blksz bytes, never 0. With 16-byte blocks, 37 bytes get 11 bytes of value
        // 10 and become 48; 32 bytes get a whole block of value 15 and also become 48.
        const size_t padnum = blksz - (inl % blksz);
        // The room must cover the padding as well as the data. The second test keeps padnum - 1
        // within the one byte that stores it.
        if (outsize < inl + padnum || padnum > 256) {
            ERR_raise(ERR_LIB_PROV, PROV_R_CIPHER_OPERATION_FAILED);
            return 0;
        }
        // The length byte is part of the padding: padnum bytes of padnum - 1.
        std::memset(out + inl, (int)(padnum - 1), padnum);
        inl += padnum;
    }
    // Encryption has just rounded inl up to whole blocks, so the remainder test matters for
    // decryption, where the record arrives as received.
    if (inl % blksz != 0 || !ctx->hw->cipher(ctx, out, in, inl)) {
        ERR_raise(ERR_LIB_PROV, PROV_R_CIPHER_OPERATION_FAILED);
        return 0;
    }
    // The MAC of the previous record is released before the next one is extracted, or the pointer
    // to it would be overwritten and the memory lost. A MAC pointer obtained earlier from this
    // context is therefore valid only until the next record.
    if (ctx->alloced) {
        TSRN_free(ctx->tlsmac);
        ctx->alloced = 0;
        ctx->tlsmac = nullptr;
    }
    *outl = inl;
    // On decryption *outl enters as the full record length and is cut down to the payload. The
    // data is not moved: where the version has an explicit IV, the payload starts one block into
    // out.
    if (!ctx->enc
        && !tsrn_cipher_tlsunpadblock(ctx->libctx, ctx->tlsversion, out, outl, blksz,
                                      &ctx->tlsmac, &ctx->alloced, ctx->tlsmacsize, 0)) {
        ERR_raise(ERR_LIB_PROV, PROV_R_CIPHER_OPERATION_FAILED);
        return 0;
    }
    return 1;
}

}  // namespace

// ---- Set-up ----

void tsrn_cipher_generic_initkey(void *vctx, size_t kbits, size_t blkbits, size_t ivbits,
                                 unsigned int mode, uint64_t flags, const PROV_CIPHER_HW *hw,
                                 void *provctx)
{
    // Flags are only raised here, never cleared, so the context must arrive zero-filled, as the
    // newctx template allocates it. Sizes come in bits and are kept in bytes: 256 key bits become
    // a keylen of 32.
    Ctx *ctx = as_ctx(vctx);
    if ((flags & PROV_CIPHER_FLAG_INVERSE_CIPHER) != 0)
        ctx->inverse_cipher = 1;
    if ((flags & PROV_CIPHER_FLAG_VARIABLE_LENGTH) != 0)
        ctx->variable_keylength = 1;
    ctx->pad = 1;
    ctx->keylen = kbits / 8;
    ctx->ivlen = ivbits / 8;
    ctx->hw = hw;
    ctx->mode = mode;
    ctx->blocksize = blkbits / 8;
    if (provctx != nullptr)
        ctx->libctx = reinterpret_cast<TSRN_LIB_CTX *>(static_cast<TsrnProvCtx *>(provctx)->libctx);
}

int tsrn_cipher_generic_einit(void *vctx, const unsigned char *key, size_t keylen,
                              const unsigned char *iv, size_t ivlen, const TSRN_PARAM params[])
{
    return cipher_generic_init_internal(as_ctx(vctx), key, keylen, iv, ivlen, params, 1);
}

int tsrn_cipher_generic_dinit(void *vctx, const unsigned char *key, size_t keylen,
                              const unsigned char *iv, size_t ivlen, const TSRN_PARAM params[])
{
    return cipher_generic_init_internal(as_ctx(vctx), key, keylen, iv, ivlen, params, 0);
}

int tsrn_cipher_generic_skey_einit(void *vctx, void *skeydata, const unsigned char *iv,
                                   size_t ivlen, const TSRN_PARAM params[])
{
    return skey_init(vctx, skeydata, iv, ivlen, params, 1);
}

int tsrn_cipher_generic_skey_dinit(void *vctx, void *skeydata, const unsigned char *iv,
                                   size_t ivlen, const TSRN_PARAM params[])
{
    return skey_init(vctx, skeydata, iv, ivlen, params, 0);
}

// The length must match exactly; a short IV is not padded and a long one is not cut. Two copies
// are kept because iv changes as data is processed, while oiv stays as the value to rewind to and
// to report as "iv".
int tsrn_cipher_generic_initiv(PROV_CIPHER_GENERIC_CTX *ctx, const unsigned char *iv,
                               size_t ivlen)
{
    // The second test protects the fixed 16-byte arrays should the context's own ivlen be larger
    // than they are.
    if (ivlen != ctx->ivlen || ivlen > sizeof(ctx->iv)) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_IV_LENGTH);
        return 0;
    }
    ctx->iv_set = 1;
    std::memcpy(ctx->iv, iv, ivlen);
    std::memcpy(ctx->oiv, iv, ivlen);
    return 1;
}

void tsrn_cipher_generic_reset_ctx(PROV_CIPHER_GENERIC_CTX *ctx)
{
    // Only an owned MAC is freed. When alloced is 0, tlsmac may point into a caller's output
    // buffer, as the stream update leaves it.
    if (ctx != nullptr && ctx->alloced) {
        TSRN_free(ctx->tlsmac);
        ctx->alloced = 0;
        ctx->tlsmac = nullptr;
    }
}

// Expects dst to be a whole copy of src already, so its tlsmac still points at the source's
// memory. Without a copy of its own, both contexts would free the same block.
int tsrn_cipher_generic_dupctx_tlsmac(PROV_CIPHER_GENERIC_CTX *dst,
                                      const PROV_CIPHER_GENERIC_CTX *src)
{
    if (!src->alloced || src->tlsmac == nullptr)
        return 1;
    dst->tlsmac = static_cast<unsigned char *>(TSRN_malloc(src->tlsmacsize));
    if (dst->tlsmac == nullptr) {
        // The copied flag has to be cleared, because the caller responds to the failure by freeing
        // dst.
        dst->alloced = 0;
        return 0;
    }
    std::memcpy(dst->tlsmac, src->tlsmac, src->tlsmacsize);
    return 1;
}

// ---- Block buffer helpers ----

size_t tsrn_cipher_fillblock(unsigned char *buf, size_t *buflen, size_t blocksize,
                             const unsigned char **in, size_t *inlen)
{
    // Tops up a partly filled buffer and advances the caller's pointer and length. The result is
    // the number of whole-block bytes left in the input. With 10 bytes held, blocks of 16 and 40
    // bytes of input, 6 are taken, 34 remain and 32 is returned; the last 2 are for
    // tsrn_cipher_trailingdata.
    const size_t missing = blocksize - *buflen;
    const size_t take = *inlen < missing ? *inlen : missing;
    if (take > 0)
        std::memcpy(buf + *buflen, *in, take);
    *buflen += take;
    *in += take;
    *inlen -= take;
    return *inlen - *inlen % blocksize;
}

// Stores what is left of the input after the whole blocks. On success *inlen is 0, which the block
// update takes as its sign of completion.
int tsrn_cipher_trailingdata(unsigned char *buf, size_t *buflen, size_t blocksize,
                             const unsigned char **in, size_t *inlen)
{
    if (*inlen == 0)
        return 1;
    // Filling the buffer exactly is allowed: padded decryption parks a complete block here until
    // it is known whether more data follows.
    if (*buflen + *inlen > blocksize) {
        ERR_raise(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    std::memcpy(buf + *buflen, *in, *inlen);
    *buflen += *inlen;
    *in += *inlen;
    *inlen = 0;
    return 1;
}

// Each added byte holds the count of added bytes: 11 held bytes in a 16-byte block are followed by
// five bytes of 5, and an empty buffer becomes sixteen bytes of 16. *buflen is left alone, so the
// caller must treat the buffer as one full block.
void tsrn_cipher_padblock(unsigned char *buf, size_t *buflen, size_t blocksize)
{
    const unsigned char pad = (unsigned char)(blocksize - *buflen);
    for (size_t i = *buflen; i < blocksize; i++)
        buf[i] = pad;
}

// Takes exactly one decrypted block and shortens *buflen to the data in it. A last byte of 4
// requires bytes 12 to 15 of a 16-byte block to be 4 and leaves 12; a last byte of 16 leaves 0,
// which is valid.
int tsrn_cipher_unpadblock(unsigned char *buf, size_t *buflen, size_t blocksize)
{
    if (*buflen != blocksize) {
        ERR_raise(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    const size_t pad = buf[blocksize - 1];
    // There is always at least one padding byte, so 0 is as wrong as a count beyond the block. The
    // upper limit also keeps the loop below inside the buffer.
    if (pad == 0 || pad > blocksize) {
        ERR_raise(ERR_LIB_PROV, PROV_R_BAD_DECRYPT);
        return 0;
    }
    for (size_t i = 0; i < pad; i++) {
        if (buf[blocksize - 1 - i] != pad) {
            ERR_raise(ERR_LIB_PROV, PROV_R_BAD_DECRYPT);
            return 0;
        }
    }
    *buflen = blocksize - pad;
    return 1;
}

int tsrn_cipher_tlsunpadblock(TSRN_LIB_CTX *libctx, unsigned int tlsversion, unsigned char *buf,
                              size_t *buflen, size_t blocksize, unsigned char **mac,
                              int *alloced, size_t macsize, int aead)
{
    // The version decides the record layout: from TLS 1.1 on, and in DTLS, one block of IV
    // precedes the data, while TLS 1.0 carries none. Any other version fails, and with it the
    // record update.
    switch (tlsversion) {
    case 0x0303:  // TLS 1.2
    case 0xFEFD:  // DTLS 1.2
    case 0x0302:  // TLS 1.1
    case 0xFEFF:  // DTLS 1.0
    case 0x0100:  // pre-standard DTLS
        // Skip the explicit IV; a record without one is refused.
        if (*buflen < blocksize)
            return 0;
        buf += blocksize;
        *buflen -= blocksize;
        [[fallthrough]];
    case 0x0301:  // TLS 1.0
        // The length is passed twice: by address, to be reduced to the payload, and by value, as
        // the record length after any IV was taken off.
        return cbc_unpad_and_extract_mac(buflen, *buflen, buf, mac, alloced, blocksize, macsize,
                                         aead, libctx);
    default:
        return 0;
    }
}

// ---- Update and final ----

int tsrn_cipher_generic_block_update(void *vctx, unsigned char *out, size_t *outl,
                                     size_t outsize, const unsigned char *in, size_t inl)
{
    Ctx *ctx = as_ctx(vctx);
    if (!have_key(ctx))
        return 0;
    // From here on the TLS path replaces buffering altogether; see tls_block_update for what it
    // asks of its buffers.
    if (ctx->tlsversion > 0)
        return tls_block_update(ctx, out, outl, outsize, in, inl);

    const size_t blksz = ctx->blocksize;
    // Counts the output of both steps below, the buffered block and the direct blocks, and reaches
    // *outl only on success.
    size_t outlint = 0;
    size_t nextblocks;
    // Older bytes must go first to keep the data in order. If the buffer is still not full
    // afterwards, the input is used up and nothing is processed in this call.
    if (ctx->bufsz != 0)
        nextblocks = tsrn_cipher_fillblock(ctx->buf, &ctx->bufsz, blksz, &in, &inl);
    else
        nextblocks = inl - inl % blksz;

    // A full buffer is processed unless it may be the padded last block.
    if (ctx->bufsz == blksz && (ctx->enc || inl > 0 || !ctx->pad)) {
        if (!have_room(outsize, blksz))
            return 0;
        if (!process(ctx, out, ctx->buf, blksz))
            return 0;
        ctx->bufsz = 0;
        outlint = blksz;
        out += blksz;
    }
    if (nextblocks > 0) {
        // Decrypting with padding holds the last whole block back for final.
        if (!ctx->enc && ctx->pad && nextblocks == inl) {
            // Compares input length, not output room: it guards the subtraction below against
            // wrapping around.
            if (!have_room(inl, blksz))
                return 0;
            nextblocks -= blksz;
        }
        outlint += nextblocks;
        // outsize is the room from the start of the output, so it is compared with the running
        // total, including a buffered block already written.
        if (!have_room(outsize, outlint))
            return 0;
    }
    // Tested again because holding a block back may have brought the count to 0, as with exactly
    // 16 bytes of padded decryption.
    if (nextblocks > 0) {
        if (!process(ctx, out, in, nextblocks))
            return 0;
        in += nextblocks;
        inl -= nextblocks;
    }
    // Keeps the partial block, or the whole block held back above, for the next update or final.
    if (inl != 0 && !tsrn_cipher_trailingdata(ctx->buf, &ctx->bufsz, blksz, &in, &inl))
        return 0;
    *outl = outlint;
    return inl == 0;
}

int tsrn_cipher_generic_block_final(void *vctx, unsigned char *out, size_t *outl,
                                    size_t outsize)
{
    Ctx *ctx = as_ctx(vctx);
    const size_t blksz = ctx->blocksize;
    if (!tsrn_prov_is_running())
        return 0;
    if (!have_key(ctx))
        return 0;
    // A record is complete after its update, so there is nothing to finish in TLS mode and the
    // call is an error.
    if (ctx->tlsversion > 0) {
        ERR_raise(ERR_LIB_PROV, PROV_R_CIPHER_OPERATION_FAILED);
        return 0;
    }
    if (ctx->enc) {
        // Padding is added even when the data ended on a block boundary, giving a whole extra
        // block; otherwise decryption could not tell data from padding. Without padding the total
        // must be a multiple of the block size: nothing held is success, a partial block is an
        // error.
        if (ctx->pad) {
            tsrn_cipher_padblock(ctx->buf, &ctx->bufsz, blksz);
        } else if (ctx->bufsz == 0) {
            *outl = 0;
            return 1;
        } else if (ctx->bufsz != blksz) {
            ERR_raise(ERR_LIB_PROV, PROV_R_WRONG_FINAL_BLOCK_LENGTH);
            return 0;
        }
        if (!have_room(outsize, blksz))
            return 0;
        if (!process(ctx, out, ctx->buf, blksz))
            return 0;
        ctx->bufsz = 0;
        *outl = blksz;
        return 1;
    }

    // Padded decryption must end with exactly one full block, the one the update held back. An
    // empty buffer is acceptable only with padding off, when every whole block has already been
    // written.
    if (ctx->bufsz != blksz) {
        if (ctx->bufsz == 0 && !ctx->pad) {
            *outl = 0;
            return 1;
        }
        ERR_raise(ERR_LIB_PROV, PROV_R_WRONG_FINAL_BLOCK_LENGTH);
        return 0;
    }
    // Decrypted inside buf rather than into out, so that the padding is removed first and the
    // caller needs room only for the remaining data, from 0 to blksz bytes.
    if (!process(ctx, ctx->buf, ctx->buf, blksz))
        return 0;
    if (ctx->pad && !tsrn_cipher_unpadblock(ctx->buf, &ctx->bufsz, blksz))
        return 0;
    if (!have_room(outsize, ctx->bufsz))
        return 0;
    if (ctx->bufsz > 0)
        std::memcpy(out, ctx->buf, ctx->bufsz);
    *outl = ctx->bufsz;
    ctx->bufsz = 0;
    return 1;
}

int tsrn_cipher_generic_stream_update(void *vctx, unsigned char *out, size_t *outl,
                                      size_t outsize, const unsigned char *in, size_t inl)
{
    Ctx *ctx = as_ctx(vctx);
    if (!have_key(ctx))
        return 0;
    // Returning early also keeps out[inl - 1] below from being read with a length of 0.
    if (inl == 0) {
        *outl = 0;
        return 1;
    }
    // Output is as long as the input at this point; the TLS trimming below only shortens the
    // reported length, so room for the full input is needed.
    if (!have_room(outsize, inl))
        return 0;
    if (!process(ctx, out, in, inl))
        return 0;
    *outl = inl;
    // Works backwards from the end of the record, each step on the length the one before left.
    // With 64 bytes, a last byte of 7, removetlsfixed of 16 and a MAC of 20, *outl goes 64, 56,
    // 40, 20, and tlsmac is out + 20.
    if (!ctx->enc && ctx->tlsversion > 0) {
        // Stitched ciphers: strip the padding, the fixed part and the MAC.
        if (ctx->removetlspad) {
            const size_t padnum = out[inl - 1];
            // The last byte counts the padding bytes before it, so one more is removed for the
            // byte itself. The check keeps the unsigned length from wrapping.
            if (*outl < padnum + 1)
                return 0;
            *outl -= padnum + 1;
        }
        if (ctx->removetlsfixed) {
            if (*outl < ctx->removetlsfixed)
                return 0;
            *outl -= ctx->removetlsfixed;
        }
        if (ctx->tlsmacsize > 0) {
            if (*outl < ctx->tlsmacsize)
                return 0;
            // Points into the caller's output and leaves alloced unset, so the MAC can be read
            // only while that buffer is intact, and the context does not free it.
            ctx->tlsmac = out + *outl - ctx->tlsmacsize;
            *outl -= ctx->tlsmacsize;
        }
    }
    return 1;
}

// The stream update writes everything it is given, so no output remains and the buffer arguments
// are unused.
int tsrn_cipher_generic_stream_final(void *vctx, unsigned char *, size_t *outl, size_t)
{
    Ctx *ctx = as_ctx(vctx);
    if (!tsrn_prov_is_running())
        return 0;
    if (!have_key(ctx))
        return 0;
    *outl = 0;
    return 1;
}

// Passes the input straight to the mode in one call, without buffering, padding or TLS handling.
// Bytes held by an earlier block update are neither used nor cleared, and the output length equals
// inl.
int tsrn_cipher_generic_cipher(void *vctx, unsigned char *out, size_t *outl, size_t outsize,
                               const unsigned char *in, size_t inl)
{
    Ctx *ctx = as_ctx(vctx);
    if (!tsrn_prov_is_running())
        return 0;
    if (!have_key(ctx))
        return 0;
    if (!have_room(outsize, inl))
        return 0;
    if (!process(ctx, out, in, inl))
        return 0;
    *outl = inl;
    return 1;
}

// ---- Parameters ----

namespace {

// Descriptors only: name, type and size, with no data attached. The table must agree with the keys
// that tsrn_cipher_generic_get_params decodes, and the entry with a null key ends it, as in the
// two tables below.
const TSRN_PARAM cipher_known_gettable_params[] = {
    {TSRN_CIPHER_PARAM_MODE, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned int), 0},
    {TSRN_CIPHER_PARAM_KEYLEN, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {TSRN_CIPHER_PARAM_IVLEN, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {TSRN_CIPHER_PARAM_BLOCK_SIZE, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {TSRN_CIPHER_PARAM_AEAD, TSRN_PARAM_INTEGER, nullptr, sizeof(int), 0},
    {TSRN_CIPHER_PARAM_CUSTOM_IV, TSRN_PARAM_INTEGER, nullptr, sizeof(int), 0},
    {TSRN_CIPHER_PARAM_CTS, TSRN_PARAM_INTEGER, nullptr, sizeof(int), 0},
    {TSRN_CIPHER_PARAM_TLS1_MULTIBLOCK, TSRN_PARAM_INTEGER, nullptr, sizeof(int), 0},
    {TSRN_CIPHER_PARAM_HAS_RAND_KEY, TSRN_PARAM_INTEGER, nullptr, sizeof(int), 0},
    {TSRN_CIPHER_PARAM_ENCRYPT_THEN_MAC, TSRN_PARAM_INTEGER, nullptr, sizeof(int), 0},
    {nullptr, 0, nullptr, 0, 0},
};

const TSRN_PARAM cipher_known_gettable_ctx_params[] = {
    {TSRN_CIPHER_PARAM_KEYLEN, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {TSRN_CIPHER_PARAM_IVLEN, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {TSRN_CIPHER_PARAM_PADDING, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned int), 0},
    {TSRN_CIPHER_PARAM_NUM, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned int), 0},
    {TSRN_CIPHER_PARAM_IV, TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {TSRN_CIPHER_PARAM_UPDATED_IV, TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {TSRN_CIPHER_PARAM_TLS_MAC, TSRN_PARAM_OCTET_PTR, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};

// Key length is missing because the generic setter does not decode it, although the shared setter
// underneath can apply it for families that do.
const TSRN_PARAM cipher_known_settable_ctx_params[] = {
    {TSRN_CIPHER_PARAM_PADDING, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned int), 0},
    {TSRN_CIPHER_PARAM_NUM, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned int), 0},
    {TSRN_CIPHER_PARAM_USE_BITS, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned int), 0},
    {TSRN_CIPHER_PARAM_TLS_VERSION, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned int),
     0},
    {TSRN_CIPHER_PARAM_TLS_MAC_SIZE, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {nullptr, 0, nullptr, 0, 0},
};

}  // namespace

const TSRN_PARAM *tsrn_cipher_generic_gettable_params(void *)
{
    return cipher_known_gettable_params;
}

const TSRN_PARAM *tsrn_cipher_generic_gettable_ctx_params(void *, void *)
{
    return cipher_known_gettable_ctx_params;
}

const TSRN_PARAM *tsrn_cipher_generic_settable_ctx_params(void *, void *)
{
    return cipher_known_settable_ctx_params;
}

// Answers from the arguments alone, without a context, so it can describe an algorithm before any
// has been created. Entries that were not asked for keep a null slot and are skipped.
int tsrn_cipher_generic_get_params(TSRN_PARAM params[], unsigned int mode, uint64_t flags,
                                   size_t kbits, size_t blkbits, size_t ivbits)
{
    // The values index the slots filled by the decoder, and N, being last, is their count. A new
    // parameter goes before N and needs a row in keys.
    enum { MODE, AEAD, CUSTIV, CTS, MULTI, RANDKEY, ETM, KEYLEN, BLKSZ, IVLEN, N };
    static const TSRN_CIPHER_PARAM_KEY keys[] = {
        {TSRN_CIPHER_PARAM_MODE, MODE},
        {TSRN_CIPHER_PARAM_AEAD, AEAD},
        {TSRN_CIPHER_PARAM_CUSTOM_IV, CUSTIV},
        {TSRN_CIPHER_PARAM_CTS, CTS},
        {TSRN_CIPHER_PARAM_TLS1_MULTIBLOCK, MULTI},
        {TSRN_CIPHER_PARAM_HAS_RAND_KEY, RANDKEY},
        {TSRN_CIPHER_PARAM_ENCRYPT_THEN_MAC, ETM},
        {TSRN_CIPHER_PARAM_KEYLEN, KEYLEN},
        {TSRN_CIPHER_PARAM_BLOCK_SIZE, BLKSZ},
        {TSRN_CIPHER_PARAM_IVLEN, IVLEN},
    };
    const TSRN_PARAM *c[N];
    if (!tsrn_cipher_decode_params(params, keys, N, c, N))
        return 0;
    TSRN_PARAM *p[N];
    // The decoder yields const entries, but these come from the caller's writable params array, so
    // casting the const away to fill them in is valid.
    for (int i = 0; i < N; i++)
        p[i] = const_cast<TSRN_PARAM *>(c[i]);
    struct FlagSlot {
        int slot;
        uint64_t bit;
    };
    // Each flag is reported as 0 or 1, not as its bit value: encrypt-then-MAC, bit 0x10000000,
    // reads as 1. The variable-length and inverse-cipher flags are internal and have no entry
    // here.
    static const FlagSlot flag_slots[] = {
        {AEAD, PROV_CIPHER_FLAG_AEAD},
        {CUSTIV, PROV_CIPHER_FLAG_CUSTOM_IV},
        {CTS, PROV_CIPHER_FLAG_CTS},
        {MULTI, PROV_CIPHER_FLAG_TLS1_MULTIBLOCK},
        {RANDKEY, PROV_CIPHER_FLAG_RAND_KEY},
        {ETM, PROV_CIPHER_FLAG_ENC_THEN_MAC},
    };
    bool ok = p[MODE] == nullptr || TSRN_PARAM_set_uint(p[MODE], mode);
    for (const FlagSlot &f : flag_slots)
        ok = ok && (p[f.slot] == nullptr || TSRN_PARAM_set_int(p[f.slot], (flags & f.bit) != 0));
    ok = ok && (p[KEYLEN] == nullptr || TSRN_PARAM_set_size_t(p[KEYLEN], kbits / 8))
         && (p[BLKSZ] == nullptr || TSRN_PARAM_set_size_t(p[BLKSZ], blkbits / 8))
         && (p[IVLEN] == nullptr || TSRN_PARAM_set_size_t(p[IVLEN], ivbits / 8));
    if (!ok) {
        ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_SET_PARAMETER);
        return 0;
    }
    return 1;
}

int tsrn_cipher_common_get_ctx_params(PROV_CIPHER_GENERIC_CTX *ctx,
                                      const PROV_CIPHER_GET_PARAMS *p)
{
    // Stops at the first entry that cannot be written; those before it are already filled in. "iv"
    // is answered from oiv, the IV as supplied, and "updated IV" from iv, which moves with the
    // data.
    const bool ok =
        (p->ivlen == nullptr || TSRN_PARAM_set_size_t(p->ivlen, ctx->ivlen))
        && (p->padding == nullptr || TSRN_PARAM_set_uint(p->padding, ctx->pad))
        && (p->iv == nullptr || set_octets(p->iv, ctx->oiv, ctx->ivlen))
        && (p->updated_iv == nullptr || set_octets(p->updated_iv, ctx->iv, ctx->ivlen))
        && (p->num == nullptr || TSRN_PARAM_set_uint(p->num, ctx->num))
        && (p->keylen == nullptr || TSRN_PARAM_set_size_t(p->keylen, ctx->keylen))
        && (p->tlsmac == nullptr || TSRN_PARAM_set_octet_ptr(p->tlsmac, ctx->tlsmac, ctx->tlsmacsize));
    if (!ok) {
        ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_SET_PARAMETER);
        return 0;
    }
    return 1;
}

// Applies entries one at a time, in this fixed order rather than the caller's. If one cannot be
// read, those handled before it stay in effect.
int tsrn_cipher_common_set_ctx_params(PROV_CIPHER_GENERIC_CTX *ctx,
                                      const PROV_CIPHER_SET_PARAMS *p)
{
    unsigned int u;
    size_t sz;
    if (p->padding != nullptr) {
        if (!TSRN_PARAM_get_uint(p->padding, &u))
            goto fail;
        ctx->pad = u != 0;
    }
    if (p->use_bits != nullptr) {
        if (!TSRN_PARAM_get_uint(p->use_bits, &u))
            goto fail;
        ctx->use_bits = u != 0;
    }
    if (p->tlsversion != nullptr) {
        if (!TSRN_PARAM_get_uint(p->tlsversion, &u))
            goto fail;
        // A nonzero version moves the block update to whole records and makes the stream update
        // trim decrypted ones; 0 returns both to ordinary data.
        ctx->tlsversion = u;
    }
    if (p->tlsmacsize != nullptr) {
        if (!TSRN_PARAM_get_size_t(p->tlsmacsize, &sz))
            goto fail;
        ctx->tlsmacsize = sz;
    }
    if (p->num != nullptr) {
        if (!TSRN_PARAM_get_uint(p->num, &u) || (ctx->blocksize != 0 && u >= ctx->blocksize))
            goto fail;
        ctx->num = u;
    }
    if (p->keylen != nullptr) {
        if (!TSRN_PARAM_get_size_t(p->keylen, &sz))
            goto fail;
        // The schedule in place was built for the old length, so the context counts as having no
        // key until an init supplies one. Setting the same length again leaves the key usable.
        if (ctx->keylen != sz) {
            ctx->keylen = sz;
            ctx->key_set = 0;
        }
    }
    return 1;
fail:
    ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER);
    return 0;
}

int tsrn_cipher_generic_get_ctx_params(void *vctx, TSRN_PARAM params[])
{
    enum { IVLEN, PADDING, IV, UPDATED_IV, NUM, KEYLEN, TLSMAC, N };
    static const TSRN_CIPHER_PARAM_KEY keys[] = {
        {TSRN_CIPHER_PARAM_IVLEN, IVLEN},     {TSRN_CIPHER_PARAM_PADDING, PADDING},
        {TSRN_CIPHER_PARAM_IV, IV},           {TSRN_CIPHER_PARAM_UPDATED_IV, UPDATED_IV},
        {TSRN_CIPHER_PARAM_NUM, NUM},         {TSRN_CIPHER_PARAM_KEYLEN, KEYLEN},
        {TSRN_CIPHER_PARAM_TLS_MAC, TLSMAC},
    };
    const TSRN_PARAM *c[N];
    if (!tsrn_cipher_decode_params(params, keys, N, c, N))
        return 0;
    auto m = [&](int i) { return const_cast<TSRN_PARAM *>(c[i]); };
    // Filled by position, so the order must follow the members of PROV_CIPHER_GET_PARAMS.
    const PROV_CIPHER_GET_PARAMS p = {m(IVLEN), m(PADDING), m(IV),    m(UPDATED_IV),
                                      m(NUM),   m(KEYLEN),  m(TLSMAC)};
    return tsrn_cipher_common_get_ctx_params(as_ctx(vctx), &p);
}

int tsrn_cipher_generic_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    enum { PADDING, USE_BITS, TLSVERSION, TLSMACSIZE, NUM, N };
    static const TSRN_CIPHER_PARAM_KEY keys[] = {
        {TSRN_CIPHER_PARAM_PADDING, PADDING},
        {TSRN_CIPHER_PARAM_USE_BITS, USE_BITS},
        {TSRN_CIPHER_PARAM_TLS_VERSION, TLSVERSION},
        {TSRN_CIPHER_PARAM_TLS_MAC_SIZE, TLSMACSIZE},
        {TSRN_CIPHER_PARAM_NUM, NUM},
    };
    const TSRN_PARAM *c[N];
    if (!tsrn_cipher_decode_params(params, keys, N, c, N))
        return 0;
    // Also positional. The last member, keylen, is null, so the shared setter leaves the key
    // length and key_set alone when called from here.
    const PROV_CIPHER_SET_PARAMS p = {c[PADDING], c[USE_BITS], c[TLSVERSION],
                                      c[TLSMACSIZE], c[NUM], nullptr};
    return tsrn_cipher_common_set_ctx_params(as_ctx(vctx), &p);
}
