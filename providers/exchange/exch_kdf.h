// The KDF settings that the DH and ECDH exchanges share: the digest, the
// user keying material and the output length, with their parameter forms.
#ifndef TESSARN_PROVIDERS_EXCHANGE_EXCH_KDF_H
#define TESSARN_PROVIDERS_EXCHANGE_EXCH_KDF_H

#include <cstddef>

#include "tessarn/evp.h"
#include "tessarn/params.h"

namespace tsrn_exch {

struct KdfSettings {
    EVP_MD *md;
    unsigned char *ukm;
    size_t ukmlen;
    size_t outlen;
};

// Reads a UTF-8 entry of at most 79 characters.
bool read_name(const TSRN_PARAM *p, char (&buf)[80]);

// "kdf-type": the empty string gives 0, name gives 1, anything else fails.
bool read_kdf_type(const TSRN_PARAM *p, const char *name, int *type);

// "kdf-digest" with "kdf-digest-props" (may be null): the fetched digest
// replaces the old one; an extendable-output digest is refused ("xof
// digests not allowed") and leaves none.
bool set_digest(KdfSettings *k, TSRN_LIB_CTX *libctx, const TSRN_PARAM *digest,
                const TSRN_PARAM *props);

// "kdf-ukm": a copy of the value replaces the old one; with empty_is_none
// an empty value leaves none.
bool set_ukm(KdfSettings *k, const TSRN_PARAM *p, bool empty_is_none);

// "kdf-digest" (the empty string without one), "kdf-outlen" and "kdf-ukm"
// (a pointer to the stored bytes) into the located entries (each may be
// null).
bool get(const KdfSettings &k, TSRN_PARAM *digest, TSRN_PARAM *outlen, TSRN_PARAM *ukm);

// New references and copies of src's digest and keying material.
bool dup(KdfSettings *dst, const KdfSettings &src);
void release(KdfSettings *k);

}  // namespace tsrn_exch

#endif
