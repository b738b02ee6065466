// Rows of the text, EC point blob, key-blob and PVK encoders. Each macro takes
// the provider property ("provider=default" or "provider=base") and expands
// to complete rows, each ending with a comma.
#ifndef TESSARN_PROVIDERS_ENCODER_ROWS_TEXT_H
#define TESSARN_PROVIDERS_ENCODER_ROWS_TEXT_H

#include "tessarn/core.h"

// Declares the dispatch tables of encoders whose output has no structure property, and supplies
// macros that turn them into algorithm rows. A provider's list expands the macros inside its array
// initializer, passing its provider property as a string literal; adjacent literals then join into
// one property string. That argument reaches nothing but the string, so rows expanded for two
// providers point at the same tables. Each row pairs one key-type name with one table, and its
// last member is null. Because the rows bring their own commas, the macros are placed one after
// another without separators.
extern const TSRN_DISPATCH_ENTRY tsrn_rsa_to_text_encoder_functions[];
// RSA-PSS has a table of its own, listed under the name "RSA-PSS", rather than a second name on
// the RSA row.
extern const TSRN_DISPATCH_ENTRY tsrn_rsapss_to_text_encoder_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_dh_to_text_encoder_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_dhx_to_text_encoder_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_dsa_to_text_encoder_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_ec_to_text_encoder_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_ed25519_to_text_encoder_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_ed448_to_text_encoder_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_x25519_to_text_encoder_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_x448_to_text_encoder_functions[];
// SM2 is the only key type here whose rows say fips=no, both for text and for blob, so a query
// asking for fips=yes does not match them.
extern const TSRN_DISPATCH_ENTRY tsrn_sm2_to_text_encoder_functions[];
// From here on the symbol words differ from the row names by more than case: the hyphens of
// "ML-KEM-512" cannot appear in an identifier, so the word is ml_kem_512. The row macro takes both
// spellings and nothing checks that they agree; a mismatched pair would still compile and list one
// key type's encoder under another's name.
extern const TSRN_DISPATCH_ENTRY tsrn_ml_kem_512_to_text_encoder_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_ml_kem_768_to_text_encoder_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_ml_kem_1024_to_text_encoder_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_ml_dsa_44_to_text_encoder_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_ml_dsa_65_to_text_encoder_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_ml_dsa_87_to_text_encoder_functions[];
// Twelve SLH-DSA tables: two hash families, three sizes and the s and f variants, 2 x 3 x 2. With
// the 17 before them they make the 29 rows of TSRN_TEXT_ENCODER_ROWS.
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_sha2_128s_to_text_encoder_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_sha2_128f_to_text_encoder_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_sha2_192s_to_text_encoder_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_sha2_192f_to_text_encoder_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_sha2_256s_to_text_encoder_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_sha2_256f_to_text_encoder_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_shake_128s_to_text_encoder_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_shake_128f_to_text_encoder_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_shake_192s_to_text_encoder_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_shake_192f_to_text_encoder_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_shake_256s_to_text_encoder_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_shake_256f_to_text_encoder_functions[];
// The blob tables of EC and SM2 sit behind separate row macros, so a list can take the EC row
// without the SM2 one.
extern const TSRN_DISPATCH_ENTRY tsrn_ec_to_blob_encoder_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_sm2_to_blob_encoder_functions[];
// The msblob and pvk outputs exist for RSA and DSA only. TSRN_MS_ENCODER_ROWS lists all four
// tables together with fips=yes written into each string, so unlike the text rows they take no
// FIPS argument.
extern const TSRN_DISPATCH_ENTRY tsrn_rsa_to_msblob_encoder_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_rsa_to_pvk_encoder_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_dsa_to_msblob_encoder_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_dsa_to_pvk_encoder_functions[];

// Builds one text row. P, name and fips must be string literals, since P and fips are joined with
// their neighbours at compile time, while word is a bare token pasted into the table's symbol.
// With P "provider=base", name "SM2", word sm2 and fips "no" the row is "SM2",
// "provider=base,fips=no,output=text", tsrn_sm2_to_text_encoder_functions and null. The fips
// inside ",fips=" stays as it is, because parameters are not replaced within string literals. The
// argument order differs from TSRN_K2A_ROW, which takes the name before the provider property.
#define TSRN_TEXT_ENCODER_ROW(P, name, word, fips)                                                 \
    {name, P ",fips=" fips ",output=text", tsrn_##word##_to_text_encoder_functions, nullptr},

// Text, one row per key type
#define TSRN_TEXT_ENCODER_ROWS(P)                                                                  \
    TSRN_TEXT_ENCODER_ROW(P, "RSA", rsa, "yes")                                                    \
    TSRN_TEXT_ENCODER_ROW(P, "RSA-PSS", rsapss, "yes")                                             \
    TSRN_TEXT_ENCODER_ROW(P, "DH", dh, "yes")                                                      \
    TSRN_TEXT_ENCODER_ROW(P, "DHX", dhx, "yes")                                                    \
    TSRN_TEXT_ENCODER_ROW(P, "DSA", dsa, "yes")                                                    \
    TSRN_TEXT_ENCODER_ROW(P, "EC", ec, "yes")                                                      \
    TSRN_TEXT_ENCODER_ROW(P, "ED25519", ed25519, "yes")                                            \
    TSRN_TEXT_ENCODER_ROW(P, "ED448", ed448, "yes")                                                \
    TSRN_TEXT_ENCODER_ROW(P, "X25519", x25519, "yes")                                              \
    TSRN_TEXT_ENCODER_ROW(P, "X448", x448, "yes")                                                  \
    TSRN_TEXT_ENCODER_ROW(P, "SM2", sm2, "no")                                                     \
    TSRN_TEXT_ENCODER_ROW(P, "ML-KEM-512", ml_kem_512, "yes")                                      \
    TSRN_TEXT_ENCODER_ROW(P, "ML-KEM-768", ml_kem_768, "yes")                                      \
    TSRN_TEXT_ENCODER_ROW(P, "ML-KEM-1024", ml_kem_1024, "yes")                                    \
    TSRN_TEXT_ENCODER_ROW(P, "ML-DSA-44", ml_dsa_44, "yes")                                        \
    TSRN_TEXT_ENCODER_ROW(P, "ML-DSA-65", ml_dsa_65, "yes")                                        \
    TSRN_TEXT_ENCODER_ROW(P, "ML-DSA-87", ml_dsa_87, "yes")                                        \
    TSRN_TEXT_ENCODER_ROW(P, "SLH-DSA-SHA2-128s", slh_dsa_sha2_128s, "yes")                        \
    TSRN_TEXT_ENCODER_ROW(P, "SLH-DSA-SHA2-128f", slh_dsa_sha2_128f, "yes")                        \
    TSRN_TEXT_ENCODER_ROW(P, "SLH-DSA-SHA2-192s", slh_dsa_sha2_192s, "yes")                        \
    TSRN_TEXT_ENCODER_ROW(P, "SLH-DSA-SHA2-192f", slh_dsa_sha2_192f, "yes")                        \
    TSRN_TEXT_ENCODER_ROW(P, "SLH-DSA-SHA2-256s", slh_dsa_sha2_256s, "yes")                        \
    TSRN_TEXT_ENCODER_ROW(P, "SLH-DSA-SHA2-256f", slh_dsa_sha2_256f, "yes")                        \
    TSRN_TEXT_ENCODER_ROW(P, "SLH-DSA-SHAKE-128s", slh_dsa_shake_128s, "yes")                      \
    TSRN_TEXT_ENCODER_ROW(P, "SLH-DSA-SHAKE-128f", slh_dsa_shake_128f, "yes")                      \
    TSRN_TEXT_ENCODER_ROW(P, "SLH-DSA-SHAKE-192s", slh_dsa_shake_192s, "yes")                      \
    TSRN_TEXT_ENCODER_ROW(P, "SLH-DSA-SHAKE-192f", slh_dsa_shake_192f, "yes")                      \
    TSRN_TEXT_ENCODER_ROW(P, "SLH-DSA-SHAKE-256s", slh_dsa_shake_256s, "yes")                      \
    TSRN_TEXT_ENCODER_ROW(P, "SLH-DSA-SHAKE-256f", slh_dsa_shake_256f, "yes")
// EC, output "blob"
#define TSRN_EC_BLOB_ENCODER_ROW(P)                                                                \
    {"EC", P ",fips=yes,output=blob", tsrn_ec_to_blob_encoder_functions, nullptr},
// SM2, output "blob"
#define TSRN_SM2_BLOB_ENCODER_ROW(P)                                                               \
    {"SM2", P ",fips=no,output=blob", tsrn_sm2_to_blob_encoder_functions, nullptr},
// RSA msblob, RSA pvk, DSA msblob, DSA pvk
#define TSRN_MS_ENCODER_ROWS(P)                                                                    \
    {"RSA", P ",fips=yes,output=msblob", tsrn_rsa_to_msblob_encoder_functions, nullptr},           \
        {"RSA", P ",fips=yes,output=pvk", tsrn_rsa_to_pvk_encoder_functions, nullptr},             \
        {"DSA", P ",fips=yes,output=msblob", tsrn_dsa_to_msblob_encoder_functions, nullptr},       \
        {"DSA", P ",fips=yes,output=pvk", tsrn_dsa_to_pvk_encoder_functions, nullptr},

#endif
