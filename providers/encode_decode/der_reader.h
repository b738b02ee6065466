// Reading one DER element from the core's input handle, shared by the
// decoders that start from DER bytes.
#ifndef TESSARN_PROVIDERS_ENCODE_DECODE_DER_READER_H
#define TESSARN_PROVIDERS_ENCODE_DECODE_DER_READER_H

#include "tessarn/bio.h"

struct TsrnProvCtx;

// Reads exactly one DER element from cin into new memory: its bytes in
// *data and their count in *len; 1 on success, 0 when the input could not
// be wrapped or nothing could be read (nothing is handed out then). The
// bytes may hold a private key: release them with
// TSRN_clear_free(*data, *len).
int tsrn_read_der(TsrnProvCtx *provctx, TSRN_CORE_BIO *cin, unsigned char **data, long *len);

// Whether the DER at der (len bytes) is certainly not a SEQUENCE whose
// element number index (from 0) has the universal tag want: true only when
// the SEQUENCE and its elements up to that one have well-formed headers of
// definite length and that element's tag is universal and another one. A
// decoder may then skip a structure decode that could only fail. Records
// nothing on the error queue.
bool tsrn_der_element_not_universal(const unsigned char *der, long len, int index, int want);

// The SubjectPublicKeyInfo record the labelling decoder has just read, for
// the key decoders it hands the same bytes to on this thread: der and len
// are the bytes, used the count the record took, pub the record (owned by
// the labelling decoder, read only for everyone else).
struct TsrnParsedSpki {
    const unsigned char *der;
    long len;
    long used;
    const struct X509_pubkey_st *pub;
};

// Makes next the thread's record and returns the one it replaces (to be put
// back when the hand-on is over).
TsrnParsedSpki tsrn_parsed_spki_swap(TsrnParsedSpki next);
// The thread's record when its bytes are exactly der[0..len), else null
// (the caller then reads the bytes itself); *used gets the count it took.
const struct X509_pubkey_st *tsrn_parsed_spki_find(const unsigned char *der, long len, long *used);

#endif
