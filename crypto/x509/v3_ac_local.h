// Printers shared by the attribute-certificate extensions.
#ifndef TESSARN_CRYPTO_X509_V3_AC_LOCAL_H
#define TESSARN_CRYPTO_X509_V3_AC_LOCAL_H

#include <cstdarg>

#include <tessarn/bio.h>
#include <tessarn/x509v3.h>

// A formatted write of non-empty text; false when it failed.
__attribute__((format(printf, 2, 3))) inline bool tsrn_ac_put(BIO *out, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const int n = BIO_vprintf(out, fmt, ap);
    va_end(ap);
    return n > 0;
}

extern "C" {

// Issuer names, serial and UID of an issuer-serial record at indent; 1, or
// 0 when a write fails.
int tsrn_ac_print_issuer_serial(BIO *out, const TSRN_ISSUER_SERIAL *is, int indent);
// An object digest: its type, algorithm and value; 1 or 0.
int tsrn_ac_print_digest_info(BIO *out, const TSRN_OBJECT_DIGEST_INFO *odi, int indent);

}

#endif
