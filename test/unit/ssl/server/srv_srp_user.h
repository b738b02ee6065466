// One SRP user for the server tests: its salt and verifier over a known
// group, installed by a user-name callback that knows only that user.
#pragma once

#include <string>

#include "crypto/srp.h"
#include "tessarn/bn.h"
#include "tessarn/ssl.h"

struct SrvSrpUser {
    std::string name;
    std::string password;
    const char *group = "2048";
    int calls = 0;
    int retry_first = 0;  // answer -1 this many times first
};

// The user-name callback: the known user's values, -1 while a retry is
// asked, else unknown_psk_identity.
inline int srv_srp_username_cb(SSL *ssl, int *alert, void *arg)
{
    auto *u = static_cast<SrvSrpUser *>(arg);
    if (u->calls++ < u->retry_first)
        return -1;
    const char *who = SSL_get_srp_username(ssl);
    if (who == nullptr || u->name != who) {
        *alert = 115;
        return 2;
    }
    BN_ULONG gw = 0;
    BIGNUM *N = srp_known_group(u->group, &gw);
    const unsigned char gbyte = static_cast<unsigned char>(gw);
    const unsigned char salt_bytes[16] = {0x5a, 0x17, 0x03, 0x99, 0x41, 0x00, 0x7e, 0x21,
                                          0xc4, 0x0b, 0x66, 0x12, 0xde, 0x30, 0x8f, 0x01};
    BIGNUM *g = BN_from_bytes_be(&gbyte, 1, nullptr);
    BIGNUM *salt = BN_from_bytes_be(salt_bytes, sizeof(salt_bytes), nullptr);
    BIGNUM *x = srp_compute_x(salt, u->name.c_str(), u->password.c_str(), nullptr, nullptr);
    // v = g^x mod N, the same power the client's value is.
    BIGNUM *v = x != nullptr ? srp_compute_A(x, N, g) : nullptr;
    const int ok = v != nullptr && SSL_set_srp_server_param(ssl, N, g, salt, v) == 1;
    BN_release(N);
    BN_release(g);
    BN_release(salt);
    BN_release_wiped(x);
    BN_release_wiped(v);
    if (!ok) {
        *alert = 80;
        return 2;
    }
    return 0;
}

// Makes the context's SRP server: the callback and its user.
inline void srv_srp_serve(SSL_CTX *ctx, SrvSrpUser *user)
{
    SSL_CTX_callback_ctrl(ctx, SSL_CTRL_SET_SRP_USERNAME_CB,
                          reinterpret_cast<void (*)(void)>(&srv_srp_username_cb));
    SSL_CTX_set_srp_cb_arg(ctx, user);
}
