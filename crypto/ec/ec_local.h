// Helpers shared by the curve methods' sources.
#ifndef TESSARN_CRYPTO_EC_EC_LOCAL_H
#define TESSARN_CRYPTO_EC_EC_LOCAL_H

#include "crypto/ec.h"
#include "tessarn/err.h"

namespace tsrn_ec {

// A BN_CTX for one call: the caller's, or one made here (in the given
// library context, on the secure heap when asked) and freed on exit.
class CtxGuard {
  public:
    CtxGuard(BN_CTX *given, TSRN_LIB_CTX *libctx, bool secure = false) : ctx_(given)
    {
        if (ctx_ == nullptr)
            ctx_ = own_ =
                secure ? BN_CTX_create_secure_in_libctx(libctx) : BN_CTX_create_in_libctx(libctx);
    }
    ~CtxGuard() { BN_CTX_release(own_); }
    CtxGuard(const CtxGuard &) = delete;
    CtxGuard &operator=(const CtxGuard &) = delete;
    BN_CTX *get() const { return ctx_; }

  private:
    BN_CTX *ctx_;
    BN_CTX *own_ = nullptr;
};

// One frame of a BN_CTX, closed on exit.
class Frame {
  public:
    explicit Frame(BN_CTX *ctx) : ctx_(ctx) { BN_CTX_start(ctx_); }
    ~Frame() { BN_CTX_close_frame(ctx_); }
    Frame(const Frame &) = delete;
    Frame &operator=(const Frame &) = delete;
    BIGNUM *get() { return BN_CTX_get(ctx_); }

  private:
    BN_CTX *ctx_;
};

// The comparison cases that need no arithmetic: 0 equal, 1 different, or
// -2 when the coordinates must be brought to a common Z first.
// Whether the group is one of the built-in curves (EC_R_UNKNOWN_GROUP
// recorded when not).
inline bool group_is_builtin_curve(const EC_GROUP *group)
{
    if (EC_GROUP_check_named_curve(group, 0, nullptr) == 0) {
        ERR_raise(ERR_LIB_EC, EC_R_UNKNOWN_GROUP);
        return false;
    }
    return true;
}

inline int cmp_without_arithmetic(const EC_GROUP *group, const EC_POINT *a, const EC_POINT *b)
{
    if (EC_POINT_is_at_infinity(group, a))
        return EC_POINT_is_at_infinity(group, b) ? 0 : 1;
    if (EC_POINT_is_at_infinity(group, b))
        return 1;
    if (a->Z_is_one && b->Z_is_one)
        return (BN_compare(a->X, b->X) == 0 && BN_compare(a->Y, b->Y) == 0) ? 0 : 1;
    return -2;
}

// The key and key-agreement slots (38 to 46) that every method shares.
constexpr void fill_key_slots(EC_METHOD &m)
{
    m.priv2oct = tsrn_ec_key_simple_priv2oct;
    m.oct2priv = tsrn_ec_key_simple_oct2priv;
    m.keygen = tsrn_ec_key_simple_generate_key;
    m.keycheck = tsrn_ec_key_simple_check_key;
    m.keygenpub = tsrn_ec_key_simple_generate_public_key;
    m.ecdh_compute_key = tsrn_ecdh_simple_compute_key;
    m.ecdsa_sign_setup = tsrn_ecdsa_simple_sign_setup;
    m.ecdsa_sign_sig = tsrn_ecdsa_simple_sign_sig;
    m.ecdsa_verify_sig = tsrn_ecdsa_simple_verify_sig;
}

}  // namespace tsrn_ec

namespace tsrn_ec {

// An object freed with its scope unless released first.
template <typename T, void (*Free)(T *)>
class Owned {
  public:
    Owned() = default;
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
    ~Owned() { Free(ptr); }
    T *release()
    {
        T *r = ptr;
        ptr = nullptr;
        return r;
    }
    T *ptr = nullptr;
};

using OwnedGroup = Owned<EC_GROUP, EC_GROUP_free>;
using OwnedPoint = Owned<EC_POINT, EC_POINT_free>;
using OwnedBn = Owned<BIGNUM, BN_release>;

}  // namespace tsrn_ec

#endif
