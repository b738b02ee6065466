// Shared pieces of the default provider's key-derivation functions: the
// byte-string and digest setters and the "size" answer (parameter arrays
// are read by the providers' one reader, common/param_reader.h).
#ifndef TESSARN_PROVIDERS_KDFS_KDF_COMMON_H
#define TESSARN_PROVIDERS_KDFS_KDF_COMMON_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "../common/param_reader.h"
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

using tsrn_prov::libctx_of;

// The keys, records and readers of the providers' one parameter reader.
using tsrn_prov::decode;
using tsrn_prov::Decoded;
using tsrn_prov::Key;
using tsrn_prov::key_index;
using tsrn_prov::KeyIndex;
using tsrn_prov::KeyKind;
using tsrn_prov::kMulti;
using tsrn_prov::kRefused;
using tsrn_prov::kSingle;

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
