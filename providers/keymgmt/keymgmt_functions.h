// The dispatch tables of the default provider's key and symmetric-key
// managers, for the key-manager table and the codecs that drive a key
// type's manager directly.
#ifndef TESSARN_PROVIDERS_KEYMGMT_FUNCTIONS_H
#define TESSARN_PROVIDERS_KEYMGMT_FUNCTIONS_H

#include "tessarn/core.h"

// Declares the dispatch tables by which a key type's manager is reached: each name is an array of
// entries pairing a function id with a function. The arrays have no bound here, so sizeof cannot
// be applied to them; whoever walks one has to stop at its end entry, which is {0, nullptr} in the
// MAC and ML-DSA tables. The extern matters in C++, where a const object at namespace scope
// otherwise has internal linkage and could not be reached from another source file.
extern const TSRN_DISPATCH_ENTRY tsrn_dh_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_dhx_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_dsa_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_rsa_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_rsapss_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_kdf_keymgmt_functions[];
// Keys made through this table have is_cmac at 0, so an import into them takes a secret and
// properties but loads no cipher.
extern const TSRN_DISPATCH_ENTRY tsrn_mac_legacy_keymgmt_functions[];
// The new and gen entries here set is_cmac to 1, which is what makes an import load a block
// cipher.
extern const TSRN_DISPATCH_ENTRY tsrn_cmac_legacy_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes_skeymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_generic_skeymgmt_functions[];
// EC, SM2 and X-curve keys
extern const TSRN_DISPATCH_ENTRY tsrn_ec_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_sm2_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_curve_sm2_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_x25519_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_x448_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_ed25519_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_ed448_keymgmt_functions[];
// ML-DSA, SLH-DSA, ML-KEM and hybrid keys
extern const TSRN_DISPATCH_ENTRY tsrn_ml_dsa_44_keymgmt_functions[];
// Differs from the 44 and 87 tables in its new, new-ex and gen-init entries, which carry the key
// type; the remaining functions are the same.
extern const TSRN_DISPATCH_ENTRY tsrn_ml_dsa_65_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_ml_dsa_87_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_sha2_128s_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_sha2_128f_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_sha2_192s_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_sha2_192f_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_sha2_256s_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_sha2_256f_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_shake_128s_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_shake_128f_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_shake_192s_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_shake_192f_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_shake_256s_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_shake_256f_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_ml_kem_512_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_ml_kem_768_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_ml_kem_1024_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_secp256r1mlkem768_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_secp384r1mlkem1024_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_x25519mlkem768_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_x448mlkem1024_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_curvesm2mlkem768_keymgmt_functions[];

#endif
