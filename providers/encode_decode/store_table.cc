// The store-loader tables of the default and base providers.
#include "codec_tables.h"
#include "store_rows.h"

const TSRN_ALGORITHM_ROW tsrn_deflt_store[] = {
    TSRN_STORE_ROWS("provider=default"){nullptr, nullptr, nullptr, nullptr},
};

const TSRN_ALGORITHM_ROW tsrn_base_store[] = {
    TSRN_STORE_ROWS("provider=base"){nullptr, nullptr, nullptr, nullptr},
};
