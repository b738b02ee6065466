// Fuzz target for the session encoding: the input is decoded into a fresh
// session and into an existing one. A decoded session is encoded again, and
// that encoding must decode and encode to itself; a refusal must leave the
// position and the caller's session where they were.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "../ssl/session/ssl_sess_local.h"
#include "fuzz_check.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"

namespace {

// The encoding of s, or an empty result (len 0).
struct Der {
    unsigned char *p = nullptr;
    int len = 0;
    explicit Der(const SSL_SESSION *s) { len = i2d_SSL_SESSION(s, &p); }
    ~Der() { TSRN_clear_free(p, len > 0 ? (size_t)len : 0); }
    Der(const Der &) = delete;
    Der &operator=(const Der &) = delete;
};

void fresh(const uint8_t *data, size_t size)
{
    const unsigned char *p = data;
    SSL_SESSION *s = d2i_SSL_SESSION(nullptr, &p, (long)size);
    if (s == nullptr) {
        fuzz_check(p == data);
        return;
    }
    fuzz_check(p > data && p <= data + size);
    Der first(s);
    if (first.len > 0) {
        const unsigned char *q = first.p;
        SSL_SESSION *again = d2i_SSL_SESSION(nullptr, &q, first.len);
        fuzz_check(again != nullptr);
        if (again != nullptr) {
            fuzz_check(q == first.p + first.len);
            Der second(again);
            fuzz_check(second.len == first.len
                       && memcmp(second.p, first.p, (size_t)first.len) == 0);
            SSL_SESSION_free(again);
        }
    }
    SSL_SESSION_free(s);
}

void existing(const uint8_t *data, size_t size)
{
    SSL_SESSION *old = SSL_SESSION_new();
    if (old == nullptr)
        return;
    old->hostname = TSRN_strndup("old.example", 11);
    old->not_resumable = 1;
    SSL_SESSION *into = old;
    const unsigned char *p = data;
    SSL_SESSION *r = d2i_SSL_SESSION(&into, &p, (long)size);
    fuzz_check(into == old);
    fuzz_check(r == nullptr || r == old);
    fuzz_check(r != nullptr || p == data);
    // Fields the encoding does not carry stay.
    fuzz_check(old->not_resumable == 1 && old->references == 1);
    SSL_SESSION_free(old);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fresh(data, size);
    existing(data, size);
    ERR_clear_error();
    return 0;
}
