/*
 * Serves digests and ciphers of unusual sizes from static tables. Loading registers odd_init under
 * the provider's name; odd_init hands over a function list whose one entry, query, returns the
 * digest or cipher rows. Each row points at the dispatch table of one template instance, so the
 * template arguments fix its sizes. Between calls the state lives in the context from newctx: a
 * byte sum for digests, the key and chaining block for ciphers.
 */
#include "odd_algorithms.h"

#include <cstring>

#include "tessarn/core.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/params.h"
#include "tessarn/provider.h"

namespace {

// Erases the signature so that different functions fit one table. Whoever calls the entry must
// cast it back to its exact type, so a signature here has to match its TSRN_FUNC_ id.
template <class F>
TSRN_FUNC_PTR fn(F *f)
{
    return reinterpret_cast<TSRN_FUNC_PTR>(f);
}

// A key missing from params counts as success, so a caller may ask for only some of the values.
bool set_size(TSRN_PARAM params[], const char *key, size_t v)
{
    TSRN_PARAM *p = TSRN_PARAM_locate(params, key);
    return p == nullptr || TSRN_PARAM_set_size_t(p, v);
}

// ---- Digests ----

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
        for (size_t i = 0; i < n; i++)
            static_cast<Sum *>(c)->acc += in[i];
        return 1;
    }
    // The sum wraps modulo 256 and fills the output: "abc" gives 97 + 98 + 99 = 294, kept as 38,
    // so each output byte is 0x26. With Size 0 the call writes no bytes and succeeds with length
    // 0.
    static int final(void *c, unsigned char *out, size_t *outl, size_t outsz)
    {
        if (outsz < Size)
            return 0;
        std::memset(out, static_cast<Sum *>(c)->acc, Size);
        *outl = Size;
        return 1;
    }
    static int get_params(TSRN_PARAM params[])
    {
        return set_size(params, "size", Size) && set_size(params, "blocksize", Block);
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

// ---- Ciphers ----

template <size_t Bl>
struct Toy {
    struct Ctx {
        unsigned char key[16];
        unsigned char chain[Bl];
    };
    static void *newctx(void *) { return new Ctx(); }
    static void freectx(void *c) { delete static_cast<Ctx *>(c); }
    static void *dupctx(void *c) { return new Ctx(*static_cast<Ctx *>(c)); }
    // A null key or IV keeps the one in the context, so the two can be set in separate calls. The
    // key is copied before the IV length is checked, so a call refused for its IV may already have
    // replaced the key.
    static int einit(void *vc, const unsigned char *key, size_t keylen, const unsigned char *iv,
                     size_t ivlen, const TSRN_PARAM *)
    {
        auto *c = static_cast<Ctx *>(vc);
        if (key != nullptr) {
            if (keylen != 16)
                return 0;
            std::memcpy(c->key, key, 16);
        }
        if (iv != nullptr) {
            if (ivlen != Bl)
                return 0;
            std::memcpy(c->chain, iv, Bl);
        }
        return 1;
    }
    // CBC over a keyed byte mixing that stands in for a block cipher.
    static int update(void *vc, unsigned char *out, size_t *outl, size_t outsize,
                      const unsigned char *in, size_t inl)
    {
        auto *c = static_cast<Ctx *>(vc);
        // Only whole blocks are taken, which leaves final nothing to flush: with Bl 33, 66 bytes
        // make two blocks and 40 are refused.
        if (inl % Bl != 0 || outsize < inl)
            return 0;
        for (size_t off = 0; off < inl; off += Bl) {
            // The block is mixed into t first because the next loop also reads each byte's right
            // neighbour, wrapping to t[0] at the end. At i = 3, an XOR result of 2 and a key byte
            // of 1 give (2 + 1) * 5 + 3 = 18.
            unsigned char t[Bl];
            for (size_t i = 0; i < Bl; i++)
                t[i] = (unsigned char)(((in[off + i] ^ c->chain[i]) + c->key[i % 16]) * 5 + i);
            for (size_t i = 0; i < Bl; i++)
                c->chain[i] = (unsigned char)(t[i] ^ t[(i + 1) % Bl] ^ c->key[(i + 3) % 16]);
            // The chain is the output block itself and stays in the context, so a message split
            // over several updates gives the same bytes.
            std::memcpy(out + off, c->chain, Bl);
        }
        *outl = inl;
        return 1;
    }
    static int final(void *, unsigned char *, size_t *outl, size_t)
    {
        *outl = 0;
        return 1;
    }
    static int get_params(TSRN_PARAM params[])
    {
        TSRN_PARAM *p = TSRN_PARAM_locate(params, "mode");
        if (p != nullptr && !TSRN_PARAM_set_uint(p, 2))
            return 0;
        return set_size(params, "blocksize", Bl) && set_size(params, "ivlen", Bl)
               && set_size(params, "keylen", 16);
    }
    static int get_ctx_params(void *, TSRN_PARAM params[])
    {
        return set_size(params, "keylen", 16) && set_size(params, "ivlen", Bl);
    }
    static inline const TSRN_DISPATCH_ENTRY table[] = {
        {TSRN_FUNC_CIPHER_NEWCTX, fn(newctx)},
        {TSRN_FUNC_CIPHER_ENCRYPT_INIT, fn(einit)},
        {TSRN_FUNC_CIPHER_DECRYPT_INIT, fn(einit)},
        {TSRN_FUNC_CIPHER_UPDATE, fn(update)},
        {TSRN_FUNC_CIPHER_FINAL, fn(final)},
        {TSRN_FUNC_CIPHER_FREECTX, fn(freectx)},
        {TSRN_FUNC_CIPHER_DUPCTX, fn(dupctx)},
        {TSRN_FUNC_CIPHER_GET_PARAMS, fn(get_params)},
        {TSRN_FUNC_CIPHER_GET_CTX_PARAMS, fn(get_ctx_params)},
        {0, nullptr},
    };
};

#define ODD "provider=odd-algorithms"

// The first three rows each have one extreme size beside an ordinary one, so a refusal can be
// traced to that size.
const TSRN_ALGORITHM_ROW digests[] = {
    {"WIDE-DIGEST", ODD, Odd<65, 64>::table, nullptr},
    {"NO-OUTPUT-DIGEST", ODD, Odd<0, 64>::table, nullptr},
    {"BIG-BLOCK-DIGEST", ODD, Odd<32, 145>::table, nullptr},
    {"EDGE-DIGEST", ODD, Odd<64, 144>::table, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

const TSRN_ALGORITHM_ROW ciphers[] = {
    {"WIDE-BLOCK-CBC", ODD, Toy<33>::table, nullptr},
    {"EDGE-BLOCK-CBC", ODD, Toy<32>::table, nullptr},
    {"EIGHT-BLOCK-CBC", ODD, Toy<8>::table, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

const TSRN_ALGORITHM_ROW *query(void *, int operation_id, int *no_store)
{
    *no_store = 0;
    switch (operation_id) {
    case TSRN_OP_DIGEST:
        return digests;
    case TSRN_OP_CIPHER:
        return ciphers;
    default:
        return nullptr;
    }
}

const TSRN_DISPATCH_ENTRY provider_functions[] = {
    {TSRN_FUNC_PROVIDER_QUERY_OPERATION, fn(query)},
    {0, nullptr},
};

// No provider context is needed, as query and both newctx functions ignore theirs.
int odd_init(const TSRN_CORE_HANDLE *, const TSRN_DISPATCH_ENTRY *,
             const TSRN_DISPATCH_ENTRY **out, void **provctx)
{
    *out = provider_functions;
    *provctx = nullptr;
    return 1;
}

}  // namespace

TSRN_PROVIDER *odd_algorithms_load(TSRN_LIB_CTX *ctx)
{
    // Registration comes first because the load finds the provider by this name; both strings must
    // stay equal.
    if (TSRN_PROVIDER_add_builtin(ctx, "odd-algorithms", odd_init) != 1)
        return nullptr;
    return TSRN_PROVIDER_load(ctx, "odd-algorithms");
}
