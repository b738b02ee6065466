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

#endif
