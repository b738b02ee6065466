// Decoder contexts and chains: the instances a context holds, growing them
// into a chain of reachable steps, and the recursive walk that feeds each
// produced object to the next step until the constructor accepts one.
#include <limits.h>
#include <string.h>

#include "codec_local.h"
#include "internal/bio.h"
#include "internal/namemap.h"
#include "internal/property.h"
#include "internal/provider.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/params.h"
#include "tessarn/provider.h"
#include "tessarn/stack.h"
#include "tessarn/str.h"

namespace {

// State of one level of the walk. TSRN_DECODER_from_bio makes the first; decoder_process makes
// another for the level below and passes it to the decoder as the callback argument, so the nested
// call reports back through the flags.
struct WalkData {
    TSRN_DECODER_CTX *ctx;
    BIO *bio;
    // The instance now decoding. The nested call looks only at instances below it, so each step
    // moves down the stack and the recursion must end.
    int current_decoder_inst_index;
    int recursion;
    // Set on entry to decoder_process, which lets the level above tell a candidate that produced
    // an object from one that produced nothing.
    unsigned int flag_next_level_called : 1;
    // Set when the constructor accepted an object; copied up level by level until it becomes the
    // result of TSRN_DECODER_from_bio.
    unsigned int flag_construct_called : 1;
    // Set once the requested input structure has been compared or needs no comparison; passed down
    // so that a chain makes the check at most once.
    unsigned int flag_input_structure_checked : 1;
};

int decoder_process(const TSRN_PARAM params[], void *arg);

TSRN_DECODER_INSTANCE *inst_at(const TSRN_DECODER_CTX *ctx, int i)
{
    return static_cast<TSRN_DECODER_INSTANCE *>(TESSARN_sk_value(ctx->decoder_insts, i));
}

// A context without a stack counts as empty, so callers can loop without a check of their own.
int num_insts(const TSRN_DECODER_CTX *ctx)
{
    return ctx->decoder_insts == nullptr ? 0 : TESSARN_sk_num(ctx->decoder_insts);
}

void *provctx_of(const TSRN_DECODER *decoder)
{
    return TSRN_PROVIDER_get0_provider_ctx(decoder->base.prov);
}

// A string property of the decoder's definition, or NULL.
const char *property_text(const TSRN_DECODER *decoder, const char *name)
{
    TSRN_LIB_CTX *libctx = tsrn_provider_get0_libctx(decoder->base.prov);
    const TSRN_PROPERTY_DEFINITION *p =
        tsrn_property_list_find(decoder->base.parsed_propdef, libctx, name);
    return p == nullptr ? nullptr : tsrn_property_definition_text(libctx, p);
}

// Guard shared by the functions that alter a context: true means stop, with the error already
// recorded.
bool refuse_change(const TSRN_DECODER_CTX *ctx)
{
    if (ctx == nullptr) {
        ERR_raise(ERR_LIB_TSRN_DECODER, ERR_R_PASSED_NULL_PARAMETER);
        return true;
    }
    if (ctx->frozen) {
        ERR_raise(ERR_LIB_TSRN_DECODER, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return true;
    }
    return false;
}

// Decoders without newctx have a NULL context, which is never passed to freectx.
void free_decoderctx(TSRN_DECODER *decoder, void *decoderctx)
{
    if (decoderctx != nullptr && decoder->freectx != nullptr)
        decoder->freectx(decoderctx);
}

// A name's number in the name map of a decoder's library context, kept for
// the candidates one decode step looks at: they mostly ask about the same
// name in the same context. Forgotten after a candidate has decoded (that
// may have added names).
struct NameNumber {
    // Borrowed from whoever asked last, not copied; NULL means that nothing is recorded.
    const char *name = nullptr;
    TSRN_LIB_CTX *libctx = nullptr;
    int number = 0;

    int of(const TSRN_DECODER *decoder, const char *want)
    {
        TSRN_LIB_CTX *in = tsrn_provider_get0_libctx(decoder->base.prov);
        // The library context is compared as well, because each number comes from that context's
        // own name map. A spelling that differs in case merely costs another look-up.
        if (name == nullptr || libctx != in || strcmp(name, want) != 0) {
            TSRN_NAMEMAP *namemap = tsrn_namemap_for_ctx(in);
            number = namemap == nullptr ? 0 : tsrn_namemap_name_to_number(namemap, want);
            name = want;
            libctx = in;
        }
        return number;
    }
    void forget() { name = nullptr; }
};

// TSRN_DECODER_is_a(decoder, name) with the number from the step's record.
bool decoder_is_a(const TSRN_DECODER *decoder, const char *name, NameNumber *known)
{
    // The look-up goes through the provider, so a decoder without one is answered here.
    if (decoder->base.prov == nullptr)
        return false;
    const int id = known->of(decoder, name);
    // 0 stands for an unknown name and must not match a decoder whose own id is 0.
    return id != 0 && id == decoder->base.id;
}

// tsrn_decoder_is_a_cached(decoder, name, id_cache) with the number from
// the step's record when the instance has none yet.
bool decoder_is_a_cached(const TSRN_DECODER *decoder, const char *name, int *id_cache,
                         NameNumber *known)
{
    if (name == nullptr || decoder->base.prov == nullptr)
        return false;
    // Only a positive number is kept for good: a name unknown now may be added later, so it is
    // asked for again.
    if (*id_cache <= 0)
        *id_cache = known->of(decoder, name);
    return *id_cache > 0 && *id_cache == decoder->base.id;
}

// An instance copied from a cached set-up gets its decoder context when it
// is first used: a decode tries few of the copied instances. False when the
// context cannot be made (the failure is recorded).
bool ensure_decoderctx(TSRN_DECODER_INSTANCE *inst)
{
    if (!inst->ctx_pending)
        return true;
    // ctx_pending is set only for decoders that have newctx, so the pointer needs no test. After a
    // failure the flag stays set and the next use tries again.
    if ((inst->decoderctx = inst->decoder->newctx(provctx_of(inst->decoder))) == nullptr) {
        ERR_raise(ERR_LIB_TSRN_DECODER, ERR_R_INTERNAL_ERROR);
        return false;
    }
    inst->ctx_pending = 0;
    return true;
}

// Tells the decoder context which input structure to expect; 1 when there
// is nothing to tell or it was accepted.
int set_data_structure(TSRN_DECODER *decoder, void *decoderctx, const char *structure)
{
    if (structure == nullptr || decoder->set_ctx_params == nullptr)
        return 1;
    TSRN_PARAM params[] = {TSRN_PARAM_construct_utf8_string(TSRN_OBJECT_PARAM_DATA_STRUCTURE,
                                                           const_cast<char *>(structure), 0),
                           TSRN_PARAM_construct_end()};
    return decoder->set_ctx_params(decoderctx, params);
}

// Stack entries are released through the stack's untyped free routine.
void free_instance_entry(void *inst)
{
    tsrn_decoder_instance_free(static_cast<TSRN_DECODER_INSTANCE *>(inst));
}

void free_decoder_entry(void *decoder)
{
    TSRN_DECODER_free(static_cast<TSRN_DECODER *>(decoder));
}

// A decoder that cannot be pushed is left out and gains no reference.
void collect_decoder(TSRN_DECODER *decoder, void *arg)
{
    auto *sk = static_cast<TESSARN_STACK *>(arg);
    if (TESSARN_sk_push(sk, decoder) > 0)
        TSRN_DECODER_up_ref(decoder);
}

// What TSRN_DECODER_CTX_add_extra and collect_extra_decoder share during the search: the type
// wanted, the window of instances and the pass being run.
struct ExtraData {
    TSRN_DECODER_CTX *ctx;
    const char *output_type;
    // Number of output_type once looked up. It must go back to 0 whenever output_type changes, or
    // the previous name's number would be used.
    int output_type_id;
    // Instances from w_prev_start up to, but not including, w_new_end are searched for duplicates;
    // w_new_end grows with each instance added.
    int w_prev_start, w_new_end;
    int type_check;  // 1: decoders whose names include their own input; 2: the others
};

// Adds the decoder if it can produce the wanted type, is not yet in the window and belongs to the
// current pass. A failure drops this one candidate and the search goes on.
void collect_extra_decoder(TSRN_DECODER *decoder, ExtraData *d)
{
    if (!tsrn_decoder_is_a_cached(decoder, d->output_type, &d->output_type_id))
        return;
    for (int j = d->w_prev_start; j < d->w_new_end; j++)
        if (inst_at(d->ctx, j)->decoder->base.algodef == decoder->base.algodef)
            return;
    void *decoderctx = nullptr;
    if (decoder->newctx != nullptr && (decoderctx = decoder->newctx(provctx_of(decoder))) == nullptr)
        return;
    if (!set_data_structure(decoder, decoderctx, d->ctx->input_structure)) {
        free_decoderctx(decoder, decoderctx);
        return;
    }
    // Once this succeeds the instance owns decoderctx, so the later exit frees the instance alone.
    TSRN_DECODER_INSTANCE *inst = tsrn_decoder_instance_new(decoder, decoderctx);
    if (inst == nullptr) {
        free_decoderctx(decoder, decoderctx);
        return;
    }
    // A decoder is self-typed when it also answers to the type it reads, such as one from DER to
    // DER. Pass 1 keeps these and pass 2 keeps the others; an instance that does not fit the pass
    // is freed.
    bool self_typed = tsrn_decoder_is_a_cached(decoder, inst->input_type, &inst->input_type_id);
    if ((d->type_check == 1) != self_typed
        || !tsrn_decoder_ctx_add_decoder_inst(d->ctx, inst)) {
        tsrn_decoder_instance_free(inst);
        return;
    }
    d->w_new_end++;
}

// Higher scores last: the walk runs from the top of the stack down.
int cmp_by_score(const void *pa, const void *pb)
{
    // The stack sorts its pointers, so each argument points to a stack slot, not to an instance.
    auto *a = *static_cast<TSRN_DECODER_INSTANCE *const *>(pa);
    auto *b = *static_cast<TSRN_DECODER_INSTANCE *const *>(pb);
    if (a->score != b->score)
        return a->score < b->score ? -1 : 1;
    // Equal scores keep the order recorded before sorting: scores 5, 3, 5 at positions 0, 1, 2 end
    // up as positions 1, 0, 2.
    return a->order < b->order ? -1 : (a->order > b->order ? 1 : 0);
}

// Bounds the growth of cycles. If A turns X into Y and B turns Y into X, each can be added again
// in later rounds, because the duplicate check covers only the previous round and the current one.
constexpr int kMaxExtraRounds = 11;

// Plays two roles. With params NULL it starts the walk on the caller's source. Otherwise it is the
// callback of a decoder that has produced an object: it offers the object to the constructor and,
// if refused, makes its data the source of the next step. Either way it then tries the instances
// below index, whose decode calls come back here.
int decoder_process(const TSRN_PARAM params[], void *arg)
{
    auto *data = static_cast<WalkData *>(arg);
    TSRN_DECODER_CTX *ctx = data->ctx;
    // Saved because a step may replace it with a string that belongs to params; it is put back on
    // every way out.
    const char *saved_input_type = ctx->start_input_type;
    WalkData new_data{ctx, nullptr, 0, data->recursion + 1, 0, 0, 0};
    TSRN_DECODER *decoder = nullptr;
    NameNumber input_number, type_number;
    BIO *bio = nullptr;
    TSRN_CORE_BIO *cbio = nullptr;
    const tsrn_parsed_spki_st *parsed_spki = nullptr;
    const char *data_type = nullptr;
    const char *data_structure = nullptr;
    int index;
    long loc;
    int ok = 0;

    data->flag_next_level_called = 1;
    if (params == nullptr) {
        // One past the top, so the loop below considers every instance.
        index = num_insts(ctx);
        bio = data->bio;
        parsed_spki = ctx->parsed_spki;
    } else {
        index = data->current_decoder_inst_index;
        TSRN_DECODER_INSTANCE *inst = inst_at(ctx, index);
        decoder = inst->decoder;
        data->flag_construct_called = 0;
        // A refusal by the constructor is no error: the object may be an intermediate form, so its
        // data goes on to the next step.
        if (ctx->construct != nullptr && ctx->construct(inst, params, ctx->construct_data) > 0) {
            data->flag_construct_called = 1;
            ok = 1;
            goto end;
        }
        const TSRN_PARAM *p = TSRN_PARAM_locate_const(params, TSRN_OBJECT_PARAM_DATA);
        // Without octet data there is nothing for another decoder to read, and BIO_new_mem_buf
        // takes its length as an int. ok is still 0 here.
        if (p == nullptr || p->data_type != TSRN_PARAM_OCTET_STRING || p->data_bytes > INT_MAX)
            goto end;
        if ((bio = BIO_new_mem_buf(p->data, static_cast<int>(p->data_bytes))) == nullptr)
            goto end;
        // The bytes handed on with the record already read from them: the
        // next source carries it. Only the context's own record or one the
        // built-in decoders name is taken (the record is the library's own
        // structure, which another provider does not share).
        p = TSRN_PARAM_locate_const(params, TSRN_OBJECT_PARAM_PARSED_SPKI);
        const void *named = nullptr;
        if (p != nullptr && TSRN_PARAM_get_octet_ptr(p, &named, nullptr) && named != nullptr &&
            (named == ctx->parsed_spki ||
             tsrn_provider_is_builtin_default(TSRN_DECODER_get0_provider(decoder))))
            parsed_spki = static_cast<const tsrn_parsed_spki_st *>(named);
        p = TSRN_PARAM_locate_const(params, TSRN_OBJECT_PARAM_DATA_TYPE);
        if (p != nullptr && !TSRN_PARAM_get_utf8_string_ptr(p, &data_type))
            goto end;
        p = TSRN_PARAM_locate_const(params, TSRN_OBJECT_PARAM_DATA_STRUCTURE);
        if (p != nullptr && !TSRN_PARAM_get_utf8_string_ptr(p, &data_structure))
            goto end;
        p = TSRN_PARAM_locate_const(params, TSRN_OBJECT_PARAM_INPUT_TYPE);
        if (p != nullptr) {
            const char *input_type = nullptr;
            if (!TSRN_PARAM_get_utf8_string_ptr(p, &input_type))
                goto end;
            ctx->start_input_type = input_type;
        }
        // For the two key-info structures the requested structure counts as checked, so neither
        // the loop below nor the deeper levels, which inherit the flag, compare candidates with
        // it.
        if (ctx->input_structure != nullptr
            && (TESSARN_ascii_casecmp(ctx->input_structure, "SubjectPublicKeyInfo") == 0
                || (data_structure != nullptr
                    && TESSARN_ascii_casecmp(data_structure, "PrivateKeyInfo") == 0)
                || TESSARN_ascii_casecmp(ctx->input_structure, "PrivateKeyInfo") == 0))
            data->flag_input_structure_checked = 1;
        // With the data type known, "type-specific" adds nothing; if it were kept, candidates that
        // declare another structure, or none, would be passed over.
        if (data_type != nullptr && data_structure != nullptr
            && TESSARN_ascii_casecmp(data_structure, "type-specific") == 0)
            data_structure = nullptr;
    }

    // Nothing lies below instance 0, so an object refused there ends its chain.
    if (index == 0)
        goto end;
    // Each candidate must read from the same place, so the position is recorded for the seek in
    // the loop.
    if ((loc = BIO_tell(bio)) < 0) {
        ERR_raise(ERR_LIB_TSRN_DECODER, ERR_R_BIO_LIB);
        goto end;
    }
    if ((cbio = tsrn_core_bio_new_from_bio(bio)) == nullptr) {
        ERR_raise(ERR_LIB_TSRN_DECODER, ERR_R_BIO_LIB);
        goto end;
    }
    tsrn_core_bio_set0_parsed_spki(cbio, parsed_spki);
    // Runs from index - 1 down to 0: index 3 gives 2, 1, 0. The instance that produced the data is
    // not tried on its own output.
    for (int i = index; i-- > 0;) {
        TSRN_DECODER_INSTANCE *cand = inst_at(ctx, i);
        if (decoder != nullptr) {
            // After a step, the decoder that made the object must answer to the candidate's input
            // type. At the first level the requested input type filters instead, and without one
            // every candidate passes.
            if (!decoder_is_a_cached(decoder, cand->input_type, &cand->input_type_id,
                                     &input_number))
                continue;
        } else if (ctx->start_input_type != nullptr
                   && TESSARN_ascii_casecmp(ctx->start_input_type, cand->input_type) != 0) {
            continue;
        }
        if (data_type != nullptr && !decoder_is_a(cand->decoder, data_type, &type_number))
            continue;
        // A candidate that declares no structure does not match a named one.
        if (data_structure != nullptr
            && (cand->input_structure == nullptr
                || TESSARN_ascii_casecmp(data_structure, cand->input_structure) != 0))
            continue;
        // The first candidate with a declared structure to get this far settles the check for this
        // level and those below it, whether or not it matches.
        if (!data->flag_input_structure_checked && ctx->input_structure != nullptr
            && cand->input_structure != nullptr) {
            data->flag_input_structure_checked = 1;
            if (TESSARN_ascii_casecmp(cand->input_structure, ctx->input_structure) != 0)
                continue;
        }
        (void)BIO_seek(bio, loc);
        // The position is asked for because the return value of BIO_seek differs between kinds of
        // source.
        if (BIO_tell(bio) != loc)
            goto end;

        if (!ensure_decoderctx(cand)) {
            // ok may still be 1 from an earlier candidate that declined.
            ok = 0;
            break;
        }
        // The mark lets the errors of a candidate that led nowhere be dropped without touching
        // those recorded earlier.
        ERR_set_mark();
        new_data.current_decoder_inst_index = i;
        new_data.flag_input_structure_checked = data->flag_input_structure_checked;
        // The decoder hands what it makes to decoder_process along with new_data, and that nested
        // call searches below i. A nonzero result without a callback means that the input was not
        // for this decoder.
        ok = cand->decoder->decode(cand->decoderctx, cbio, ctx->selection, decoder_process,
                                   &new_data, tsrn_pw_passphrase_callback_dec, &ctx->pwdata);
        input_number.forget();
        type_number.forget();
        data->flag_construct_called = new_data.flag_construct_called;
        // A hard failure and an accepted object both end the search, and in both cases the
        // recorded errors are kept.
        if (!ok || data->flag_construct_called) {
            ERR_clear_last_mark();
            break;
        }
        // The candidate declined, or what it made led nowhere: its
        // complaints are not the caller's.
        ERR_pop_to_mark();
        // The candidate did recognise the input and passed something on, so the remaining ones are
        // not tried on the same bytes.
        if (new_data.flag_next_level_called)
            break;
    }

end:
    tsrn_core_bio_free(cbio);
    // At the first level bio is the caller's; deeper down it is the memory source made above, or
    // NULL.
    if (params != nullptr)
        BIO_free(bio);
    ctx->start_input_type = saved_input_type;
    return ok;
}

}  // namespace

extern "C" {

// Zeroed memory is a valid empty context: no stack, no constructor, not frozen. Returns NULL when
// out of memory.
TSRN_DECODER_CTX *TSRN_DECODER_CTX_new(void)
{
    return static_cast<TSRN_DECODER_CTX *>(TSRN_zalloc(sizeof(TSRN_DECODER_CTX)));
}

void TSRN_DECODER_CTX_free(TSRN_DECODER_CTX *ctx)
{
    if (ctx == nullptr)
        return;
    // construct_data is released only through cleanup; without one it remains the caller's.
    if (ctx->cleanup != nullptr)
        ctx->cleanup(ctx->construct_data);
    // Instances go before inst_block, because those stored in the block still have contexts and
    // decoder references to release.
    TESSARN_sk_pop_free(ctx->decoder_insts, free_instance_entry);
    TSRN_free(ctx->inst_block);
    tsrn_pw_clear_passphrase_data(&ctx->pwdata);
    TSRN_free(ctx);
}

// Goes on after a failure so that every instance is offered the parameters, and returns 0 if any
// of them failed.
int TSRN_DECODER_CTX_set_params(TSRN_DECODER_CTX *ctx, const TSRN_PARAM params[])
{
    if (ctx == nullptr) {
        ERR_raise(ERR_LIB_TSRN_DECODER, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    int ok = 1;
    for (int i = 0; i < num_insts(ctx); i++) {
        TSRN_DECODER_INSTANCE *inst = inst_at(ctx, i);
        if (inst->decoder->set_ctx_params == nullptr)
            continue;
        // A context whose creation was put off must exist before it can take parameters, so it is
        // made now.
        if (!ensure_decoderctx(inst))
            ok = 0;
        else if (inst->decoderctx != nullptr
                 && !inst->decoder->set_ctx_params(inst->decoderctx, params))
            ok = 0;
    }
    return ok;
}

// The generated setters store the value as given: strings and callback data are not copied and
// must stay valid while the context uses them.
#define DECODER_CTX_SETTER(fn, field, type)     \
    int fn(TSRN_DECODER_CTX *ctx, type value)   \
    {                                           \
        if (refuse_change(ctx))                 \
            return 0;                           \
        ctx->field = value;                     \
        return 1;                               \
    }

DECODER_CTX_SETTER(TSRN_DECODER_CTX_set_selection, selection, int)
DECODER_CTX_SETTER(TSRN_DECODER_CTX_set_input_type, start_input_type, const char *)
DECODER_CTX_SETTER(TSRN_DECODER_CTX_set_input_structure, input_structure, const char *)
DECODER_CTX_SETTER(TSRN_DECODER_CTX_set_construct, construct, TSRN_DECODER_CONSTRUCT *)
DECODER_CTX_SETTER(TSRN_DECODER_CTX_set_construct_data, construct_data, void *)
DECODER_CTX_SETTER(TSRN_DECODER_CTX_set_cleanup, cleanup, TSRN_DECODER_CLEANUP *)

TSRN_DECODER_CONSTRUCT *TSRN_DECODER_CTX_get_construct(TSRN_DECODER_CTX *ctx)
{
    return ctx == nullptr ? nullptr : ctx->construct;
}

void *TSRN_DECODER_CTX_get_construct_data(TSRN_DECODER_CTX *ctx)
{
    return ctx == nullptr ? nullptr : ctx->construct_data;
}

TSRN_DECODER_CLEANUP *TSRN_DECODER_CTX_get_cleanup(TSRN_DECODER_CTX *ctx)
{
    return ctx == nullptr ? nullptr : ctx->cleanup;
}

int TSRN_DECODER_CTX_get_num_decoders(TSRN_DECODER_CTX *ctx)
{
    return ctx == nullptr ? 0 : num_insts(ctx);
}

int TSRN_DECODER_CTX_set_passphrase_cb(TSRN_DECODER_CTX *ctx, TSRN_PASSPHRASE_CALLBACK *cb,
                                       void *cbarg)
{
    // The test avoids forming the address of a member of a NULL context; the callee receives NULL
    // and decides the result.
    return tsrn_pw_set_tsrn_passphrase_cb(ctx == nullptr ? nullptr : &ctx->pwdata, cb, cbarg);
}

int TSRN_DECODER_CTX_set_pem_password_cb(TSRN_DECODER_CTX *ctx, pem_password_cb *cb, void *cbarg)
{
    return tsrn_pw_set_pem_password_cb(ctx == nullptr ? nullptr : &ctx->pwdata, cb, cbarg);
}

int TSRN_DECODER_CTX_set_passphrase_ui(TSRN_DECODER_CTX *ctx, const UI_METHOD *ui_method,
                                       void *ui_data)
{
    return tsrn_pw_set_ui_method(ctx == nullptr ? nullptr : &ctx->pwdata, ui_method, ui_data);
}

// Takes over decoderctx only on success; after a NULL return the caller must still free it. The
// definition must have an "input" property, since the walk matches on it, while "structure" may be
// missing and then stays NULL.
TSRN_DECODER_INSTANCE *tsrn_decoder_instance_new(TSRN_DECODER *decoder, void *decoderctx)
{
    if (decoder == nullptr) {
        ERR_raise(ERR_LIB_TSRN_DECODER, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    if (decoder->base.parsed_propdef == nullptr) {
        ERR_raise_data(ERR_LIB_TSRN_DECODER, ERR_R_INVALID_PROPERTY_DEFINITION,
                       "there are no property definitions with decoder %s", decoder->base.name);
        return nullptr;
    }
    const char *input_type = property_text(decoder, "input");
    if (input_type == nullptr) {
        ERR_raise_data(ERR_LIB_TSRN_DECODER, ERR_R_INVALID_PROPERTY_DEFINITION,
                       "the mandatory 'input' property is missing for decoder %s (properties: %s)",
                       decoder->base.name, decoder->base.algodef->property_definition);
        return nullptr;
    }
    auto *inst = static_cast<TSRN_DECODER_INSTANCE *>(TSRN_zalloc(sizeof(TSRN_DECODER_INSTANCE)));
    if (inst == nullptr)
        return nullptr;
    // The instance holds its own reference, which tsrn_decoder_instance_free gives back.
    if (!TSRN_DECODER_up_ref(decoder)) {
        ERR_raise(ERR_LIB_TSRN_DECODER, ERR_R_INTERNAL_ERROR);
        TSRN_free(inst);
        return nullptr;
    }
    inst->decoder = decoder;
    inst->decoderctx = decoderctx;
    inst->input_type = input_type;
    inst->input_structure = property_text(decoder, "structure");
    return inst;
}

// Unlike tsrn_decoder_instance_new this makes the decoder context itself, and therefore also frees
// it on failure.
TSRN_DECODER_INSTANCE *tsrn_decoder_instance_new_forprov(TSRN_DECODER *decoder, void *provctx,
                                                         const char *input_structure)
{
    if (decoder == nullptr) {
        ERR_raise(ERR_LIB_TSRN_DECODER, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    void *decoderctx = decoder->newctx == nullptr ? nullptr : decoder->newctx(provctx);
    if (decoder->newctx != nullptr && decoderctx == nullptr)
        return nullptr;
    TSRN_DECODER_INSTANCE *inst = nullptr;
    // A refused structure leaves inst NULL and so shares the clean-up below with a failed
    // instance.
    if (set_data_structure(decoder, decoderctx, input_structure))
        inst = tsrn_decoder_instance_new(decoder, decoderctx);
    if (inst == nullptr)
        free_decoderctx(decoder, decoderctx);
    return inst;
}

// Fills storage that the caller provides, such as a slot of inst_block. The type strings are
// shared with src, and an input type number already looked up is carried over.
int tsrn_decoder_instance_copy(TSRN_DECODER_INSTANCE *dest, const TSRN_DECODER_INSTANCE *src)
{
    *dest = *src;
    // Tells tsrn_decoder_instance_free to leave the storage alone, as it goes with the block.
    dest->in_block = 1;
    if (!TSRN_DECODER_up_ref(dest->decoder)) {
        ERR_raise(ERR_LIB_TSRN_DECODER, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    // The copy's own decoder context is made on first use.
    dest->decoderctx = nullptr;
    // Sharing the context of src would free it twice. Without newctx nothing is pending and the
    // NULL context is final.
    dest->ctx_pending = dest->decoder->newctx != nullptr;
    return 1;
}

// A context has at most one block. NULL means that n is not positive, a block already exists or
// memory ran out. The slots are no valid instances until they are filled.
TSRN_DECODER_INSTANCE *tsrn_decoder_ctx_instance_block(TSRN_DECODER_CTX *ctx, int n)
{
    if (ctx->inst_block != nullptr || n <= 0)
        return nullptr;
    ctx->inst_block = static_cast<TSRN_DECODER_INSTANCE *>(
        TSRN_malloc_array(static_cast<size_t>(n), sizeof(TSRN_DECODER_INSTANCE)));
    return ctx->inst_block;
}

void tsrn_decoder_instance_free(TSRN_DECODER_INSTANCE *inst)
{
    if (inst == nullptr)
        return;
    // The context goes first, because freectx is reached through the decoder, whose reference is
    // dropped next.
    free_decoderctx(inst->decoder, inst->decoderctx);
    TSRN_DECODER_free(inst->decoder);
    if (!inst->in_block)
        TSRN_free(inst);
}

// Pushes on top, where the walk looks first. The stack owns the instance on success; on 0 the
// caller still does.
int tsrn_decoder_ctx_add_decoder_inst(TSRN_DECODER_CTX *ctx, TSRN_DECODER_INSTANCE *inst)
{
    if (ctx->decoder_insts == nullptr
        && (ctx->decoder_insts = TESSARN_sk_new_null()) == nullptr) {
        ERR_raise(ERR_LIB_TSRN_DECODER, ERR_R_CRYPTO_LIB);
        return 0;
    }
    return TESSARN_sk_push(ctx->decoder_insts, inst) > 0;
}

// The record is borrowed and must stay valid for the whole decode. The first level attaches it to
// the source, and later steps recognise it by its address.
void tsrn_decoder_ctx_set0_parsed_spki(TSRN_DECODER_CTX *ctx, const tsrn_parsed_spki_st *rec)
{
    if (ctx != nullptr)
        ctx->parsed_spki = rec;
}

int tsrn_decoder_ctx_get_fatal_error(const TSRN_DECODER_CTX *ctx)
{
    return ctx == nullptr ? 0 : ctx->fatal_error;
}

void tsrn_decoder_ctx_set_fatal_error(TSRN_DECODER_CTX *ctx)
{
    if (ctx != nullptr)
        ctx->fatal_error = 1;
}

// Afterwards the setters, TSRN_DECODER_CTX_add_decoder and TSRN_DECODER_CTX_add_extra fail, while
// passphrase callbacks can still be set.
void tsrn_decoder_ctx_freeze(TSRN_DECODER_CTX *ctx)
{
    if (ctx != nullptr)
        ctx->frozen = 1;
}

int TSRN_DECODER_CTX_add_decoder(TSRN_DECODER_CTX *ctx, TSRN_DECODER *decoder)
{
    if (ctx == nullptr || decoder == nullptr) {
        ERR_raise(ERR_LIB_TSRN_DECODER, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (refuse_change(ctx))
        return 0;
    // The instance takes its own reference, so the caller keeps the one it holds.
    TSRN_DECODER_INSTANCE *inst =
        tsrn_decoder_instance_new_forprov(decoder, provctx_of(decoder), nullptr);
    if (inst == nullptr)
        return 0;
    if (!tsrn_decoder_ctx_add_decoder_inst(ctx, inst)) {
        tsrn_decoder_instance_free(inst);
        return 0;
    }
    return 1;
}

// Grows the chain backwards: each round looks for decoders that produce what the previous round's
// instances read. Starting from a key decoder that reads DER, one round may add a PEM to DER
// decoder and the next looks for a source of PEM. It ends when a round adds nothing or the limit
// is reached.
int TSRN_DECODER_CTX_add_extra(TSRN_DECODER_CTX *ctx, TSRN_LIB_CTX *libctx, const char *propq)
{
    if (refuse_change(ctx))
        return 0;
    // With nothing to extend, the call succeeds without doing anything.
    if (ctx->decoder_insts == nullptr)
        return 1;
    TESSARN_STACK *skdecoders = TESSARN_sk_new_null();
    if (skdecoders == nullptr) {
        ERR_raise(ERR_LIB_TSRN_DECODER, ERR_R_CRYPTO_LIB);
        return 0;
    }
    TSRN_DECODER_do_all_provided(libctx, collect_decoder, skdecoders);

    // Scores are applied only when a property query is in force, and before the search, so that
    // the added instances stay above the sorted ones.
    if (propq != nullptr || tsrn_global_properties_get(libctx, 0) != nullptr) {
        for (int i = 0; i < num_insts(ctx); i++)
            inst_at(ctx, i)->order = i;
        // The comparison is installed for this one sort and the former one put back.
        TESSARN_sk_compfunc old = TESSARN_sk_set_cmp_func(ctx->decoder_insts, cmp_by_score);
        TESSARN_sk_sort(ctx->decoder_insts);
        TESSARN_sk_set_cmp_func(ctx->decoder_insts, old);
    }

    const int numdecoders = TESSARN_sk_num(skdecoders);
    ExtraData d{ctx, nullptr, 0, 0, num_insts(ctx), 0};
    int w_prev_end = num_insts(ctx);
    int rounds = 0;
    int w_new_start;
    do {
        w_new_start = w_prev_end;
        d.w_new_end = w_prev_end;
        // Adding the self-typed decoders first puts them lower, so the walk meets the others
        // before them.
        for (d.type_check = 1; d.type_check <= 2; d.type_check++) {
            // w_prev_end stays fixed during the round although the stack grows, so instances added
            // now wait for the next round.
            for (int i = d.w_prev_start; i < w_prev_end; i++) {
                d.output_type = inst_at(ctx, i)->input_type;
                d.output_type_id = 0;
                for (int j = 0; j < numdecoders; j++)
                    collect_extra_decoder(
                        static_cast<TSRN_DECODER *>(TESSARN_sk_value(skdecoders, j)), &d);
            }
        }
        // Moves the window on to the new instances: with 2 at the start and 3 added, round one
        // covers 0 to 1 and round two 2 to 4.
        d.w_prev_start = w_new_start;
        w_prev_end = d.w_new_end;
    } while (w_new_start != w_prev_end && ++rounds < kMaxExtraRounds);

    // Drops the references taken by collect_decoder; the instances that were added hold their own.
    TESSARN_sk_pop_free(skdecoders,
                        free_decoder_entry);
    return 1;
}

int TSRN_DECODER_from_bio(TSRN_DECODER_CTX *ctx, BIO *in)
{
    if (in == nullptr) {
        ERR_raise(ERR_LIB_TSRN_DECODER, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (ctx == nullptr || num_insts(ctx) == 0) {
        ERR_raise_data(ERR_LIB_TSRN_DECODER, TSRN_DECODER_R_DECODER_NOT_FOUND,
                       "No decoders were found. For standard decoders you need at least one "
                       "of the default or base providers available. Did you forget to load "
                       "them?");
        return 0;
    }
    // Remembered to find out later whether the walk recorded an error of its own.
    unsigned long lasterr = ERR_peek_last_error();
    BIO *new_bio = nullptr;
    if (BIO_tell(in) < 0) {
        // A source that cannot tell its position is read through a buffer
        // that can go back.
        if ((new_bio = BIO_new(BIO_f_readbuffer())) == nullptr)
            return 0;
        in = BIO_push(new_bio, in);
    }
    // Several steps of one walk may need the passphrase; the cache is cleared again before
    // returning.
    tsrn_pw_enable_passphrase_caching(&ctx->pwdata);
    WalkData data{ctx, in, 0, 0, 0, 0, 0};
    (void)decoder_process(nullptr, &data);
    // The walk's return value is not used, since only this flag shows that the constructor
    // accepted an object.
    int ok = data.flag_construct_called;
    // The general message is added only when nothing more specific was recorded, so it does not
    // hide the real cause.
    if (!ok && (ERR_peek_last_error() == lasterr || ERR_peek_error() == 0)) {
        const char *type = ctx->start_input_type;
        const char *structure = ctx->input_structure;
        ERR_raise_data(ERR_LIB_TSRN_DECODER, ERR_R_UNSUPPORTED,
                       "No supported data to decode. %s%s%s%s%s%s",
                       type != nullptr && structure != nullptr ? " " : "",
                       type != nullptr ? "Input type: " : "", type != nullptr ? type : "",
                       type != nullptr && structure != nullptr ? ", " : "",
                       structure != nullptr ? "Input structure: " : "",
                       structure != nullptr ? structure : "");
    }
    tsrn_pw_clear_passphrase_cache(&ctx->pwdata);
    if (new_bio != nullptr) {
        // Unlinked before it is freed, so that the caller's source stays usable.
        BIO_pop(new_bio);
        BIO_free(new_bio);
    }
    return ok;
}

int TSRN_DECODER_from_fp(TSRN_DECODER_CTX *ctx, FILE *fp)
{
    // BIO_NOCLOSE leaves the file open for the caller.
    BIO *b = BIO_new_fp(fp, BIO_NOCLOSE);
    if (b == nullptr) {
        ERR_raise(ERR_LIB_TSRN_DECODER, ERR_R_BIO_LIB);
        return 0;
    }
    int ok = TSRN_DECODER_from_bio(ctx, b);
    BIO_free(b);
    return ok;
}

// On success the pointer and length move past the bytes consumed, so repeated calls can read
// objects that follow one another; on failure both stay as they were.
int TSRN_DECODER_from_data(TSRN_DECODER_CTX *ctx, const unsigned char **pdata,
                           size_t *pdata_len)
{
    if (pdata == nullptr || *pdata == nullptr || pdata_len == nullptr) {
        ERR_raise(ERR_LIB_TSRN_DECODER, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // A memory source holds at most INT_MAX bytes; a longer input is
    // refused rather than cut.
    if (*pdata_len > INT_MAX) {
        ERR_raise_data(ERR_LIB_TSRN_DECODER, ERR_R_PASSED_INVALID_ARGUMENT,
                       "input longer than %d bytes", INT_MAX);
        return 0;
    }
    BIO *bio = BIO_new_mem_buf(*pdata, static_cast<int>(*pdata_len));
    if (bio == nullptr) {
        ERR_raise(ERR_LIB_TSRN_DECODER, ERR_R_BIO_LIB);
        return 0;
    }
    int ok = TSRN_DECODER_from_bio(ctx, bio);
    if (ok) {
        char *rest = nullptr;
        // BIO_new_mem_buf reads the caller's bytes in place, so rest points into the caller's
        // buffer and remains valid after the source is freed.
        long remaining = BIO_get_mem_data(bio, &rest);
        *pdata = reinterpret_cast<const unsigned char *>(rest);
        *pdata_len = remaining < 0 ? 0 : static_cast<size_t>(remaining);
    }
    BIO_free(bio);
    return ok;
}

int TSRN_DECODER_export(TSRN_DECODER_INSTANCE *inst, const void *reference, size_t reference_sz,
                        TSRN_CALLBACK *export_cb, void *export_cbarg)
{
    if (inst == nullptr || reference == nullptr || export_cb == nullptr) {
        ERR_raise(ERR_LIB_TSRN_DECODER, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // A decoder that cannot export gives 0 with no error recorded here.
    if (inst->decoder->export_object == nullptr || !ensure_decoderctx(inst))
        return 0;
    return inst->decoder->export_object(inst->decoderctx, reference, reference_sz, export_cb,
                                        export_cbarg);
}

TSRN_DECODER *TSRN_DECODER_INSTANCE_get_decoder(TSRN_DECODER_INSTANCE *inst)
{
    return inst == nullptr ? nullptr : inst->decoder;
}

void *TSRN_DECODER_INSTANCE_get_decoder_ctx(TSRN_DECODER_INSTANCE *inst)
{
    // Makes a context that was put off, so NULL can mean no instance, a decoder without a context
    // or a failed creation.
    return inst == nullptr || !ensure_decoderctx(inst) ? nullptr : inst->decoderctx;
}

const char *TSRN_DECODER_INSTANCE_get_input_type(TSRN_DECODER_INSTANCE *inst)
{
    return inst == nullptr ? nullptr : inst->input_type;
}

const char *TSRN_DECODER_INSTANCE_get_input_structure(TSRN_DECODER_INSTANCE *inst, int *was_set)
{
    if (inst == nullptr)
        return nullptr;
    // was_set is optional, and is left untouched when inst is NULL.
    if (was_set != nullptr)
        *was_set = inst->input_structure != nullptr;
    return inst->input_structure;
}

}  // extern "C"
