// Encoder contexts and chains: the instance that writes the wanted output
// is found first, then recursively the steps that produce what it takes,
// down to the step that takes the object; the chain then runs bottom up,
// each step's memory output handed to the step above without copying.
#include <string.h>

#include "codec_local.h"
#include "internal/bio.h"
#include "internal/provider.h"
#include "tessarn/buffer.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/params.h"
#include "tessarn/provider.h"
#include "tessarn/stack.h"
#include "tessarn/str.h"

namespace {

// One record per level of the recursion, kept on the stack. The fields down to
// count_output_structure are set by the caller before the call; the last four are filled in by the
// callee and copied up once it returns. A level with no next_encoder_inst is the top one and
// writes to bio itself.
struct EncoderWalk {
    TSRN_ENCODER_CTX *ctx;
    BIO *bio;
    // Exclusive upper bound of the search: with 5 the level tries instances 4 down to 0. Each
    // level passes its candidate's index down, so an instance cannot appear twice in a chain and
    // the recursion must end.
    int current_encoder_inst_index;
    int level;
    TSRN_ENCODER_INSTANCE *next_encoder_inst;  // chosen by the level above
    // Stays -1 when no structure was asked for; otherwise it counts matches from 0, so exactly 0
    // at the bottom step means the wanted structure was never met.
    int count_output_structure;
    TSRN_ENCODER_INSTANCE *prev_encoder_inst;
    unsigned char *running_output;
    size_t running_output_length;
    // Borrowed name of the bottom step's encoder, carried unchanged up the chain.
    const char *data_type;
};

TSRN_ENCODER_INSTANCE *inst_at(const TSRN_ENCODER_CTX *ctx, int i)
{
    return static_cast<TSRN_ENCODER_INSTANCE *>(TESSARN_sk_value(ctx->encoder_insts, i));
}

int num_insts(const TSRN_ENCODER_CTX *ctx)
{
    return ctx->encoder_insts == nullptr ? 0 : TESSARN_sk_num(ctx->encoder_insts);
}

// Guard for the setters and for adding encoders. It raises the error itself, so callers just
// return 0. A frozen context can serve as a shared template because its set-up can no longer be
// altered through them.
bool refuse_change(const TSRN_ENCODER_CTX *ctx)
{
    if (ctx == nullptr) {
        ERR_raise(ERR_LIB_TSRN_ENCODER, ERR_R_PASSED_NULL_PARAMETER);
        return true;
    }
    if (ctx->frozen) {
        ERR_raise(ERR_LIB_TSRN_ENCODER, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return true;
    }
    return false;
}

const char *property_text(const TSRN_ENCODER *encoder, const char *name)
{
    TSRN_LIB_CTX *libctx = tsrn_provider_get0_libctx(encoder->base.prov);
    const TSRN_PROPERTY_DEFINITION *p =
        tsrn_property_list_find(encoder->base.parsed_propdef, libctx, name);
    return p == nullptr ? nullptr : tsrn_property_definition_text(libctx, p);
}

// Releases what an instance holds (not the instance's own memory).
void instance_release(TSRN_ENCODER_INSTANCE *inst)
{
    // The context goes first, as freectx is reached through the encoder, which may disappear with
    // the reference dropped next.
    if (inst->encoderctx != nullptr && inst->encoder->freectx != nullptr)
        inst->encoder->freectx(inst->encoderctx);
    TSRN_ENCODER_free(inst->encoder);
}

void instance_free(void *p)
{
    auto *inst = static_cast<TSRN_ENCODER_INSTANCE *>(p);
    if (inst == nullptr)
        return;
    instance_release(inst);
    TSRN_free(inst);
}

// Tells instances carved out of the context's shared block from those with an allocation of their
// own; only the latter may be passed to TSRN_free one by one.
bool in_block(const TSRN_ENCODER_CTX *ctx, const TSRN_ENCODER_INSTANCE *inst)
{
    return ctx->inst_block != nullptr && inst >= ctx->inst_block
           && inst < ctx->inst_block + ctx->inst_block_cap;
}

// Drops an intermediate output; it may hold key material.
void drop_output(unsigned char *&out, size_t &len)
{
    TSRN_clear_free(out, len);
    out = nullptr;
    len = 0;
}

// -1: nothing found at this level; 0: failure; 1: success.
int encoder_process(EncoderWalk *data)
{
    TSRN_ENCODER_CTX *ctx = data->ctx;
    const bool top = data->next_encoder_inst == nullptr;
    if (top)
        data->count_output_structure = ctx->output_structure == nullptr ? -1 : 0;

    TSRN_ENCODER_INSTANCE *current = nullptr;
    int ok = -1;
    bool tried = false;
    for (int i = data->current_encoder_inst_index; i-- > 0;) {
        TSRN_ENCODER_INSTANCE *cand = inst_at(ctx, i);
        // The top step must write the requested type, or any type if none was set. A lower step
        // fits only when the step above goes by the name of its output: an encoder named DER
        // accepts a candidate whose output type is DER.
        if (top) {
            if (ctx->output_type != nullptr
                && TESSARN_ascii_casecmp(ctx->output_type, cand->output_type) != 0)
                continue;
        } else if (!tsrn_codec_is_a_cached(&data->next_encoder_inst->encoder->base,
                                           cand->output_type, &cand->output_type_id)) {
            continue;
        }
        // An instance without a structure property is let through, but does not raise the count
        // that the bottom step checks.
        if (ctx->output_structure != nullptr && cand->output_structure != nullptr) {
            if (TESSARN_ascii_casecmp(ctx->output_structure, cand->output_structure) != 0)
                continue;
            data->count_output_structure++;
        }
        tried = true;
        EncoderWalk below{ctx, data->bio, i, data->level + 1, cand,
                          data->count_output_structure, nullptr, nullptr, 0, nullptr};
        ok = encoder_process(&below);
        data->prev_encoder_inst = below.prev_encoder_inst;
        data->running_output = below.running_output;
        data->running_output_length = below.running_output_length;
        data->data_type = below.data_type;
        if (ok != 0) {
            current = cand;
            break;
        }
    }
    // Here 0 means that candidates fitted but all failed, -1 that none fitted. The two must stay
    // apart: the level above takes -1 as leave to hand the object to its own candidate, which
    // would hide a failure.
    if (current == nullptr) {
        drop_output(data->running_output, data->running_output_length);
        return tried ? 0 : -1;
    }

    const void *original_data = nullptr;
    // Room for the type, the optional structure, the data and the end marker.
    TSRN_PARAM abstract[4];
    const TSRN_PARAM *current_abstract = nullptr;
    if (ok < 0) {
        // The candidate is the bottom step: it takes the object itself.
        if (data->count_output_structure == 0)
            return 0;
        // The caller's construct function supplies the object this encoder takes. A null result
        // ends the branch without a cleanup call; otherwise cleanup runs once the encoding is
        // over, whether or not it worked.
        original_data = ctx->construct(current, ctx->construct_data);
        data->data_type = current->encoder->base.name;
        if (original_data == nullptr)
            return 0;
    } else {
        if (data->running_output == nullptr) {
            ERR_raise(ERR_LIB_TSRN_ENCODER, ERR_R_INTERNAL_ERROR);
            return 0;
        }
        TSRN_PARAM *p = abstract;
        *p++ = TSRN_PARAM_construct_utf8_string(TSRN_OBJECT_PARAM_DATA_TYPE,
                                                const_cast<char *>(data->data_type), 0);
        if (data->prev_encoder_inst != nullptr
            && data->prev_encoder_inst->output_structure != nullptr)
            *p++ = TSRN_PARAM_construct_utf8_string(
                TSRN_OBJECT_PARAM_DATA_STRUCTURE,
                const_cast<char *>(data->prev_encoder_inst->output_structure), 0);
        *p++ = TSRN_PARAM_construct_octet_string(TSRN_OBJECT_PARAM_DATA, data->running_output,
                                                 data->running_output_length);
        *p = TSRN_PARAM_construct_end();
        current_abstract = abstract;
    }

    BIO *allocated_out = nullptr;
    BIO *out = data->bio;
    // Only the top step writes to the caller's BIO. A failed allocation falls through rather than
    // returning, so that the lower output is dropped and the cleanup still runs.
    if (!top && (out = allocated_out = BIO_new(BIO_s_mem())) == nullptr)
        ok = 0;
    TSRN_CORE_BIO *cbio = out == nullptr ? nullptr : tsrn_core_bio_new_from_bio(out);
    if (cbio == nullptr) {
        ok = 0;
    } else {
        // Exactly one of the two inputs is set: the bottom step gets original_data, a higher one
        // the parameters that describe running_output.
        ok = current->encoder->encode(current->encoderctx, cbio, original_data, current_abstract,
                                      ctx->selection, tsrn_pw_passphrase_callback_enc,
                                      &ctx->pwdata);
        tsrn_core_bio_free(cbio);
    }
    // Not earlier: the parameters above needed the structure of the step below.
    data->prev_encoder_inst = current;

    // The parameters point into this buffer, so it may go only now that the encoder has run. The
    // field is then free to take this step's own output.
    drop_output(data->running_output, data->running_output_length);
    if (allocated_out != nullptr) {
        // Hand the buffer up: detach it from the memory source.
        BUF_MEM *buf = nullptr;
        BIO_get_mem_ptr(allocated_out, &buf);
        if (buf != nullptr) {
            data->running_output = reinterpret_cast<unsigned char *>(buf->data);
            data->running_output_length = buf->length;
            // Zeroing the BUF_MEM makes the BIO forget the bytes; BIO_free would otherwise release
            // memory that running_output now owns.
            memset(buf, 0, sizeof(*buf));
        }
        BIO_free(allocated_out);
    }
    if (original_data != nullptr)
        ctx->cleanup(ctx->construct_data);
    return ok;
}

}  // namespace

extern "C" {

TSRN_ENCODER_CTX *TSRN_ENCODER_CTX_new(void)
{
    return static_cast<TSRN_ENCODER_CTX *>(TSRN_zalloc(sizeof(TSRN_ENCODER_CTX)));
}

void TSRN_ENCODER_CTX_free(TSRN_ENCODER_CTX *ctx)
{
    if (ctx == nullptr)
        return;
    for (int i = 0; i < num_insts(ctx); i++) {
        TSRN_ENCODER_INSTANCE *inst = inst_at(ctx, i);
        if (in_block(ctx, inst))
            instance_release(inst);
        else
            instance_free(inst);
    }
    TESSARN_sk_free(ctx->encoder_insts);
    TSRN_free(ctx->inst_block);
    // The context owns construct_data, so it has to come from the library's allocator.
    TSRN_free(ctx->construct_data);
    tsrn_pw_clear_passphrase_data(&ctx->pwdata);
    TSRN_free(ctx);
}

int TSRN_ENCODER_CTX_set_params(TSRN_ENCODER_CTX *ctx, const TSRN_PARAM params[])
{
    if (ctx == nullptr) {
        ERR_raise(ERR_LIB_TSRN_ENCODER, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // The loop carries on after a refusal, so a return of 0 can leave some instances changed.
    // Instances without a setter or a context are passed over and count as success. A frozen
    // context is not refused.
    int ok = 1;
    for (int i = 0; i < num_insts(ctx); i++) {
        TSRN_ENCODER_INSTANCE *inst = inst_at(ctx, i);
        if (inst->encoder->set_ctx_params != nullptr && inst->encoderctx != nullptr
            && !inst->encoder->set_ctx_params(inst->encoderctx, params))
            ok = 0;
    }
    return ok;
}

int TSRN_ENCODER_CTX_set_selection(TSRN_ENCODER_CTX *ctx, int selection)
{
    if (refuse_change(ctx))
        return 0;
    if (selection == 0) {
        ERR_raise(ERR_LIB_TSRN_ENCODER, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    ctx->selection = selection;
    return 1;
}

int TSRN_ENCODER_CTX_set_output_type(TSRN_ENCODER_CTX *ctx, const char *output_type)
{
    if (ctx == nullptr || output_type == nullptr) {
        ERR_raise(ERR_LIB_TSRN_ENCODER, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (refuse_change(ctx))
        return 0;
    // Only the pointer is kept, and TSRN_ENCODER_CTX_free does not release it, so the string must
    // stay valid for as long as the context is used.
    ctx->output_type = output_type;
    return 1;
}

int TSRN_ENCODER_CTX_set_output_structure(TSRN_ENCODER_CTX *ctx, const char *output_structure)
{
    if (ctx == nullptr || output_structure == nullptr) {
        ERR_raise(ERR_LIB_TSRN_ENCODER, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (refuse_change(ctx))
        return 0;
    ctx->output_structure = output_structure;
    return 1;
}

// Values are stored as given, null included; TSRN_ENCODER_to_bio is where a missing construct or
// cleanup function is caught.
#define ENCODER_CTX_SETTER(fn, field, type)     \
    int fn(TSRN_ENCODER_CTX *ctx, type value)   \
    {                                           \
        if (refuse_change(ctx))                 \
            return 0;                           \
        ctx->field = value;                     \
        return 1;                               \
    }

ENCODER_CTX_SETTER(TSRN_ENCODER_CTX_set_construct, construct, TSRN_ENCODER_CONSTRUCT *)
ENCODER_CTX_SETTER(TSRN_ENCODER_CTX_set_construct_data, construct_data, void *)
ENCODER_CTX_SETTER(TSRN_ENCODER_CTX_set_cleanup, cleanup, TSRN_ENCODER_CLEANUP *)

int TSRN_ENCODER_CTX_set_passphrase(TSRN_ENCODER_CTX *ctx, const unsigned char *kstr,
                                    size_t klen)
{
    // The null test keeps a member address from being formed from a null context. None of the
    // three passphrase functions looks at the frozen flag.
    return tsrn_pw_set_passphrase(ctx == nullptr ? nullptr : &ctx->pwdata, kstr, klen);
}

int TSRN_ENCODER_CTX_set_passphrase_cb(TSRN_ENCODER_CTX *ctx, TSRN_PASSPHRASE_CALLBACK *cb,
                                       void *cbarg)
{
    return tsrn_pw_set_tsrn_passphrase_cb(ctx == nullptr ? nullptr : &ctx->pwdata, cb, cbarg);
}

int TSRN_ENCODER_CTX_set_pem_password_cb(TSRN_ENCODER_CTX *ctx, pem_password_cb *cb, void *cbarg)
{
    return tsrn_pw_set_pem_password_cb(ctx == nullptr ? nullptr : &ctx->pwdata, cb, cbarg);
}

// On success the instance owns encoderctx and holds its own reference to the encoder. On failure
// encoderctx still belongs to the caller, which has to free it, as TSRN_ENCODER_CTX_add_encoder
// does.
TSRN_ENCODER_INSTANCE *tsrn_encoder_instance_new(TSRN_ENCODER *encoder, void *encoderctx)
{
    if (encoder == nullptr) {
        ERR_raise(ERR_LIB_TSRN_ENCODER, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    if (encoder->base.parsed_propdef == nullptr) {
        ERR_raise_data(ERR_LIB_TSRN_ENCODER, ERR_R_INVALID_PROPERTY_DEFINITION,
                       "there are no property definitions with encoder %s", encoder->base.name);
        return nullptr;
    }
    // Steps are linked by output type, so an encoder without one is refused; a missing structure
    // is allowed and stays null.
    const char *output_type = property_text(encoder, "output");
    if (output_type == nullptr) {
        ERR_raise_data(ERR_LIB_TSRN_ENCODER, ERR_R_INVALID_PROPERTY_DEFINITION,
                       "the mandatory 'output' property is missing for encoder %s (properties: %s)",
                       encoder->base.name, encoder->base.algodef->property_definition);
        return nullptr;
    }
    auto *inst = static_cast<TSRN_ENCODER_INSTANCE *>(TSRN_zalloc(sizeof(TSRN_ENCODER_INSTANCE)));
    if (inst == nullptr)
        return nullptr;
    if (!TSRN_ENCODER_up_ref(encoder)) {
        ERR_raise(ERR_LIB_TSRN_ENCODER, ERR_R_INTERNAL_ERROR);
        TSRN_free(inst);
        return nullptr;
    }
    inst->encoder = encoder;
    inst->encoderctx = encoderctx;
    inst->output_type = output_type;
    inst->output_structure = property_text(encoder, "structure");
    return inst;
}

void tsrn_encoder_ctx_freeze(TSRN_ENCODER_CTX *ctx)
{
    if (ctx != nullptr)
        ctx->frozen = 1;
}

int TSRN_ENCODER_CTX_add_encoder(TSRN_ENCODER_CTX *ctx, TSRN_ENCODER *encoder)
{
    if (ctx == nullptr || encoder == nullptr) {
        ERR_raise(ERR_LIB_TSRN_ENCODER, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (refuse_change(ctx))
        return 0;
    void *encoderctx = nullptr;
    // An encoder without newctx is accepted and runs with a null context; a null returned by
    // newctx is a failure.
    if (encoder->newctx != nullptr
        && (encoderctx = encoder->newctx(TSRN_PROVIDER_get0_provider_ctx(encoder->base.prov)))
               == nullptr)
        return 0;
    TSRN_ENCODER_INSTANCE *inst = tsrn_encoder_instance_new(encoder, encoderctx);
    if (inst == nullptr) {
        if (encoderctx != nullptr)
            encoder->freectx(encoderctx);
        return 0;
    }
    if (ctx->encoder_insts == nullptr
        && (ctx->encoder_insts = TESSARN_sk_new_null()) == nullptr) {
        ERR_raise(ERR_LIB_TSRN_ENCODER, ERR_R_CRYPTO_LIB);
        instance_free(inst);
        return 0;
    }
    if (TESSARN_sk_push(ctx->encoder_insts, inst) <= 0) {
        instance_free(inst);
        return 0;
    }
    return 1;
}

void tsrn_encoder_ctx_number_output_types(TSRN_ENCODER_CTX *ctx)
{
    // The answer is ignored: what counts is the id written to output_type_id, which
    // tsrn_encoder_ctx_add_instance_like copies, so that copies of a template start with it filled
    // in.
    for (int i = 0; i < num_insts(ctx); i++) {
        TSRN_ENCODER_INSTANCE *inst = inst_at(ctx, i);
        (void)tsrn_codec_is_a_cached(&inst->encoder->base, inst->output_type,
                                     &inst->output_type_id);
    }
}

// Adds a sibling of src that shares its encoder and strings but gets an encoder context of its
// own. The expected value sizes whatever this call has to allocate; later calls reuse the same
// stack and block.
int tsrn_encoder_ctx_add_instance_like(TSRN_ENCODER_CTX *ctx, const TSRN_ENCODER_INSTANCE *src,
                                       int expected)
{
    TSRN_ENCODER *encoder = src->encoder;
    if (ctx->encoder_insts == nullptr
        && (ctx->encoder_insts = TESSARN_sk_new_reserve(nullptr, expected)) == nullptr) {
        ERR_raise(ERR_LIB_TSRN_ENCODER, ERR_R_CRYPTO_LIB);
        return 0;
    }
    // The instances of a copy share one block (freed with the context).
    if (ctx->inst_block == nullptr && expected > 0) {
        if ((ctx->inst_block = static_cast<TSRN_ENCODER_INSTANCE *>(
                 TSRN_zalloc(sizeof(TSRN_ENCODER_INSTANCE) * size_t(expected))))
            == nullptr)
            return 0;
        ctx->inst_block_cap = expected;
    }
    // With an expected value of 3 the first three calls get slots 0 to 2 and a fourth gets its own
    // allocation. The block is not enlarged, because moving it would break the pointers held in
    // the stack.
    TSRN_ENCODER_INSTANCE *inst =
        ctx->inst_block_used < ctx->inst_block_cap
            ? &ctx->inst_block[ctx->inst_block_used++]
            : static_cast<TSRN_ENCODER_INSTANCE *>(TSRN_zalloc(sizeof(TSRN_ENCODER_INSTANCE)));
    if (inst == nullptr)
        return 0;
    if (!TSRN_ENCODER_up_ref(encoder)) {
        ERR_raise(ERR_LIB_TSRN_ENCODER, ERR_R_INTERNAL_ERROR);
        if (!in_block(ctx, inst))
            TSRN_free(inst);
        return 0;
    }
    inst->encoder = encoder;
    inst->output_type = src->output_type;
    inst->output_structure = src->output_structure;
    inst->output_type_id = src->output_type_id;
    // The encoder is already set, so a failure of newctx or of the push can go through the normal
    // release, which skips a null encoderctx.
    if ((encoder->newctx != nullptr
         && (inst->encoderctx = encoder->newctx(
                 TSRN_PROVIDER_get0_provider_ctx(encoder->base.prov))) == nullptr)
        || TESSARN_sk_push(ctx->encoder_insts, inst) <= 0) {
        if (in_block(ctx, inst)) {
            instance_release(inst);
            *inst = TSRN_ENCODER_INSTANCE{};  // the slot stays unused
        } else {
            instance_free(inst);
        }
        return 0;
    }
    return 1;
}

int TSRN_ENCODER_CTX_add_extra(TSRN_ENCODER_CTX *ctx, TSRN_LIB_CTX *, const char *)
{
    return refuse_change(ctx) ? 0 : 1;
}

int TSRN_ENCODER_CTX_get_num_encoders(TSRN_ENCODER_CTX *ctx)
{
    return ctx == nullptr ? 0 : num_insts(ctx);
}

TSRN_ENCODER *TSRN_ENCODER_INSTANCE_get_encoder(TSRN_ENCODER_INSTANCE *inst)
{
    return inst == nullptr ? nullptr : inst->encoder;
}

void *TSRN_ENCODER_INSTANCE_get_encoder_ctx(TSRN_ENCODER_INSTANCE *inst)
{
    return inst == nullptr ? nullptr : inst->encoderctx;
}

const char *TSRN_ENCODER_INSTANCE_get_output_type(TSRN_ENCODER_INSTANCE *inst)
{
    return inst == nullptr ? nullptr : inst->output_type;
}

const char *TSRN_ENCODER_INSTANCE_get_output_structure(TSRN_ENCODER_INSTANCE *inst)
{
    return inst == nullptr ? nullptr : inst->output_structure;
}

int TSRN_ENCODER_to_bio(TSRN_ENCODER_CTX *ctx, BIO *out)
{
    if (ctx == nullptr || out == nullptr) {
        ERR_raise(ERR_LIB_TSRN_ENCODER, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (num_insts(ctx) == 0) {
        ERR_raise_data(ERR_LIB_TSRN_ENCODER, TSRN_ENCODER_R_ENCODER_NOT_FOUND,
                       "No encoders were found. For standard encoders you need at least one "
                       "of the default or base providers available. Did you forget to load "
                       "them?");
        return 0;
    }
    if (ctx->construct == nullptr || ctx->cleanup == nullptr) {
        ERR_raise(ERR_LIB_TSRN_ENCODER, ERR_R_INIT_FAIL);
        return 0;
    }
    // The bound equals the instance count, so the search opens with the instance added last; the
    // structure count given here is replaced by the top level.
    EncoderWalk data{ctx, out, num_insts(ctx), 0, nullptr, 0, nullptr, nullptr, 0, nullptr};
    int ok = encoder_process(&data);
    drop_output(data.running_output, data.running_output_length);
    return ok > 0;
}

int TSRN_ENCODER_to_fp(TSRN_ENCODER_CTX *ctx, FILE *fp)
{
    BIO *b = BIO_new_fp(fp, BIO_NOCLOSE);
    if (b == nullptr) {
        ERR_raise(ERR_LIB_TSRN_ENCODER, ERR_R_BIO_LIB);
        return 0;
    }
    int ok = TSRN_ENCODER_to_bio(ctx, b);
    BIO_free(b);
    return ok;
}

// A null pdata asks only for the length. A null *pdata receives a new buffer, which the caller
// must free. Otherwise the caller's buffer is filled: with 100 bytes of room and 40 written,
// *pdata moves on by 40 and *pdata_len becomes 60.
int TSRN_ENCODER_to_data(TSRN_ENCODER_CTX *ctx, unsigned char **pdata, size_t *pdata_len)
{
    if (pdata_len == nullptr) {
        ERR_raise(ERR_LIB_TSRN_ENCODER, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    BIO *out = BIO_new(BIO_s_mem());
    if (out == nullptr)
        return 0;
    int ok = 0;
    BUF_MEM *buf = nullptr;
    if (TSRN_ENCODER_to_bio(ctx, out) && BIO_get_mem_ptr(out, &buf) > 0 && buf != nullptr) {
        ok = 1;
        if (pdata == nullptr) {
            *pdata_len = buf->length;
        } else if (*pdata == nullptr) {
            *pdata = reinterpret_cast<unsigned char *>(buf->data);
            *pdata_len = buf->length;
            // Detaching the buffer keeps BIO_free from releasing it, and also makes the wipe below
            // skip it.
            memset(buf, 0, sizeof(*buf));
        } else if (*pdata_len < buf->length) {
            // Too small: pointer and length stay as they were, so the needed size is not reported.
            ok = 0;
        } else {
            memcpy(*pdata, buf->data, buf->length);
            *pdata += buf->length;
            *pdata_len -= buf->length;
        }
    }
    // The copy and length-only cases leave the encoding in the BIO's memory, perhaps a private key
    // in the clear.
    if (buf != nullptr && buf->data != nullptr)
        TESSARN_wipe(buf->data, buf->length);
    BIO_free(out);
    return ok;
}

}  // extern "C"
