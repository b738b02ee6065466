// The raw RSA operations of the built-in table: public and private
// encryption and decryption over the paddings, per-thread blinding and the
// implicit-rejection key of PKCS#1 v1.5 decryption. The CRT exponentiation
// is in rsa_crt.cc.
#include <cstring>

#include "crypto/bn.h"
#include "crypto/rsa.h"
#include "internal/err.h"
#include "internal/sparse_array.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/hmac.h"

namespace {

// The public operations' limits on n and e.
bool check_public(const RSA *rsa)
{
    if (rsa->n == nullptr || rsa->e == nullptr) {
        ERR_raise(ERR_LIB_RSA, rsa->n == nullptr ? ERR_R_PASSED_NULL_PARAMETER
                                                 : RSA_R_NO_PUBLIC_EXPONENT);
        return false;
    }
    if (BN_bit_length(rsa->n) > RSA_MAX_MODULUS_BITS) {
        ERR_raise(ERR_LIB_RSA, RSA_R_MODULUS_TOO_LARGE);
        return false;
    }
    // Equality is refused as well, so any key that passes has e strictly smaller than n.
    if (BN_compare_magnitude(rsa->n, rsa->e) <= 0) {
        ERR_raise(ERR_LIB_RSA, RSA_R_BAD_E_VALUE);
        return false;
    }
    // The tighter limit on e applies only once n is longer than RSA_SMALL_MODULUS_BITS. With a
    // shorter modulus the comparison above is the only bound on e.
    if (BN_bit_length(rsa->n) > RSA_SMALL_MODULUS_BITS &&
        BN_bit_length(rsa->e) > RSA_MAX_PUBEXP_BITS) {
        ERR_raise(ERR_LIB_RSA, RSA_R_BAD_E_VALUE);
        return false;
    }
    return true;
}

// The cached Montgomery context of n when the key keeps one; false on
// failure (out NULL when nothing is cached).
bool public_mont(RSA *rsa, BN_CTX *ctx, BN_MONTGOMERY_CTX **out)
{
    *out = nullptr;
    // A null context together with true is a normal result, and callers pass that null on to the
    // exponentiation. Only a false return means that building the cached context failed.
    if (!(rsa->flags & RSA_KEEP_PUBLIC_MONT))
        return true;
    *out = BN_MONTGOMERY_CTX_setup_shared(&rsa->mont_n, rsa->lock, rsa->n, ctx);
    return *out != nullptr;
}

// Per-call resources of an operation: the number pool, two temporaries and
// a modulus-sized work buffer, wiped on release.
class OpScope {
public:
    // Reads the size of n at once, so callers must have checked rsa->n for null before they
    // construct the scope. A failure leaves the remaining members null instead of throwing, and
    // the caller finds out through ok().
    explicit OpScope(RSA *rsa) : num_(RSA_modulus_bytes(rsa))
    {
        ctx_ = BN_CTX_create_in_libctx(rsa->libctx);
        if (ctx_ == nullptr)
            return;
        BN_CTX_start(ctx_);
        f_ = BN_CTX_get(ctx_);
        ret_ = BN_CTX_get(ctx_);
        // Testing the second number is enough for both, relying on BN_CTX_get to keep returning
        // null once it has failed.
        if (ret_ == nullptr) {
            ERR_raise(ERR_LIB_RSA, ERR_R_BN_LIB);
            return;
        }
        // The buffer is the last resource acquired, which is what lets ok() test buf_ alone: a
        // non-null buffer implies that the pool and both temporaries exist. A size of zero is
        // raised to one byte so that a null result can only mean a failed allocation.
        buf_ = static_cast<unsigned char *>(TSRN_malloc(num_ > 0 ? num_ : 1));
    }
    // Runs after a half-finished constructor too, hence the null tests. A non-null ctx_ has always
    // had its frame opened, so closing the frame here is balanced. f() and ret() belong to that
    // frame and must not be used after the scope ends.
    ~OpScope()
    {
        if (buf_ != nullptr)
            TSRN_clear_free(buf_, num_);
        if (ctx_ != nullptr) {
            BN_CTX_close_frame(ctx_);
            BN_CTX_release(ctx_);
        }
    }
    // A copy would release the same pool and buffer twice.
    OpScope(const OpScope &) = delete;
    OpScope &operator=(const OpScope &) = delete;

    bool ok() const { return buf_ != nullptr; }
    int num() const { return num_; }
    BN_CTX *ctx() const { return ctx_; }
    BIGNUM *f() const { return f_; }
    BIGNUM *ret() const { return ret_; }
    unsigned char *buf() const { return buf_; }

private:
    int num_;
    BN_CTX *ctx_ = nullptr;
    BIGNUM *f_ = nullptr, *ret_ = nullptr;
    unsigned char *buf_ = nullptr;
};

// f ^ e mod n through the table, with the cached context when kept.
bool public_exp(RSA *rsa, OpScope &op)
{
    BN_MONTGOMERY_CTX *mont;
    if (!public_mont(rsa, op.ctx(), &mont))
        return false;
    return tsrn_rsa_mod_exp(rsa)(op.ret(), op.f(), rsa->e, rsa->n, op.ctx(), mont) != 0;
}

// Blinds f, raises it to d (CRT or plain) into ret, and unblinds; the shared
// middle of private encryption and decryption.
bool private_exp(RSA *rsa, OpScope &op)
{
    // Blinding example with n = 55, e = 3, d = 27 and r = 2: the input 9 becomes 9 * 2^3 mod 55 =
    // 17, 17^27 mod 55 = 8, and multiplying by 28, the inverse of 2, gives 4, which equals 9^27
    // mod 55. The exponentiation thus never works on the caller's number itself.
    BN_CTX *ctx = op.ctx();
    BN_MONTGOMERY_CTX *mont;
    // Comes before the blinding lookup because RSA_setup_blinding hands rsa->mont_n to the new
    // blinding, and this call is what fills that field when the key caches it.
    if (!public_mont(rsa, ctx, &mont))
        return false;
    BN_BLINDING *blinding = nullptr;
    if (!(rsa->flags & RSA_NO_BLINDING)) {
        blinding = tsrn_rsa_blinding_for_thread(rsa, ctx);
        if (blinding == nullptr) {
            ERR_raise(ERR_LIB_RSA, ERR_R_INTERNAL_ERROR);
            return false;
        }
        // The null argument means no separate unblinding factor is kept here; the one needed later
        // stays with the blinding. The conversion and the inversion below must therefore use the
        // same object, with no other conversion on it in between.
        if (!BN_BLINDING_convert_ex(op.f(), nullptr, blinding, ctx))
            return false;
    }
    // The CRT routine is chosen in three cases: the key is marked external, its version is 1 (the
    // multi-prime form of RFC 8017), or all five two-prime CRT values are present. If even one of
    // the five is missing, an ordinary key falls back to d.
    if ((rsa->flags & RSA_EXTERNAL_PRIVATE) || rsa->version == 1 ||
        (rsa->p != nullptr && rsa->q != nullptr && rsa->dmp1 != nullptr &&
         rsa->dmq1 != nullptr && rsa->iqmp != nullptr)) {
        if (!rsa->meth->crt_exp(op.ret(), op.f(), rsa, ctx))
            return false;
    } else {
        if (rsa->d == nullptr) {
            ERR_raise(ERR_LIB_RSA, RSA_R_MISSING_PRIVATE_KEY);
            return false;
        }
        // This local number carries the constant-time flag for the secret exponent while rsa->d
        // keeps its own flags. It is not released here, because the key remains the owner of d.
        BIGNUM d;
        BN_alias_with_flags(&d, rsa->d, BN_FLAG_CONSTTIME);
        if (!tsrn_rsa_mod_exp(rsa)(op.ret(), op.f(), &d, rsa->n, ctx, mont))
            return false;
    }
    // Without blinding the result already is the answer. Otherwise it is still multiplied by the
    // blinding factor, and a failed inversion must fail the whole operation.
    return blinding == nullptr || tsrn_rsa_blinding_invert(blinding, op.ret(), ctx);
}

// Reads the input as a number below n.
bool load_input(RSA *rsa, OpScope &op, const unsigned char *from, int flen)
{
    if (BN_from_bytes_be(from, flen, op.f()) == nullptr)
        return false;
    // A padded block with a leading zero byte always passes: for a 256-byte modulus it is below
    // 2^2040, and n is at least that large. Unpadded input has no such guarantee and can be
    // refused here.
    if (BN_compare_magnitude(op.f(), rsa->n) >= 0) {
        ERR_raise(ERR_LIB_RSA, RSA_R_DATA_TOO_LARGE_FOR_MODULUS);
        return false;
    }
    return true;
}

void blinding_free_cb(uint64_t, void *value, void *)
{
    BN_BLINDING_free(static_cast<BN_BLINDING *>(value));
}

uint64_t thread_key()
{
    // The same id serves for lookup and storage in the blinding table, so both must go through
    // this function.
    return static_cast<uint64_t>(CRYPTO_THREAD_get_current_id());
}

}  // namespace

extern "C" {

int rsa_tsrn_public_encrypt(int flen, const unsigned char *from, unsigned char *to, RSA *rsa,
                            int padding)
{
    // Must precede OpScope, which already needs a non-null n to size its buffer.
    if (!check_public(rsa))
        return -1;
    OpScope op(rsa);
    if (!op.ok())
        return -1;
    const int num = op.num();
    int i;
    switch (padding) {
    case RSA_PAD_PKCS1:
        i = tsrn_rsa_padding_add_PKCS1_type_2_ex(rsa->libctx, op.buf(), num, from, flen);
        break;
    case RSA_PAD_NONE:
        i = RSA_padding_add_none(op.buf(), num, from, flen);
        break;
    case RSA_PAD_OAEP:
        i = tsrn_rsa_padding_add_PKCS1_OAEP_mgf1_ex(rsa->libctx, op.buf(), num, from, flen,
                                                    nullptr, 0, nullptr, nullptr);
        break;
    default:
        ERR_raise(ERR_LIB_RSA, RSA_R_UNKNOWN_PADDING_TYPE);
        return -1;
    }
    // The padding functions fill the whole buffer, so num bytes are loaded whatever flen was. The
    // chain stops at the first failure, and the scope then wipes the padded plaintext.
    if (i <= 0 || !load_input(rsa, op, op.buf(), num) || !public_exp(rsa, op))
        return -1;
    // The output is padded to the modulus size, so the caller's buffer needs num bytes even when
    // the number is small.
    return BN_to_bytes_be_padded(op.ret(), to, num);
}

int rsa_tsrn_public_decrypt(int flen, const unsigned char *from, unsigned char *to, RSA *rsa,
                            int padding)
{
    if (!check_public(rsa))
        return -1;
    OpScope op(rsa);
    if (!op.ok())
        return -1;
    const int num = op.num();
    // Shorter input is accepted, since leading zero bytes do not change the number; longer input
    // is refused before any conversion.
    if (flen > num) {
        ERR_raise(ERR_LIB_RSA, RSA_R_DATA_GREATER_THAN_MOD_LEN);
        return -1;
    }
    // Unknown paddings are turned away before the exponentiation, which leaves RSA_PAD_NONE as the
    // only case that can reach the default branch below.
    if (padding != RSA_PAD_PKCS1 && padding != RSA_PAD_NONE && padding != RSA_PAD_X931) {
        ERR_raise(ERR_LIB_RSA, RSA_R_UNKNOWN_PADDING_TYPE);
        return -1;
    }
    if (!load_input(rsa, op, from, flen) || !public_exp(rsa, op))
        return -1;
    // When the signer sent n - s, the result is n minus the representative, because e is odd. With
    // n ending in 0x1 and a representative ending in 0xC, the result ends in 0x5, and subtracting
    // it from n restores 0xC. As n is odd, the two forms can't both end in 0xC.
    BIGNUM *ret = op.ret();
    // An X9.31 signature is the smaller of s and n - s; the representative
    // ends in the nibble 0xC.
    if (padding == RSA_PAD_X931 && (ret->top == 0 || (ret->words[0] & 0xf) != 12) &&
        !BN_usub(ret, rsa->n, ret))
        return -1;
    const int j = BN_to_bytes_be_padded(ret, op.buf(), num);
    if (j < 0)
        return -1;
    int r;
    switch (padding) {
    case RSA_PAD_PKCS1:
        r = RSA_padding_check_PKCS1_type_1(to, num, op.buf(), j, num);
        break;
    case RSA_PAD_X931:
        r = RSA_padding_check_X931(to, num, op.buf(), j, num);
        break;
    default:
        std::memcpy(to, op.buf(), j);
        r = j;
        break;
    }
    if (r < 0)
        ERR_raise(ERR_LIB_RSA, RSA_R_PADDING_CHECK_FAILED);
    return r;
}

int rsa_tsrn_private_encrypt(int flen, const unsigned char *from, unsigned char *to, RSA *rsa,
                             int padding)
{
    if (rsa->n == nullptr) {
        ERR_raise(ERR_LIB_RSA, ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    OpScope op(rsa);
    if (!op.ok())
        return -1;
    const int num = op.num();
    int i;
    // An unknown padding is caught here, before the private key is touched.
    switch (padding) {
    case RSA_PAD_PKCS1:
        i = RSA_padding_add_PKCS1_type_1(op.buf(), num, from, flen);
        break;
    case RSA_PAD_NONE:
        i = RSA_padding_add_none(op.buf(), num, from, flen);
        break;
    case RSA_PAD_X931:
        i = RSA_padding_add_X931(op.buf(), num, from, flen);
        break;
    default:
        ERR_raise(ERR_LIB_RSA, RSA_R_UNKNOWN_PADDING_TYPE);
        return -1;
    }
    if (i <= 0 || !load_input(rsa, op, op.buf(), num) || !private_exp(rsa, op))
        return -1;
    const BIGNUM *res = op.ret();
    if (padding == RSA_PAD_X931) {
        // The padded input in f is no longer needed once the exponentiation is done, so its
        // storage is reused for n - s. With n = 55 and s = 40 the alternative is 15, and 15 is
        // written.
        BIGNUM *alt = op.f();
        if (!BN_usub(alt, rsa->n, op.ret()))
            return -1;
        if (BN_compare(op.ret(), alt) > 0)
            res = alt;
    }
    return BN_to_bytes_be_padded(res, to, num);
}

int rsa_tsrn_private_decrypt(int flen, const unsigned char *from, unsigned char *to, RSA *rsa,
                             int padding)
{
    // Implicit rejection needs rsa->d in derive_kdk. Switching the padding for an external key
    // avoids that need, at the price that a bad block is then reported by the explicit check.
    if ((rsa->flags & RSA_EXTERNAL_PRIVATE) && padding == RSA_PAD_PKCS1)
        padding = RSA_PAD_PKCS1_NO_IMPLICIT_REJECT;
    if (rsa->n == nullptr) {
        ERR_raise(ERR_LIB_RSA, ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    if (padding != RSA_PAD_PKCS1 && padding != RSA_PAD_NONE && padding != RSA_PAD_OAEP &&
        padding != RSA_PAD_PKCS1_NO_IMPLICIT_REJECT) {
        ERR_raise(ERR_LIB_RSA, RSA_R_UNKNOWN_PADDING_TYPE);
        return -1;
    }
    OpScope op(rsa);
    if (!op.ok())
        return -1;
    const int num = op.num();
    if (flen > num) {
        ERR_raise(ERR_LIB_RSA, RSA_R_DATA_GREATER_THAN_MOD_LEN);
        return -1;
    }
    if (flen < 1) {
        ERR_raise(ERR_LIB_RSA, RSA_R_DATA_TOO_SMALL);
        return -1;
    }
    if (!load_input(rsa, op, from, flen) || !private_exp(rsa, op))
        return -1;

    unsigned char kdk[32];
    // Has to run before the result is serialised, since derive_kdk uses the same work buffer for d
    // and for zero bytes. The conversion below then overwrites that content with the decrypted
    // block.
    if (padding == RSA_PAD_PKCS1 && !derive_kdk(flen, from, rsa, op.buf(), num, kdk))
        return -1;
    const int j = BN_to_bytes_be_padded(op.ret(), op.buf(), num);
    int r;
    // The implicit-rejection case returns a length for a badly padded block as well, so a
    // non-negative r does not prove there that the padding was good.
    switch (padding) {
    case RSA_PAD_PKCS1:
        r = tsrn_rsa_padding_check_PKCS1_type_2(rsa->libctx, to, num, op.buf(), j, num, kdk);
        break;
    case RSA_PAD_OAEP:
        r = RSA_padding_check_OAEP_default(to, num, op.buf(), j, num);
        break;
    case RSA_PAD_PKCS1_NO_IMPLICIT_REJECT:
        r = RSA_padding_check_PKCS1_type_2(to, num, op.buf(), j, num);
        break;
    default:
        std::memcpy(to, op.buf(), j);
        r = j;
        break;
    }
    TESSARN_wipe(kdk, sizeof(kdk));
    // Success and failure take the same path: the record is written every
    // time and taken back when the padding was good.
    ERR_raise(ERR_LIB_RSA, RSA_R_PADDING_CHECK_FAILED);
    tsrn_err_clear_last_ct(r >= 0);
    return r;
}

// The key is HMAC-SHA256 over the ciphertext, keyed with SHA-256 of d. It depends on nothing
// random, so repeating a ciphertext under the same key gives the same synthetic message. buf needs
// num bytes, flen must not exceed num, and kdk receives 32 bytes.
int derive_kdk(int flen, const unsigned char *from, RSA *rsa, unsigned char *buf, int num,
               unsigned char *kdk)
{
    if (rsa->d == nullptr) {
        ERR_raise(ERR_LIB_RSA, RSA_R_MISSING_PRIVATE_KEY);
        return 0;
    }
    BIGNUM d;
    BN_alias_with_flags(&d, rsa->d, BN_FLAG_CONSTTIME);
    if (BN_to_bytes_be_padded(&d, buf, num) < 0) {
        ERR_raise(ERR_LIB_RSA, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    EVP_MD *sha256 = EVP_MD_fetch(rsa->libctx, "sha256", nullptr);
    if (sha256 == nullptr) {
        ERR_raise(ERR_LIB_RSA, ERR_R_FETCH_FAILED);
        return 0;
    }
    int ok = 0;
    unsigned char d_hash[32];
    unsigned int len = 0;
    // Declared ahead of the first goto because C++ does not allow a jump past an initialisation,
    // and the cleanup at done reads it.
    HMAC_CTX *hmac = nullptr;
    if (!EVP_Digest_oneshot(buf, num, d_hash, nullptr, sha256, nullptr)) {
        ERR_raise(ERR_LIB_RSA, ERR_R_INTERNAL_ERROR);
        goto done;
    }
    hmac = HMAC_CTX_new();
    if (hmac == nullptr) {
        ERR_raise(ERR_LIB_RSA, ERR_R_CRYPTO_LIB);
        goto done;
    }
    if (!HMAC_Init_ex(hmac, d_hash, sizeof(d_hash), sha256, nullptr)) {
        ERR_raise(ERR_LIB_RSA, ERR_R_INTERNAL_ERROR);
        goto done;
    }
    // The ciphertext is hashed as if left-padded to the modulus size, so stripped leading zeros do
    // not change the key: with num = 256 and flen = 254, two zero bytes go in first. Reusing buf
    // is possible only because d has already been digested.
    if (flen < num) {
        std::memset(buf, 0, num - flen);
        if (!HMAC_Update(hmac, buf, num - flen)) {
            ERR_raise(ERR_LIB_RSA, ERR_R_INTERNAL_ERROR);
            goto done;
        }
    }
    if (!HMAC_Update(hmac, from, flen) || !HMAC_Final(hmac, kdk, &len)) {
        ERR_raise(ERR_LIB_RSA, ERR_R_INTERNAL_ERROR);
        goto done;
    }
    ok = 1;
done:
    TESSARN_wipe(d_hash, sizeof(d_hash));
    HMAC_CTX_free(hmac);
    EVP_MD_free(sha256);
    return ok;
}

int rsa_tsrn_init_hook(RSA *rsa)
{
    // These flags make public_mont keep its context in the key, and rsa_tsrn_finish_hook gives the
    // cached contexts back.
    rsa->flags |= RSA_KEEP_PUBLIC_MONT | RSA_KEEP_PRIVATE_MONT;
    return 1;
}

int rsa_tsrn_finish_hook(RSA *rsa)
{
    for (int i = 0; i < RSA_extra_prime_count(rsa); i++) {
        auto *pinfo = static_cast<RSA_PRIME_INFO *>(TESSARN_sk_value(rsa->prime_infos, i));
        BN_MONTGOMERY_CTX_release(pinfo->m);
        pinfo->m = nullptr;
    }
    BN_MONTGOMERY_CTX_release(rsa->mont_n);
    BN_MONTGOMERY_CTX_release(rsa->mont_p);
    BN_MONTGOMERY_CTX_release(rsa->mont_q);
    // Clearing the pointers keeps a later use of the key from reaching a released context.
    rsa->mont_n = rsa->mont_p = rsa->mont_q = nullptr;
    return 1;
}

// ---- Blinding ----

BN_BLINDING *RSA_setup_blinding(RSA *rsa, BN_CTX *in_ctx)
{
    BN_CTX *ctx = in_ctx;
    // A pool created here is owned by this function and released at done, while a pool passed in
    // only has its frame closed.
    if (ctx == nullptr && (ctx = BN_CTX_create_in_libctx(rsa->libctx)) == nullptr)
        return nullptr;
    BN_BLINDING *ret = nullptr;
    BIGNUM *computed_e = nullptr;
    const BIGNUM *e = rsa->e;
    BN_CTX_start(ctx);
    if (BN_CTX_get(ctx) == nullptr) {
        ERR_raise(ERR_LIB_RSA, ERR_R_BN_LIB);
        goto done;
    }
    if (e == nullptr) {
        // Without e, the blinding exponent is d^-1 mod (p - 1)(q - 1).
        if (rsa->d != nullptr && rsa->p != nullptr && rsa->q != nullptr) {
            // A null pool entry is detected through qm1 alone, as the last of the three. Example:
            // p = 5, q = 11 and d = 27 give phi = 40 and the exponent 3, since 27 * 3 = 81 = 1 mod
            // 40.
            BIGNUM *phi = BN_CTX_get(ctx), *pm1 = BN_CTX_get(ctx), *qm1 = BN_CTX_get(ctx);
            if (qm1 != nullptr && BN_usub(pm1, rsa->p, BN_const_one()) &&
                BN_usub(qm1, rsa->q, BN_const_one()) && BN_multiply(phi, pm1, qm1, ctx)) {
                BIGNUM d;
                BN_alias_with_flags(&d, rsa->d, BN_FLAG_CONSTTIME);
                computed_e = BN_mod_inverse(nullptr, &d, phi, ctx);
            }
        }
        if (computed_e == nullptr) {
            ERR_raise(ERR_LIB_RSA, RSA_R_NO_PUBLIC_EXPONENT);
            goto done;
        }
        e = computed_e;
    }
    {
        BIGNUM n;
        BN_alias_with_flags(&n, rsa->n, BN_FLAG_CONSTTIME);
        ret = BN_BLINDING_create_param(nullptr, e, &n, ctx, tsrn_rsa_mod_exp(rsa), rsa->mont_n);
        if (ret == nullptr)
            ERR_raise(ERR_LIB_RSA, ERR_R_BN_LIB);
    }
done:
    BN_CTX_close_frame(ctx);
    if (ctx != in_ctx)
        BN_CTX_release(ctx);
    // Still null when the key supplied e itself; the key's own e is never released here.
    BN_release(computed_e);
    return ret;
}

// Each thread id has its own blinding, so the caller can use the returned object after the lock is
// dropped. The table keeps ownership, and callers must not free the result.
BN_BLINDING *tsrn_rsa_blinding_for_thread(RSA *rsa, BN_CTX *ctx)
{
    const uint64_t id = thread_key();
    if (!CRYPTO_THREAD_read_lock(rsa->lock))
        return nullptr;
    auto *b = static_cast<BN_BLINDING *>(tsrn_sparse_array_get(rsa->blindings, id));
    CRYPTO_THREAD_unlock(rsa->lock);
    if (b != nullptr)
        return b;
    // Built without holding the lock, so other threads are not held up by the exponentiation. No
    // second lookup is needed before storing, because other running threads use other ids and
    // cannot fill this slot meanwhile.
    b = RSA_setup_blinding(rsa, ctx);
    if (b == nullptr)
        return nullptr;
    if (!CRYPTO_THREAD_write_lock(rsa->lock)) {
        BN_BLINDING_free(b);
        return nullptr;
    }
    // Until this succeeds the blinding belongs to this function, so the failure paths free it.
    if (!tsrn_sparse_array_set(rsa->blindings, id, b)) {
        CRYPTO_THREAD_unlock(rsa->lock);
        BN_BLINDING_free(b);
        return nullptr;
    }
    CRYPTO_THREAD_unlock(rsa->lock);
    return b;
}

int tsrn_rsa_blinding_invert(BN_BLINDING *b, BIGNUM *ret, BN_CTX *ctx)
{
    // The result is still secret at this point, so the flag asks the number routines for their
    // constant-time paths.
    BN_add_flags(ret, BN_FLAG_CONSTTIME);
    return BN_BLINDING_invert_ex(ret, nullptr, b, ctx);
}

TSRN_SPARSE_ARRAY *tsrn_rsa_blinding_table_new(void)
{
    return tsrn_sparse_array_new();
}

void tsrn_rsa_blinding_table_free(RSA *rsa)
{
    if (rsa->blindings == nullptr)
        return;
    // The blindings go first, as the table is the only place that still refers to them. Nothing
    // here takes the lock, so no other thread may be using the key.
    tsrn_sparse_array_doall_arg(rsa->blindings, blinding_free_cb, nullptr);
    tsrn_sparse_array_free(rsa->blindings);
    rsa->blindings = nullptr;
}

}  // extern "C"
