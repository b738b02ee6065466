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

#endif
