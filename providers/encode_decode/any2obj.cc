// The store object decoders and the decoder chains the store loaders build
// from them.
#include "any2obj.h"

#include <stdint.h>
#include <string.h>

#include "../common/param_reader.h"
#include "../digests/digest_common.h"
#include "tessarn/evp.h"
#include "../prov_ctx.h"
#include "crypto/asn1.h"
#include "crypto/prov_util.h"
#include "internal/codec.h"
#include "tessarn/buffer.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/params.h"
#include "tessarn/pem.h"
#include "tessarn/proverr.h"
#include "tessarn/store.h"

namespace {

// The cast drops the signature, so the compiler cannot check an entry. The function id next to it
// has to match the function's real type.
#define FN(f) reinterpret_cast<TSRN_FUNC_PTR>(f)

// Key blob and PVK bodies larger than this are not read.
constexpr uint64_t kMaxBodyLen = 102400;
// A header is read before the body size is known, so these lengths must cover what the matching
// parse function needs.
constexpr size_t kBlobHeaderLen = 16;
constexpr size_t kPvkHeaderLen = 24;
constexpr size_t kRawReadLen = 2048;

// provctx is borrowed and is not freed with the context. data_structure starts out empty through
// the zeroed allocation, and hand_on takes an empty string to mean that no structure was set.
struct Any2ObjCtx {
    void *provctx;
    char data_structure[32];
};

void *any2obj_newctx(void *provctx)
{
    auto *ctx = static_cast<Any2ObjCtx *>(TSRN_zalloc(sizeof(Any2ObjCtx)));
    if (ctx != nullptr)
        ctx->provctx = provctx;
    return ctx;
}

void any2obj_freectx(void *vctx)
{
    TSRN_free(vctx);
}

const TSRN_PARAM kSettable[] = {
    {TSRN_OBJECT_PARAM_DATA_STRUCTURE, TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};

const TSRN_PARAM *any2obj_settable_ctx_params(void *)
{
    return kSettable;
}

int any2obj_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    auto *ctx = static_cast<Any2ObjCtx *>(vctx);
    if (ctx == nullptr)
        return 0;
    static const tsrn_prov::Key keys[] = {{TSRN_OBJECT_PARAM_DATA_STRUCTURE, 0}};
    tsrn_prov::Decoded d;
    if (!tsrn_prov::decode(params, keys, &d))
        return 0;
    // A missing structure name is not an error, and the value set earlier stays in place.
    if (d.p[0] == nullptr)
        return 1;
    // The getter wants the address of a pointer. Pointing buf at the array places the text inside
    // the context, bounded by its 32 bytes.
    char *buf = ctx->data_structure;
    return TSRN_PARAM_get_utf8_string(d.p[0], &buf, sizeof(ctx->data_structure));
}

// Hands one object on: the optional strings first, then its kind and bytes.
int hand_on(const Any2ObjCtx *ctx, const char *data_type, const char *input_type, int kind,
            const BUF_MEM *mem, TSRN_CALLBACK *data_cb, void *data_cbarg)
{
    // Six slots are exactly the maximum: three optional strings, the kind, the data and the end
    // marker. Another parameter needs a larger array.
    TSRN_PARAM params[6];
    TSRN_PARAM *p = params;
    if (data_type != nullptr)
        *p++ = TSRN_PARAM_construct_utf8_string(TSRN_OBJECT_PARAM_DATA_TYPE,
                                                const_cast<char *>(data_type), 0);
    if (input_type != nullptr)
        *p++ = TSRN_PARAM_construct_utf8_string(TSRN_OBJECT_PARAM_INPUT_TYPE,
                                                const_cast<char *>(input_type), 0);
    if (ctx->data_structure[0] != '\0')
        *p++ = TSRN_PARAM_construct_utf8_string(TSRN_OBJECT_PARAM_DATA_STRUCTURE,
                                                const_cast<char *>(ctx->data_structure), 0);
    *p++ = TSRN_PARAM_construct_int(TSRN_STORE_OBJECT_PARAM_TYPE, &kind);
    *p++ = TSRN_PARAM_construct_octet_string(TSRN_OBJECT_PARAM_DATA, mem->data, mem->length);
    *p = TSRN_PARAM_construct_end();
    // The parameters point at the local kind and at mem, which the decoders free soon after this
    // returns, so the callback must copy what it wants to keep. Its result becomes the result of
    // the decode call.
    return data_cb(params, data_cbarg);
}

// Read buffers may hold private keys: they are wiped before release.
void buf_clear_free(BUF_MEM *mem)
{
    if (mem == nullptr)
        return;
    // The wipe covers max, the whole allocation, and not just length, which raw2obj_decode cuts
    // down to the bytes it received.
    if (mem->data != nullptr)
        TESSARN_wipe(mem->data, mem->max);
    BUF_MEM_free(mem);
}

// Reads exactly len bytes at offset off of mem (grown to off + len); 1 when
// all of them came.
int read_exact(BIO *in, BUF_MEM *mem, size_t off, size_t len)
{
    size_t got = 0;
    // A BIO may deliver less than was asked for, so reading goes on until len bytes are there. A
    // len of 0 succeeds without a read, which covers an empty body.
    while (got < len) {
        size_t want = len - got;
        // BIO_read takes its length as an int, so larger requests are split.
        int r = BIO_read(in, mem->data + off + got, want > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(want));
        if (r <= 0)
            return 0;
        got += static_cast<size_t>(r);
    }
    return 1;
}

// Input that does not parse as DER yields 1 without a call to data_cb. That reports no object
// instead of a failure, so a caller can go on to other formats. An object that is found goes out
// with kind unknown and no type names, because its content is not examined here.
int der2obj_decode(void *vctx, TSRN_CORE_BIO *cin, int, TSRN_CALLBACK *data_cb, void *data_cbarg,
                   TSRN_PASSPHRASE_CALLBACK *, void *)
{
    auto *ctx = static_cast<Any2ObjCtx *>(vctx);
    BIO *in = tsrn_bio_new_from_core_bio(ctx->provctx, cin);
    if (in == nullptr)
        return 0;
    BUF_MEM *mem = nullptr;
    // Errors raised by a failed read are dropped along with the mark, since input in another
    // format is an expected case.
    ERR_set_mark();
    const bool got = asn1_d2i_read_bio(in, &mem) >= 0;
    ERR_pop_to_mark();
    BIO_free(in);
    int ok = 1;
    if (got && mem != nullptr)
        ok = hand_on(ctx, nullptr, nullptr, TSRN_STORE_OBJECT_UNKNOWN, mem, data_cb, data_cbarg);
    buf_clear_free(mem);
    return ok;
}

// Reads a header of hlen bytes, lets parse find the body length and the key
// type (false: no object), and reads the body behind it. Result: 1 with the
// whole object in *out, 1 with *out null for no object, 0 on a fatal error.
template <typename Parse>
int read_header_and_body(BIO *in, size_t hlen, Parse parse, BUF_MEM **out, bool *isdss)
{
    *out = nullptr;
    BUF_MEM *mem = BUF_MEM_new();
    if (mem == nullptr || BUF_MEM_grow_clean(mem, hlen) == 0) {
        ERR_raise(ERR_LIB_PEM, ERR_R_BUF_LIB);
        buf_clear_free(mem);
        return 0;
    }
    uint64_t body = 0;
    // The mark covers only reading and parsing the header. The allocation errors raised above and
    // below lie outside it and stay on the queue, as they are fatal.
    ERR_set_mark();
    const bool header_ok = read_exact(in, mem, 0, hlen)
                           && parse(reinterpret_cast<const unsigned char *>(mem->data), hlen,
                                    &body, isdss);
    ERR_pop_to_mark();
    // The size comes from the input, so it is checked before memory is reserved for it. A body of
    // 102400 bytes is accepted, while 102401 counts as no object.
    if (!header_ok || body > kMaxBodyLen) {
        buf_clear_free(mem);
        return 1;
    }
    // The buffer grows with the header kept at its front, so the object handed on is header and
    // body in one piece.
    if (BUF_MEM_grow_clean(mem, hlen + static_cast<size_t>(body)) == 0) {
        ERR_raise(ERR_LIB_PEM, ERR_R_BUF_LIB);
        buf_clear_free(mem);
        return 0;
    }
    ERR_set_mark();
    const bool body_ok = read_exact(in, mem, hlen, static_cast<size_t>(body));
    ERR_pop_to_mark();
    // A truncated body is treated like a foreign format: the partial data is wiped and no object
    // is reported.
    if (!body_ok) {
        buf_clear_free(mem);
        return 1;
    }
    *out = mem;
    return 1;
}

// Shared path for the two formats that announce their own size; they differ only in header length,
// parse function and input type name. The return value is 0 for a fatal error or a failing
// callback, and 1 when an object was accepted or none was found.
int container_decode(Any2ObjCtx *ctx, TSRN_CORE_BIO *cin, size_t hlen,
                     bool (*parse)(const unsigned char *, size_t, uint64_t *, bool *),
                     const char *input_type, TSRN_CALLBACK *data_cb, void *data_cbarg)
{
    BIO *in = tsrn_bio_new_from_core_bio(ctx->provctx, cin);
    if (in == nullptr)
        return 0;
    BUF_MEM *mem = nullptr;
    bool isdss = false;
    int ok = read_header_and_body(in, hlen, parse, &mem, &isdss);
    BIO_free(in);
    // isdss is meaningful only when mem is set, because parse must have succeeded for that.
    if (ok && mem != nullptr)
        ok = hand_on(ctx, isdss ? "DSA" : "RSA", input_type, TSRN_STORE_OBJECT_PKEY, mem,
                     data_cb, data_cbarg);
    buf_clear_free(mem);
    return ok;
}

// A blob header of either kind, public or private. The body length is
// computed from a bit length of up to 32 bits, so in 64 bits.
bool parse_blob_header(const unsigned char *p, size_t len, uint64_t *body, bool *isdss)
{
    uint32_t magic = 0, bitlen = 0;
    int dss = -1, pub = -1;
    if (tsrn_do_blob_header(&p, len, &magic, &bitlen, &dss, &pub) <= 0)
        return false;
    // Both divisions round up, to whole bytes for nb and to half-length numbers for hnb. A
    // 2048-bit RSA key has nb = 256 and hnb = 128, so the body is 256 + 4 = 260 bytes if public
    // and 512 + 640 + 4 = 1156 if private. A public 1024-bit DSA key takes 3 * 128 + 44 = 428.
    const uint64_t nb = (static_cast<uint64_t>(bitlen) + 7) / 8;
    const uint64_t hnb = (static_cast<uint64_t>(bitlen) + 15) / 16;
    if (dss)
        *body = pub ? 3 * nb + 44 : 2 * nb + 64;
    else
        *body = pub ? nb + 4 : 2 * nb + 5 * hnb + 4;
    *isdss = dss != 0;
    return true;
}

bool parse_pvk_header(const unsigned char *p, size_t len, uint64_t *body, bool *isdss)
{
    // The body is salt plus key, so lengths of 16 and 600 give 616. The sum is formed in 64 bits
    // because two large 32-bit lengths could otherwise wrap to a small number and pass the size
    // limit.
    int dss = -1;
    uint32_t saltlen = 0, keylen = 0;
    if (!tsrn_do_PVK_header(&p, len, 0, &dss, &saltlen, &keylen))
        return false;
    *body = static_cast<uint64_t>(saltlen) + keylen;
    *isdss = dss != 0;
    return true;
}

int msblob2obj_decode(void *vctx, TSRN_CORE_BIO *cin, int, TSRN_CALLBACK *data_cb,
                      void *data_cbarg, TSRN_PASSPHRASE_CALLBACK *, void *)
{
    return container_decode(static_cast<Any2ObjCtx *>(vctx), cin, kBlobHeaderLen,
                            parse_blob_header, "msblob", data_cb, data_cbarg);
}

int pvk2obj_decode(void *vctx, TSRN_CORE_BIO *cin, int, TSRN_CALLBACK *data_cb, void *data_cbarg,
                   TSRN_PASSPHRASE_CALLBACK *, void *)
{
    return container_decode(static_cast<Any2ObjCtx *>(vctx), cin, kPvkHeaderLen,
                            parse_pvk_header, "pvk", data_cb, data_cbarg);
}

// One read of at most 2048 bytes, taken as a symmetric key.
int raw2obj_decode(void *vctx, TSRN_CORE_BIO *cin, int, TSRN_CALLBACK *data_cb, void *data_cbarg,
                   TSRN_PASSPHRASE_CALLBACK *, void *)
{
    auto *ctx = static_cast<Any2ObjCtx *>(vctx);
    BIO *in = tsrn_bio_new_from_core_bio(ctx->provctx, cin);
    if (in == nullptr)
        return 0;
    BUF_MEM *mem = BUF_MEM_new();
    int ok = 0;
    if (mem == nullptr || BUF_MEM_grow_clean(mem, kRawReadLen) == 0) {
        ERR_raise(ERR_LIB_PEM, ERR_R_BUF_LIB);
    } else {
        // Any non-empty input is accepted, as raw bytes have no header to test.
        const int r = BIO_read(in, mem->data, static_cast<int>(kRawReadLen));
        // Unlike in the other decoders, empty input is an error here and the result is 0. On
        // success the second grow call sets the length to r, so a 32-byte key goes out as 32 bytes
        // and not as the 2048 reserved.
        if (r < 0)
            ERR_raise(ERR_LIB_BIO, ERR_R_BIO_LIB);
        else if (r == 0)
            ERR_raise(ERR_LIB_PEM, ERR_R_UNSUPPORTED);
        else if (BUF_MEM_grow_clean(mem, static_cast<size_t>(r)) == 0)
            ERR_raise(ERR_LIB_PEM, ERR_R_BUF_LIB);
        else
            ok = hand_on(ctx, "SKEY", "raw", TSRN_STORE_OBJECT_SKEY, mem, data_cb, data_cbarg);
    }
    BIO_free(in);
    buf_clear_free(mem);
    return ok;
}

// The four decoders share context handling and parameters and differ only in the decode entry.
#define ANY2OBJ_DISPATCH(name, decode)                                                    \
    const TSRN_DISPATCH_ENTRY name[] = {                                                  \
        {TSRN_FUNC_DECODER_NEWCTX, FN(any2obj_newctx)},                                   \
        {TSRN_FUNC_DECODER_FREECTX, FN(any2obj_freectx)},                                 \
        {TSRN_FUNC_DECODER_DECODE, FN(decode)},                                           \
        {TSRN_FUNC_DECODER_SETTABLE_CTX_PARAMS, FN(any2obj_settable_ctx_params)},         \
        {TSRN_FUNC_DECODER_SET_CTX_PARAMS, FN(any2obj_set_ctx_params)},                   \
        {0, nullptr},                                                                     \
    }

ANY2OBJ_DISPATCH(der_to_obj, der2obj_decode);
ANY2OBJ_DISPATCH(msblob_to_obj, msblob2obj_decode);
ANY2OBJ_DISPATCH(pvk_to_obj, pvk2obj_decode);
ANY2OBJ_DISPATCH(raw_to_obj, raw2obj_decode);

// ---- Store decoder chains ----

int chain_construct(TSRN_DECODER_INSTANCE *, const TSRN_PARAM *params, void *construct_data)
{
    // The slot is looked up on each call, so the chain can be built before a callback is known.
    // Until tsrn_store_chain_set_callback has filled one in, constructing fails with 0.
    auto *slot = static_cast<TsrnStoreChainCallback *>(construct_data);
    return slot != nullptr && slot->cb != nullptr ? slot->cb(params, slot->arg) : 0;
}

// Nothing is released here because the construct data is the caller's slot.
void chain_cleanup(void *) {}

// Adds one decoder instance for each table row whose input type keep accepts. On failure,
// instances added earlier stay in dctx, and tsrn_store_chain_new frees them with it.
bool add_object_decoders(TSRN_DECODER_CTX *dctx, void *provctx, const char *structure,
                         TsrnObjDecoderFilter keep, void *keep_arg)
{
    // The built-in providers' core handle is the provider itself.
    auto *prov = reinterpret_cast<TSRN_PROVIDER *>(
        const_cast<TSRN_CORE_HANDLE *>(static_cast<TsrnProvCtx *>(provctx)->handle));
    for (const TSRN_ALGORITHM_ROW *row = tsrn_any_to_obj_algorithm; row->algorithm_names != nullptr;
         row++) {
        TSRN_DECODER *method = tsrn_decoder_from_algorithm(0, row, prov, 1);
        if (method == nullptr)
            return false;
        TSRN_DECODER_INSTANCE *inst = tsrn_decoder_instance_new_forprov(method, provctx, structure);
        // The local reference to the method is dropped before inst is checked, so every path below
        // is free of it.
        TSRN_DECODER_free(method);
        if (inst == nullptr)
            return false;
        // An instance belongs to this function until it has been added, so both the filtered and
        // the failed case must free it.
        if (!keep(TSRN_DECODER_INSTANCE_get_input_type(inst), keep_arg)) {
            tsrn_decoder_instance_free(inst);
            continue;
        }
        if (!tsrn_decoder_ctx_add_decoder_inst(dctx, inst)) {
            tsrn_decoder_instance_free(inst);
            return false;
        }
    }
    return true;
}

}  // namespace

const TSRN_ALGORITHM_ROW tsrn_any_to_obj_algorithm[] = {
    {"obj", "input=DER", der_to_obj, nullptr},
    {"obj", "input=MSBLOB", msblob_to_obj, nullptr},
    {"obj", "input=PVK", pvk_to_obj, nullptr},
    {"obj", "input=RAW", raw_to_obj, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

// Builds a decoder context in which the object decoders are the final step. It returns null on
// failure, with partial work freed. A callback must still be attached through
// tsrn_store_chain_set_callback before objects can be delivered.
TSRN_DECODER_CTX *tsrn_store_chain_new(void *provctx, const char *input_type,
                                       const char *input_structure, const char *propq,
                                       TsrnObjDecoderFilter keep, void *keep_arg)
{
    auto *libctx = reinterpret_cast<TSRN_LIB_CTX *>(static_cast<TsrnProvCtx *>(provctx)->libctx);
    // The steps below run in order and stop at the first failure. The object decoders go in before
    // the extra ones, because the latter are chosen to feed decoders already in the context.
    TSRN_DECODER_CTX *dctx = TSRN_DECODER_CTX_new();
    if (dctx == nullptr
        || (input_type != nullptr && !TSRN_DECODER_CTX_set_input_type(dctx, input_type))
        || (input_structure != nullptr
            && !TSRN_DECODER_CTX_set_input_structure(dctx, input_structure))
        || !add_object_decoders(dctx, provctx, input_structure, keep, keep_arg)
        || !TSRN_DECODER_CTX_add_extra(dctx, libctx, propq)
        || !TSRN_DECODER_CTX_set_construct(dctx, chain_construct)
        || !TSRN_DECODER_CTX_set_cleanup(dctx, chain_cleanup)) {
        ERR_raise(ERR_LIB_PROV, ERR_R_TSRN_DECODER_LIB);
        TSRN_DECODER_CTX_free(dctx);
        return nullptr;
    }
    return dctx;
}

int tsrn_store_chain_set_callback(TSRN_DECODER_CTX *dctx, TsrnStoreChainCallback *slot,
                                  TSRN_CALLBACK *object_cb, void *object_cbarg,
                                  TSRN_PASSPHRASE_CALLBACK *pw_cb, void *pw_cbarg)
{
    // The context keeps the pointer to slot, not a copy, so slot must stay alive while the chain
    // is in use. A null pw_cb is valid and leaves the passphrase setting of the context untouched.
    slot->cb = object_cb;
    slot->arg = object_cbarg;
    return TSRN_DECODER_CTX_set_construct_data(dctx, slot)
           && (pw_cb == nullptr || TSRN_DECODER_CTX_set_passphrase_cb(dctx, pw_cb, pw_cbarg));
}
