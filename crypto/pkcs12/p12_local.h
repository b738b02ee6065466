// Helpers shared by the PKCS#12 sources.
#ifndef TESSARN_CRYPTO_PKCS12_P12_LOCAL_H
#define TESSARN_CRYPTO_PKCS12_P12_LOCAL_H

#include <stdint.h>

#include <tessarn/x509.h>

namespace tsrn_pkcs12 {

// Whether an iteration count read from a container may be used: at least 1,
// within int, and not above the limit set with PKCS12_set_max_iterations.
// Records an error when not.
bool iteration_count_allowed(int64_t iter);

// The same check on the iteration count inside a password-based
// encryption algorithm (PKCS#12 PBE, PBES1, PBES2 with PBKDF2). Parameters
// that do not decode pass: the decryption reports them.
bool pbe_iterations_allowed(const X509_ALGOR *alg);

}  // namespace tsrn_pkcs12

#endif
