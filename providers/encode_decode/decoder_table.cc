// The decoder tables of the default and base providers, rows in table order.
#include "codec_tables.h"
#include "decoder_rows_der.h"
#include "decoder_rows_der2key.h"
#include "decoder_rows_ms.h"

// Joins the row macros into one list and expands it for each provider, so the two tables cannot
// drift apart in content or order.
#define TSRN_DECODER_ROWS(P)                                                       \
    TSRN_DER2KEY_ROWS_HEAD(P)                                                      \
    TSRN_MS_DSA_DECODER_ROWS(P)                                                    \
    TSRN_DER2KEY_ROWS_MID(P)                                                       \
    TSRN_MS_RSA_DECODER_ROWS(P)                                                    \
    TSRN_DER2KEY_ROWS_TAIL(P)                                                      \
    TSRN_TO_DER_DECODER_ROWS(P)

const TSRN_ALGORITHM_ROW tsrn_deflt_decoder[] = {
    TSRN_DECODER_ROWS("provider=default"){nullptr, nullptr, nullptr, nullptr},
};

const TSRN_ALGORITHM_ROW tsrn_base_decoder[] = {
    TSRN_DECODER_ROWS("provider=base"){nullptr, nullptr, nullptr, nullptr},
};
