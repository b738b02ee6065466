/*
 * Provides digests of unusual sizes through a small built-in provider. Loading registers odd_init
 * under a name and then loads that name, so registration has to come first. odd_init hands over
 * the query function, which answers digest requests with rows that point to the dispatch tables of
 * one template. The template's two sizes feed both the reported parameters and the final step, so
 * a digest's description and its real output agree.
 */
#include "odd_digests.h"

#include <cstring>

#include "tessarn/core.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/params.h"
#include "tessarn/provider.h"

namespace {

// Dispatch tables store one generic pointer type. The cast drops the signature, so a function must
// match what its identifier stands for.
template <class F>
TSRN_FUNC_PTR fn(F *f)
{
    return reinterpret_cast<TSRN_FUNC_PTR>(f);
}

struct Sum {
    unsigned char acc;
};

template <size_t Size, size_t Block>
struct Odd {
    static void *newctx(void *) { return new Sum{0}; }
    static void freectx(void *c) { delete static_cast<Sum *>(c); }
    static void *dupctx(void *c) { return new Sum(*static_cast<Sum *>(c)); }
    static int init(void *c, const TSRN_PARAM *)
    {
        static_cast<Sum *>(c)->acc = 0;
        return 1;
    }
    static int update(void *c, const unsigned char *in, size_t n)
    {
        // The sum wraps modulo 256: bytes 0xff and 0x02 give 0x01.
        for (size_t i = 0; i < n; i++)
            static_cast<Sum *>(c)->acc += in[i];
        return 1;
    }
    static int final(void *c, unsigned char *out, size_t *outl, size_t outsz)
    {
        // Refuses a short buffer before writing. With Size 0 any buffer passes and the reported
        // length is 0.
        if (outsz < Size)
            return 0;
        std::memset(out, static_cast<Sum *>(c)->acc, Size);
        *outl = Size;
        return 1;
    }
    static int get_params(TSRN_PARAM params[])
    {
        TSRN_PARAM *p;
        // A parameter the caller did not ask for is skipped, not an error.
        if ((p = TSRN_PARAM_locate(params, "size")) != nullptr && !TSRN_PARAM_set_size_t(p, Size))
            return 0;
        if ((p = TSRN_PARAM_locate(params, "blocksize")) != nullptr
            && !TSRN_PARAM_set_size_t(p, Block))
            return 0;
        return 1;
    }
    static inline const TSRN_DISPATCH_ENTRY table[] = {
        {TSRN_FUNC_DIGEST_NEWCTX, fn(newctx)},
        {TSRN_FUNC_DIGEST_INIT, fn(init)},
        {TSRN_FUNC_DIGEST_UPDATE, fn(update)},
        {TSRN_FUNC_DIGEST_FINAL, fn(final)},
        {TSRN_FUNC_DIGEST_FREECTX, fn(freectx)},
        {TSRN_FUNC_DIGEST_DUPCTX, fn(dupctx)},
        {TSRN_FUNC_DIGEST_GET_PARAMS, fn(get_params)},
        {0, nullptr},
    };
};

// 65 and 145 lie one past the limits of 64 and 144, which the last digest meets exactly. The null
// row ends the list.
const TSRN_ALGORITHM_ROW digests[] = {
    {"WIDE-DIGEST", "provider=odd-digests", Odd<65, 64>::table, nullptr},
    {"NO-OUTPUT-DIGEST", "provider=odd-digests", Odd<0, 64>::table, nullptr},
    {"BIG-BLOCK-DIGEST", "provider=odd-digests", Odd<32, 145>::table, nullptr},
    {"EDGE-DIGEST", "provider=odd-digests", Odd<64, 144>::table, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

const TSRN_ALGORITHM_ROW *query(void *, int operation_id, int *no_store)
{
    *no_store = 0;
    return operation_id == TSRN_OP_DIGEST ? digests : nullptr;
}

const TSRN_DISPATCH_ENTRY provider_functions[] = {
    {TSRN_FUNC_PROVIDER_QUERY_OPERATION, fn(query)},
    {0, nullptr},
};

int odd_init(const TSRN_CORE_HANDLE *, const TSRN_DISPATCH_ENTRY *,
             const TSRN_DISPATCH_ENTRY **out, void **provctx)
{
    *out = provider_functions;
    *provctx = nullptr;
    return 1;
}

}  // namespace

TSRN_PROVIDER *odd_digests_load(TSRN_LIB_CTX *ctx)
{
    if (TSRN_PROVIDER_add_builtin(ctx, "odd-digests", odd_init) != 1)
        return nullptr;
    return TSRN_PROVIDER_load(ctx, "odd-digests");
}
