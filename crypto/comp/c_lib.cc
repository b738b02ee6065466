// Compression contexts and the per-context list of built-in compression
// methods (slot 21 of the library context).
#include "tessarn/comp.h"
#include "tessarn/crypto.h"
#include "tessarn/stack.h"
#include "internal/libctx_slots.h"

namespace {

// No compression method is built into this library.
COMP_METHOD *builtin_method()
{
    return nullptr;
}

// Orders entries by id alone, so two entries with equal ids compare as the same.
int comp_entry_cmp(const SSL_COMP *const *a, const SSL_COMP *const *b)
{
    return (*a)->id - (*b)->id;
}

// Frees the entry struct only; its name and method pointers are borrowed from the COMP_METHOD in
// tsrn_comp_methods_new.
void comp_entry_free(SSL_COMP *entry)
{
    TSRN_free(entry);
}

}  // namespace

extern "C" {

COMP_CTX *COMP_CTX_new(COMP_METHOD *meth)
{
    if (meth == nullptr)
        return nullptr;
    auto *ctx = static_cast<COMP_CTX *>(TSRN_zalloc(sizeof(COMP_CTX)));
    if (ctx == nullptr)
        return nullptr;
    // meth is set before init runs so the hook can read it, and the zeroed allocation starts the
    // byte counters at 0.
    ctx->meth = meth;
    if (meth->init != nullptr && !meth->init(ctx)) {
        // finish is not called after a failed init, so an init hook has to release whatever it had
        // already set up.
        TSRN_free(ctx);
        return nullptr;
    }
    return ctx;
}

void COMP_CTX_free(COMP_CTX *ctx)
{
    if (ctx == nullptr)
        return;
    // finish is handed ctx, so it has to run before the free. meth needs no null test because
    // COMP_CTX_new refuses a null method.
    if (ctx->meth->finish != nullptr)
        ctx->meth->finish(ctx);
    TSRN_free(ctx);
}

const COMP_METHOD *COMP_CTX_get_method(const COMP_CTX *ctx)
{
    return ctx != nullptr ? ctx->meth : nullptr;
}

int COMP_get_type(const COMP_METHOD *meth)
{
    return meth != nullptr ? meth->type : 0;
}

const char *COMP_get_name(const COMP_METHOD *meth)
{
    return meth != nullptr ? meth->name : nullptr;
}

int COMP_compress_block(COMP_CTX *ctx, unsigned char *out, int olen, unsigned char *in, int ilen)
{
    // Negative lengths are refused before the casts below, where -1 would turn into 4294967295.
    if (ctx == nullptr || ctx->meth->compress == nullptr || olen < 0 || ilen < 0)
        return -1;
    int ret = ctx->meth->compress(ctx, out, (unsigned int)olen, in, (unsigned int)ilen);
    // The totals move only when the hook reports output: 100 bytes in and 40 out add 100 and 40,
    // while a result of 0 or less changes neither.
    if (ret > 0) {
        ctx->compress_in += (unsigned int)ilen;
        ctx->compress_out += (unsigned int)ret;
    }
    return ret;
}

int COMP_expand_block(COMP_CTX *ctx, unsigned char *out, int olen, unsigned char *in, int ilen)
{
    if (ctx == nullptr || ctx->meth->expand == nullptr || olen < 0 || ilen < 0)
        return -1;
    int ret = ctx->meth->expand(ctx, out, (unsigned int)olen, in, (unsigned int)ilen);
    if (ret > 0) {
        ctx->expand_in += (unsigned int)ilen;
        ctx->expand_out += (unsigned int)ret;
    }
    return ret;
}

TESSARN_STACK *tsrn_comp_methods_new(void)
{
    // builtin_method returns null, so the list comes back empty; a null result means the list
    // could not be allocated.
    STACK_OF(SSL_COMP) *list = sk_SSL_COMP_new(comp_entry_cmp);
    if (list == nullptr)
        return nullptr;
    COMP_METHOD *method = builtin_method();
    if (method != nullptr && method->type != 0) {
        auto *entry = static_cast<SSL_COMP *>(TSRN_malloc(sizeof(SSL_COMP)));
        if (entry != nullptr) {
            entry->id = 1;
            entry->name = method->name;
            entry->method = method;
            if (!sk_SSL_COMP_push(list, entry))
                TSRN_free(entry);
        }
    }
    return reinterpret_cast<TESSARN_STACK *>(list);
}

void tsrn_comp_methods_free(TESSARN_STACK *list)
{
    sk_SSL_COMP_pop_free(reinterpret_cast<STACK_OF(SSL_COMP) *>(list), comp_entry_free);
}

}  // extern "C"
