// Shared pieces of the default provider's key-derivation functions: the
// parameter decoder, byte-string and digest setters and the "size" answer.
#ifndef TESSARN_PROVIDERS_KDFS_KDF_COMMON_H
#define TESSARN_PROVIDERS_KDFS_KDF_COMMON_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "../digests/digest_common.h"
#include "../prov_ctx.h"
#include "crypto/prov_util.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/params.h"
#include "tessarn/proverr.h"

namespace tsrn_kdf {

inline TSRN_LIB_CTX *libctx_of(void *provctx)
{
    return reinterpret_cast<TSRN_LIB_CTX *>(static_cast<TsrnProvCtx *>(provctx)->libctx);
}

enum KeyKind { kSingle, kMulti, kRefused };

// One key a decoder knows: the slot it fills and how it is treated. At most
// one key of a decoder is multi-valued.
struct Key {
    const char *key;
    int slot;
    KeyKind kind = kSingle;
};

constexpr size_t kMaxSlots = 12;
constexpr size_t kMaxMulti = 6;

struct Decoded {
    const TSRN_PARAM *p[kMaxSlots];     // first entry per slot
    const TSRN_PARAM *multi[kMaxMulti];  // entries of the multi-valued key, in order
    size_t nmulti;
};

// Walks params once: unknown keys are ignored, a repeated single key records
// "repeated parameter", a multi-valued key beyond multi_max "too many
// records", a refused key "unsupported". A null array decodes to nothing.
bool decode(const TSRN_PARAM *params, const Key *keys, size_t nkeys, size_t multi_max,
            Decoded *out);

template <size_t N>
bool decode(const TSRN_PARAM *params, const Key (&keys)[N], Decoded *out, size_t multi_max = 0)
{
    return decode(params, keys, N, multi_max, out);
}

// A decoder's keys with an index by first character, built at compile time
// (key_index below), for decoders on a per-call path: a name is looked up
// among the keys with its first character only, and then compared whole.
template <size_t N>
struct KeyIndex {
    Key keys[N];
    unsigned char first[256];  // 1 + the first key starting with the character, or 0
    unsigned char next[N];     // 1 + the next key with the same first character, or 0
};

template <size_t N>
constexpr KeyIndex<N> key_index(const Key (&keys)[N])
{
    static_assert(N < 255, "too many keys for the index");
    KeyIndex<N> x{};
    for (size_t i = N; i-- > 0;) {
        x.keys[i] = keys[i];
        const unsigned char c = static_cast<unsigned char>(keys[i].key[0]);
        x.next[i] = x.first[c];
        x.first[c] = static_cast<unsigned char>(i + 1);
    }
    return x;
}

// decode over an index: the same results, errors and order of entries.
bool decode_indexed(const TSRN_PARAM *params, const Key *keys, const unsigned char *first,
                    const unsigned char *next, size_t multi_max, Decoded *out);

template <size_t N>
bool decode(const TSRN_PARAM *params, const KeyIndex<N> &index, Decoded *out, size_t multi_max = 0)
{
    return decode_indexed(params, index.keys, index.first, index.next, multi_max, out);
}

// An owned byte string; secret ones are wiped when replaced or released.
struct Bytes {
    unsigned char *data;
    size_t len;
};

void bytes_free(Bytes *b, bool secret);
// Stores a private copy of src (absent stays absent); 0 on allocation failure.
bool bytes_dup(Bytes *dst, const Bytes &src);

// The password-KDF rule: size 0 stores a present empty value, a sized entry
// without data leaves the value absent, otherwise the bytes are copied.
bool set_bytes_pw(Bytes *b, const TSRN_PARAM *p, bool secret);
// The plain rule: the entry must be an octet string with data; an empty one
// stores a present empty value.
bool set_bytes(Bytes *b, const TSRN_PARAM *p, bool secret);

// A secret byte string whose buffer (cap bytes) is kept for the next value
// that fits it, so that a context given new values of the same size again
// and again allocates nothing. Bytes beyond the value hold nothing of an
// earlier one.
//
// Makes room for n bytes, wiping what b held; 0 on allocation failure, with
// b as it was.
bool bytes_reserve_kept(Bytes *b, size_t *cap, size_t n);
// The first and the last W bytes of n (W <= n <= 2W) moved as two words.
template <size_t W>
inline void copy_ends(unsigned char *dst, const unsigned char *src, size_t n)
{
    struct Word {
        unsigned char b[W];
    } a, z;
    std::memcpy(&a, src, W);
    std::memcpy(&z, src + n - W, W);
    std::memcpy(dst, &a, W);
    std::memcpy(dst + n - W, &z, W);
}

// Copies n bytes, from 4 to 32 of them inline.
inline void copy_bytes(unsigned char *dst, const void *src, size_t n)
{
    const unsigned char *s = static_cast<const unsigned char *>(src);
    if (n >= 16 && n <= 32)
        copy_ends<16>(dst, s, n);
    else if (n >= 8 && n < 16)
        copy_ends<8>(dst, s, n);
    else if (n >= 4 && n < 8)
        copy_ends<4>(dst, s, n);
    else if (n > 0)
        std::memcpy(dst, s, n);
}

// set_bytes for such a string: any failure leaves it absent.
bool set_bytes_kept_any(Bytes *b, size_t *cap, const TSRN_PARAM *p);
inline bool set_bytes_kept(Bytes *b, size_t *cap, const TSRN_PARAM *p)
{
    // A value of the size held before is copied over it.
    if (p->data_type == TSRN_PARAM_OCTET_STRING && p->data != nullptr && b->data != nullptr
        && p->data_bytes == b->len) {
        copy_bytes(b->data, p->data, b->len);
        return true;
    }
    return set_bytes_kept_any(b, cap, p);
}
// Wipes all cap bytes and frees the buffer.
void bytes_free_kept(Bytes *b, size_t *cap);

// Loads "digest" with "properties" into the holder (nothing when no digest
// entry is given); with no_xof an extendable-output digest is refused.
bool load_digest(PROV_DIGEST_HOLDER *pd, const Decoded &d, int digest_slot, int props_slot,
                 TSRN_LIB_CTX *libctx, bool no_xof);

// Records "missing pass" or "missing salt" for the first that is absent.
bool require_pass_salt(const Bytes &pass, const Bytes &salt);

// Answers "size" with value where the array asks for it; other keys are
// left alone. A null array succeeds.
int get_size_only(void *vctx, TSRN_PARAM params[], size_t value);

// get_ctx_params and gettable_ctx_params of a KDF whose output length the
// caller chooses: "size" is the largest size_t.
int get_unbounded_size(void *vctx, TSRN_PARAM params[]);
const TSRN_PARAM *size_gettable_params(void *ctx, void *provctx);

}  // namespace tsrn_kdf

#define TSRN_KDF_FN(f) reinterpret_cast<TSRN_FUNC_PTR>(f)

#endif

// The nine entries of a KDF's dispatch table.
#define TSRN_KDF_DISPATCH(newf, dupf, freef, resetf, derivef, settablef, setf, gettablef, getf) \
    {TSRN_FUNC_KDF_NEWCTX, TSRN_KDF_FN(newf)}, {TSRN_FUNC_KDF_DUPCTX, TSRN_KDF_FN(dupf)},       \
        {TSRN_FUNC_KDF_FREECTX, TSRN_KDF_FN(freef)}, {TSRN_FUNC_KDF_RESET, TSRN_KDF_FN(resetf)}, \
        {TSRN_FUNC_KDF_DERIVE, TSRN_KDF_FN(derivef)},                                          \
        {TSRN_FUNC_KDF_SETTABLE_CTX_PARAMS, TSRN_KDF_FN(settablef)},                           \
        {TSRN_FUNC_KDF_SET_CTX_PARAMS, TSRN_KDF_FN(setf)},                                     \
        {TSRN_FUNC_KDF_GETTABLE_CTX_PARAMS, TSRN_KDF_FN(gettablef)},                           \
        {TSRN_FUNC_KDF_GET_CTX_PARAMS, TSRN_KDF_FN(getf)}, { 0, nullptr }
