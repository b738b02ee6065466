// Dispatch tables of the default provider's ARIA, Camellia, SM4 and
// triple-DES ciphers.
#ifndef TESSARN_PROVIDERS_CIPHERS_CIPHER_BLOCK_TABLES_H
#define TESSARN_PROVIDERS_CIPHERS_CIPHER_BLOCK_TABLES_H

#include "tessarn/core.h"

// Declares the dispatch tables of four cipher families, so that a source file which includes it,
// as cipher_aria.cc does, defines them with external linkage instead of the internal linkage C++
// gives const arrays. The macro pastes family, key size and mode into the name: (aria, gcm)
// becomes tsrn_aria256gcm_functions and its 192- and 128-bit siblings. It is undefined after its
// last use, so the name does not reach including files.
#define TSRN_BLOCK_TABLES_3(prefix, suffix)                                 \
    extern const TSRN_DISPATCH_ENTRY tsrn_##prefix##256##suffix##_functions[]; \
    extern const TSRN_DISPATCH_ENTRY tsrn_##prefix##192##suffix##_functions[]; \
    extern const TSRN_DISPATCH_ENTRY tsrn_##prefix##128##suffix##_functions[]

TSRN_BLOCK_TABLES_3(aria, gcm);
TSRN_BLOCK_TABLES_3(aria, ccm);
TSRN_BLOCK_TABLES_3(aria, ecb);
TSRN_BLOCK_TABLES_3(aria, cbc);
TSRN_BLOCK_TABLES_3(aria, ofb);
TSRN_BLOCK_TABLES_3(aria, cfb);
TSRN_BLOCK_TABLES_3(aria, cfb1);
TSRN_BLOCK_TABLES_3(aria, cfb8);
TSRN_BLOCK_TABLES_3(aria, ctr);

TSRN_BLOCK_TABLES_3(camellia, ecb);
TSRN_BLOCK_TABLES_3(camellia, cbc);
// The underscore inside the suffix is part of the pasted name, as in
// tsrn_camellia256cbc_cts_functions.
TSRN_BLOCK_TABLES_3(camellia, cbc_cts);
TSRN_BLOCK_TABLES_3(camellia, ofb);
TSRN_BLOCK_TABLES_3(camellia, cfb);
TSRN_BLOCK_TABLES_3(camellia, cfb1);
TSRN_BLOCK_TABLES_3(camellia, cfb8);
TSRN_BLOCK_TABLES_3(camellia, ctr);

#undef TSRN_BLOCK_TABLES_3

// SM4 has a single key size, 128 bits, so its tables are written out instead of going through the
// macro.
extern const TSRN_DISPATCH_ENTRY tsrn_sm4128gcm_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_sm4128ccm_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_sm4128ecb_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_sm4128cbc_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_sm4128ctr_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_sm4128ofb128_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_sm4128cfb128_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_sm4128xts_functions[];

// ede3 takes three DES keys; ede2 takes two and uses the first again for the third step.
extern const TSRN_DISPATCH_ENTRY tsrn_tdes_ede3_ecb_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_tdes_ede3_cbc_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_tdes_ede3_ofb_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_tdes_ede3_cfb_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_tdes_ede3_cfb8_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_tdes_ede3_cfb1_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_tdes_wrap_cbc_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_tdes_ede2_ecb_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_tdes_ede2_cbc_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_tdes_ede2_ofb_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_tdes_ede2_cfb_functions[];

#endif
