// The encoder tables of the default and base providers, rows in table order.
#include "codec_tables.h"
#include "encoder_rows_der.h"
#include "encoder_rows_text.h"

// Builds two encoder tables from one row list, expanded once for each provider with that
// provider's property string as P, so a group added here appears in both. Neither the groups nor
// the closing null row are separated by commas here, so each group macro has to end with its own.
#define TSRN_ENCODER_ROWS(P)                                                       \
    TSRN_TEXT_ENCODER_ROWS(P)                                                      \
    TSRN_TS_ENCODER_ROWS(P)                                                        \
    TSRN_EC_BLOB_ENCODER_ROW(P)                                                    \
    TSRN_SM2_TS_ENCODER_ROWS(P)                                                    \
    TSRN_SM2_BLOB_ENCODER_ROW(P)                                                   \
    TSRN_MS_ENCODER_ROWS(P)                                                        \
    TSRN_STRUCT_ENCODER_ROWS(P)                                                    \
    TSRN_LEGACY_ENCODER_ROWS(P)

const TSRN_ALGORITHM_ROW tsrn_deflt_encoder[] = {
    TSRN_ENCODER_ROWS("provider=default"){nullptr, nullptr, nullptr, nullptr},
};

const TSRN_ALGORITHM_ROW tsrn_base_encoder[] = {
    TSRN_ENCODER_ROWS("provider=base"){nullptr, nullptr, nullptr, nullptr},
};
