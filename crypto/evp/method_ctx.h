// Shared steps of fetched method objects (fields refcount, uncached,
// type_name, prov) and of the contexts that wrap one provider algorithm
// context (fields meth and algctx) and hold a reference on their method.
#pragma once

#include "internal/provider.h"
#include "tessarn/crypto.h"
#include "internal/refcount.h"

namespace tsrn_evp {

template <typename M>
void method_release(M *m)
{
    TSRN_free(m->type_name);
    tsrn_provider_free(m->prov);
    TSRN_free(m);
}

// Drops one reference; the last one releases the method.
template <typename M>
void method_drop(M *m)
{
    if (tsrn_ref_down(&m->refcount) > 0)
        return;
    method_release(m);
}

// The public reference calls: methods of the method store belong to it, so
// only uncached methods are counted by their users.
template <typename M>
int method_up_ref(M *m)
{
    if (m != nullptr && m->uncached)
        tsrn_ref_up(&m->refcount);
    return 1;
}

template <typename M>
void method_free(M *m)
{
    if (m != nullptr && m->uncached)
        method_drop(m);
}

// Frees the algorithm context, drops the method reference, frees the record.
template <typename Ctx, typename Meth>
void method_ctx_free(Ctx *ctx, void (*meth_free)(Meth *))
{
    if (ctx == nullptr)
        return;
    ctx->meth->freectx(ctx->algctx);
    ctx->algctx = nullptr;
    meth_free(ctx->meth);
    TSRN_free(ctx);
}

// A copy with a duplicated algorithm context; none when the source has no
// algorithm context or the method cannot duplicate one.
template <typename Ctx, typename Meth>
Ctx *method_ctx_dup(const Ctx *src, int (*meth_up_ref)(Meth *), void (*meth_free)(Meth *))
{
    if (src == nullptr || src->algctx == nullptr || src->meth->dupctx == nullptr)
        return nullptr;
    auto *dst = static_cast<Ctx *>(TSRN_malloc(sizeof(Ctx)));
    if (dst == nullptr)
        return nullptr;
    *dst = *src;
    if (!meth_up_ref(dst->meth)) {
        TSRN_free(dst);
        return nullptr;
    }
    dst->algctx = src->meth->dupctx(src->algctx);
    if (dst->algctx == nullptr) {
        dst->meth->freectx(nullptr);
        meth_free(dst->meth);
        TSRN_free(dst);
        return nullptr;
    }
    return dst;
}

}  // namespace tsrn_evp
