// Default certificate locations: a certificate directory and a bundle file
// below the certificate area, a folder fixed when
// the library is built. The environment variables that override the
// directory and file are read by the look-ups, through the platform's
// secure environment look-up.
#include <string.h>

#include "tessarn/crypto.h"
#include "tessarn/x509.h"

#ifndef TESSARN_CERT_AREA
#error "TESSARN_CERT_AREA (the certificate area folder) is set by the build"
#endif

namespace {

constexpr size_t kPathSize = 260;

struct DefaultPath {
    const char *suffix;
    char path[kPathSize];
};

DefaultPath cert_dir{"/certs", {}};
DefaultPath cert_file{"/cert.pem", {}};
CRYPTO_ONCE paths_once = CRYPTO_ONCE_STATIC_INIT;

// The area, then the suffix when it fits with its terminator; otherwise the
// bare area.
void derive(DefaultPath &p)
{
    constexpr size_t kAreaLen = sizeof(TESSARN_CERT_AREA) - 1;
    const size_t n = kAreaLen < kPathSize - 1 ? kAreaLen : kPathSize - 1;
    memcpy(p.path, TESSARN_CERT_AREA, n);
    p.path[n] = '\0';
    const size_t suffix_len = strlen(p.suffix);
    if (kPathSize - n > suffix_len)
        memcpy(p.path + n, p.suffix, suffix_len + 1);
}

void derive_paths()
{
    derive(cert_dir);
    derive(cert_file);
}

const char *get(const DefaultPath &p)
{
    if (!CRYPTO_THREAD_run_once(&paths_once, derive_paths) || p.path[0] == '\0')
        return nullptr;
    return p.path;
}

}  // namespace

extern "C" {

// The configuration loader appends "/tessarn.cnf" itself: the area has no
// trailing separator.
const char *X509_get_default_cert_area(void)
{
    return TESSARN_CERT_AREA[0] != '\0' ? TESSARN_CERT_AREA : nullptr;
}

const char *X509_get_default_cert_dir(void) { return get(cert_dir); }

const char *X509_get_default_cert_file(void) { return get(cert_file); }

const char *X509_get_default_cert_dir_env(void) { return "SSL_CERT_DIR"; }

const char *X509_get_default_cert_file_env(void) { return "SSL_CERT_FILE"; }

}  // extern "C"
