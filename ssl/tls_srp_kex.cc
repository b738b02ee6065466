// SRP key exchange of a connection: the server's B, the client's A, the
// client's check of the server's group and both sides' premaster secret,
// handed to the master-secret step which clears it.
#include <cstring>

#include "crypto/srp.h"
#include "handshake/hs_local.h"
#include "ssl_local.h"
#include "tessarn/bn.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/rand.h"
#include "tessarn/sslerr.h"
#include "tessarn/tls1.h"

namespace {

// Runs the SRP steps of a handshake on the connection's TLS_SRP_STATE. The server makes b and B;
// the client checks N, g and B, then makes a and A. Both then derive u from A, B and N, compute S
// and end in srp_finish_premaster. Private values stay in the state between steps, while u, x and
// S are wiped on every return.
constexpr size_t kSrpPrivateBytes = 48;

// A new private value: 48 bytes from the private generator, big-endian.
BIGNUM *srp_private_value(SSL_CONNECTION *s)
{
    unsigned char rnd[kSrpPrivateBytes];
    BIGNUM *r = nullptr;
    if (RAND_priv_bytes_ex(SSL_CONNECTION_GET_CTX(s)->libctx, rnd, sizeof(rnd), 0) > 0)
        r = BN_from_bytes_be(rnd, static_cast<int>(sizeof(rnd)), nullptr);
    // Runs on failure too, so no private bytes stay on the stack.
    TESSARN_wipe(rnd, sizeof(rnd));
    return r;
}

// Sole owner of one secret number. Copying is deleted because two holders would release it twice.
struct SrpOwned {
    BIGNUM *bn = nullptr;
    SrpOwned() = default;
    explicit SrpOwned(BIGNUM *b) : bn(b) {}
    SrpOwned(const SrpOwned &) = delete;
    SrpOwned &operator=(const SrpOwned &) = delete;
    ~SrpOwned() { BN_release_wiped(bn); }
};

// S in its unpadded big-endian bytes, handed to the master-secret step
// (which clears and frees them).
int srp_finish_premaster(SSL_CONNECTION *s, const BIGNUM *S)
{
    // Rounds up to whole bytes: 1017 bits give 128 bytes, 1016 give 127. Zero gives length 0, for
    // which one byte is still allocated.
    const int len = (BN_bit_length(S) + 7) / 8;
    auto *pms = static_cast<unsigned char *>(TSRN_malloc(len > 0 ? static_cast<size_t>(len) : 1));
    if (pms == nullptr) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_CRYPTO_LIB);
        return 0;
    }
    BN_to_bytes_be(S, pms);
    return ssl_generate_master_secret(s, pms, static_cast<size_t>(len), 1);
}

}  // namespace

// Returns 0 when B is ready, 2 on a failure here, or the callback's own non-zero result with the
// alert it may have changed.
int srp_server_make_B(SSL_CONNECTION *s, int *alert)
{
    TLS_SRP_STATE &st = s->srp_ctx;
    *alert = SSL_AD_UNKNOWN_PSK_IDENTITY;
    // Comes before the null checks because the callback can supply N, g, s and v through
    // SSL_set_srp_server_param.
    if (st.username_cb != nullptr) {
        const int ret = st.username_cb(SSL_CONNECTION_GET_SSL(s), alert, st.cb_arg);
        if (ret != 0)
            return ret;
    }
    *alert = SSL_AD_INTERNAL_ERROR;
    if (st.N == nullptr || st.g == nullptr || st.s == nullptr || st.v == nullptr)
        return 2;
    BN_release_wiped(st.b);
    if ((st.b = srp_private_value(s)) == nullptr)
        return 2;
    BN_release(st.B);
    const SSL_CTX *ctx = SSL_CONNECTION_GET_CTX(s);
    st.B = srp_compute_B(st.b, st.N, st.g, st.v, ctx->libctx, ctx->propq);
    if (st.B == nullptr) {
        BN_release_wiped(st.b);
        st.b = nullptr;
        return 2;
    }
    return 0;
}

// Uses N and g as they stand, so srp_verify_server_param has to accept them first. The old a is
// wiped; A is public and is just released.
int srp_client_make_A(SSL_CONNECTION *s)
{
    TLS_SRP_STATE &st = s->srp_ctx;
    BN_release_wiped(st.a);
    if ((st.a = srp_private_value(s)) == nullptr)
        return 0;
    BN_release(st.A);
    st.A = srp_compute_A(st.a, st.N, st.g);
    return st.A != nullptr;
}

int srp_verify_server_param(SSL_CONNECTION *s)
{
    TLS_SRP_STATE &st = s->srp_ctx;
    // The null tests come first because the comparisons need all three numbers.
    if (st.N == nullptr || st.g == nullptr || st.B == nullptr ||
        BN_compare_magnitude(st.g, st.N) >= 0 || BN_compare_magnitude(st.B, st.N) >= 0 ||
        BN_test_zero(st.B)) {
        TSRN_HS_FATAL(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_BAD_DATA);
        return 0;
    }
    // With strength 1024, an N of 1023 bits is refused and one of 1024 bits passes.
    if (BN_bit_length(st.N) < st.strength) {
        TSRN_HS_FATAL(s, SSL_AD_INSUFFICIENT_SECURITY, SSL_R_INSUFFICIENT_SECURITY);
        return 0;
    }
    // An installed callback replaces the known-group lookup, so it can accept a group that lookup
    // would refuse.
    if (st.verify_param_cb != nullptr) {
        if (st.verify_param_cb(SSL_CONNECTION_GET_SSL(s), st.cb_arg) <= 0) {
            TSRN_HS_FATAL(s, SSL_AD_INSUFFICIENT_SECURITY, SSL_R_CALLBACK_FAILED);
            return 0;
        }
    } else if (srp_find_known_group(st.g, st.N) == nullptr) {
        TSRN_HS_FATAL(s, SSL_AD_INSUFFICIENT_SECURITY, SSL_R_INSUFFICIENT_SECURITY);
        return 0;
    }
    return 1;
}

int srp_generate_client_master_secret(SSL_CONNECTION *s)
{
    TLS_SRP_STATE &st = s->srp_ctx;
    const SSL_CTX *ctx = SSL_CONNECTION_GET_CTX(s);
    if (!srp_check_B_mod_N(st.B, st.N)) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    SrpOwned u(srp_compute_u(st.A, st.B, st.N, ctx->libctx, ctx->propq));
    if (u.bn == nullptr || st.password_cb == nullptr) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    // The result is wiped and freed below, so a callback must return its own terminated
    // secure-heap copy. Returning st.info itself would free it twice.
    char *pass = st.password_cb(SSL_CONNECTION_GET_SSL(s), st.cb_arg);
    if (pass == nullptr) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, SSL_R_CALLBACK_FAILED);
        return 0;
    }
    // A null x is acted on after the password is cleared, so that path wipes it too.
    SrpOwned x(srp_compute_x(st.s, st.login, pass, ctx->libctx, ctx->propq));
    TSRN_secure_clear_free(pass, strlen(pass));
    // The password is not needed again on this connection.
    if (st.info != nullptr)
        TSRN_secure_clear_free(st.info, strlen(st.info));
    st.info = nullptr;
    SrpOwned S(x.bn == nullptr ? nullptr
                               : srp_compute_client_key(st.N, st.B, st.g, x.bn, st.a, u.bn,
                                                        ctx->libctx, ctx->propq));
    if (S.bn == nullptr) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    return srp_finish_premaster(s, S.bn);
}

int srp_generate_server_master_secret(SSL_CONNECTION *s)
{
    TLS_SRP_STATE &st = s->srp_ctx;
    const SSL_CTX *ctx = SSL_CONNECTION_GET_CTX(s);
    // An A that is zero modulo N would make S zero whatever the verifier, so the client would not
    // need the password.
    if (!srp_check_A_mod_N(st.A, st.N))
        return 0;
    SrpOwned u(srp_compute_u(st.A, st.B, st.N, ctx->libctx, ctx->propq));
    if (u.bn == nullptr)
        return 0;
    // Reaches the client's S from the other side, with v and b instead of x and a.
    SrpOwned S(srp_compute_server_key(st.A, st.v, u.bn, st.b, st.N));
    if (S.bn == nullptr)
        return 0;
    return srp_finish_premaster(s, S.bn);
}
