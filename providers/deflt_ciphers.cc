// The default provider's cipher table, in its fixed order, and the exported
// copy that the provider's query answers: every row whose availability
// check passes (or that has none), filled once per process.
#include <cstddef>

#include "ciphers/cipher_aes_cbc_hmac_sha_tables.h"
#include "ciphers/cipher_aead_tables.h"
#include "ciphers/cipher_aes_tables.h"
#include "ciphers/cipher_block_tables.h"
#include "prov_ctx.h"

// Declared by hand for the "NULL" row at the top of the table. The extern matters: a const array
// at namespace scope is otherwise private to its file.
extern const TSRN_DISPATCH_ENTRY tsrn_null_functions[];

namespace {

// A cipher-table row: an algorithm row and the check that decides, once,
// whether it is offered.
struct TsrnCipherRow {
    // Holds the names, the property string, the dispatch table and a fourth field that the macros
    // below leave null. This part alone is copied to the exported array; the check beside it stays
    // behind.
    TSRN_ALGORITHM_ROW alg;
    // Null means that the row is always offered. Otherwise a nonzero result offers it and zero
    // leaves it out. It is asked while the exported array is being filled, not on later queries.
    int (*capable)(void);
};

// The property string that every row carries. It is a macro so that the rows share one spelling,
// and it is undefined again after the table along with the two row macros.
#define DEFLT "provider=default"
// Builds a row without a check. ROW("AES-256-CTR", t) becomes {{"AES-256-CTR", "provider=default",
// t, nullptr}, nullptr}: the inner braces are the algorithm row and the last null is the missing
// check.
#define ROW(names, table) {{names, DEFLT, table, nullptr}, nullptr}
// Takes the check as a function name and does not call it, so the question is put to the processor
// when the export is filled and not when the table is initialised.
#define ROW_CAPABLE(names, table, check) {{names, DEFLT, table, nullptr}, check}

// The names string of a row lists the aliases of one cipher, separated by colons, with the dotted
// object identifier last where there is one: "AES-256-CBC:AES256:" and its identifier are three
// names for one dispatch table. The stitched AES-CBC-HMAC-SHA rows are the only ones with a check,
// and the two key sizes of each hash share it, so they appear or vanish together. New rows go
// before the closing row of nulls, which ends the walk in tsrn_deflt_exported_ciphers.
const TsrnCipherRow deflt_ciphers[] = {
    ROW("NULL", tsrn_null_functions),
    ROW("AES-256-ECB:2.16.840.1.101.3.4.1.41", tsrn_aes256ecb_functions),
    ROW("AES-192-ECB:2.16.840.1.101.3.4.1.21", tsrn_aes192ecb_functions),
    ROW("AES-128-ECB:2.16.840.1.101.3.4.1.1", tsrn_aes128ecb_functions),
    ROW("AES-256-CBC:AES256:2.16.840.1.101.3.4.1.42", tsrn_aes256cbc_functions),
    ROW("AES-192-CBC:AES192:2.16.840.1.101.3.4.1.22", tsrn_aes192cbc_functions),
    ROW("AES-128-CBC:AES128:2.16.840.1.101.3.4.1.2", tsrn_aes128cbc_functions),
    ROW("AES-128-CBC-CTS", tsrn_aes128cbc_cts_functions),
    ROW("AES-192-CBC-CTS", tsrn_aes192cbc_cts_functions),
    ROW("AES-256-CBC-CTS", tsrn_aes256cbc_cts_functions),
    ROW("AES-256-OFB:2.16.840.1.101.3.4.1.43", tsrn_aes256ofb_functions),
    ROW("AES-192-OFB:2.16.840.1.101.3.4.1.23", tsrn_aes192ofb_functions),
    ROW("AES-128-OFB:2.16.840.1.101.3.4.1.3", tsrn_aes128ofb_functions),
    ROW("AES-256-CFB:2.16.840.1.101.3.4.1.44", tsrn_aes256cfb_functions),
    ROW("AES-192-CFB:2.16.840.1.101.3.4.1.24", tsrn_aes192cfb_functions),
    ROW("AES-128-CFB:2.16.840.1.101.3.4.1.4", tsrn_aes128cfb_functions),
    ROW("AES-256-CFB1", tsrn_aes256cfb1_functions),
    ROW("AES-192-CFB1", tsrn_aes192cfb1_functions),
    ROW("AES-128-CFB1", tsrn_aes128cfb1_functions),
    ROW("AES-256-CFB8", tsrn_aes256cfb8_functions),
    ROW("AES-192-CFB8", tsrn_aes192cfb8_functions),
    ROW("AES-128-CFB8", tsrn_aes128cfb8_functions),
    ROW("AES-256-CTR", tsrn_aes256ctr_functions),
    ROW("AES-192-CTR", tsrn_aes192ctr_functions),
    ROW("AES-128-CTR", tsrn_aes128ctr_functions),
    ROW("AES-256-XTS:1.3.111.2.1619.0.1.2", tsrn_aes256xts_functions),
    ROW("AES-128-XTS:1.3.111.2.1619.0.1.1", tsrn_aes128xts_functions),
    ROW("AES-256-OCB", tsrn_aes256ocb_functions),
    ROW("AES-192-OCB", tsrn_aes192ocb_functions),
    ROW("AES-128-OCB", tsrn_aes128ocb_functions),
    ROW("AES-128-SIV", tsrn_aes128siv_functions),
    ROW("AES-192-SIV", tsrn_aes192siv_functions),
    ROW("AES-256-SIV", tsrn_aes256siv_functions),
    ROW("AES-128-GCM-SIV", tsrn_aes128gcm_siv_functions),
    ROW("AES-192-GCM-SIV", tsrn_aes192gcm_siv_functions),
    ROW("AES-256-GCM-SIV", tsrn_aes256gcm_siv_functions),
    ROW("AES-256-GCM:id-aes256-GCM:2.16.840.1.101.3.4.1.46", tsrn_aes256gcm_functions),
    ROW("AES-192-GCM:id-aes192-GCM:2.16.840.1.101.3.4.1.26", tsrn_aes192gcm_functions),
    ROW("AES-128-GCM:id-aes128-GCM:2.16.840.1.101.3.4.1.6", tsrn_aes128gcm_functions),
    ROW("AES-256-CCM:id-aes256-CCM:2.16.840.1.101.3.4.1.47", tsrn_aes256ccm_functions),
    ROW("AES-192-CCM:id-aes192-CCM:2.16.840.1.101.3.4.1.27", tsrn_aes192ccm_functions),
    ROW("AES-128-CCM:id-aes128-CCM:2.16.840.1.101.3.4.1.7", tsrn_aes128ccm_functions),
    ROW("AES-256-WRAP:id-aes256-wrap:AES256-WRAP:2.16.840.1.101.3.4.1.45", tsrn_aes256wrap_functions),
    ROW("AES-192-WRAP:id-aes192-wrap:AES192-WRAP:2.16.840.1.101.3.4.1.25", tsrn_aes192wrap_functions),
    ROW("AES-128-WRAP:id-aes128-wrap:AES128-WRAP:2.16.840.1.101.3.4.1.5", tsrn_aes128wrap_functions),
    ROW("AES-256-WRAP-PAD:id-aes256-wrap-pad:AES256-WRAP-PAD:2.16.840.1.101.3.4.1.48", tsrn_aes256wrappad_functions),
    ROW("AES-192-WRAP-PAD:id-aes192-wrap-pad:AES192-WRAP-PAD:2.16.840.1.101.3.4.1.28", tsrn_aes192wrappad_functions),
    ROW("AES-128-WRAP-PAD:id-aes128-wrap-pad:AES128-WRAP-PAD:2.16.840.1.101.3.4.1.8", tsrn_aes128wrappad_functions),
    ROW("AES-256-WRAP-INV:AES256-WRAP-INV", tsrn_aes256wrapinv_functions),
    ROW("AES-192-WRAP-INV:AES192-WRAP-INV", tsrn_aes192wrapinv_functions),
    ROW("AES-128-WRAP-INV:AES128-WRAP-INV", tsrn_aes128wrapinv_functions),
    ROW("AES-256-WRAP-PAD-INV:AES256-WRAP-PAD-INV", tsrn_aes256wrappadinv_functions),
    ROW("AES-192-WRAP-PAD-INV:AES192-WRAP-PAD-INV", tsrn_aes192wrappadinv_functions),
    ROW("AES-128-WRAP-PAD-INV:AES128-WRAP-PAD-INV", tsrn_aes128wrappadinv_functions),
    // AES-CBC-HMAC-SHA stitched ciphers
    ROW_CAPABLE("AES-128-CBC-HMAC-SHA1", tsrn_aes128cbc_hmac_sha1_functions, tsrn_cipher_capable_aes_cbc_hmac_sha1),
    ROW_CAPABLE("AES-256-CBC-HMAC-SHA1", tsrn_aes256cbc_hmac_sha1_functions, tsrn_cipher_capable_aes_cbc_hmac_sha1),
    ROW_CAPABLE("AES-128-CBC-HMAC-SHA256", tsrn_aes128cbc_hmac_sha256_functions,
                tsrn_cipher_capable_aes_cbc_hmac_sha256),
    ROW_CAPABLE("AES-256-CBC-HMAC-SHA256", tsrn_aes256cbc_hmac_sha256_functions,
                tsrn_cipher_capable_aes_cbc_hmac_sha256),
    ROW("ARIA-256-GCM:1.2.410.200046.1.1.36", tsrn_aria256gcm_functions),
    ROW("ARIA-192-GCM:1.2.410.200046.1.1.35", tsrn_aria192gcm_functions),
    ROW("ARIA-128-GCM:1.2.410.200046.1.1.34", tsrn_aria128gcm_functions),
    ROW("ARIA-256-CCM:1.2.410.200046.1.1.39", tsrn_aria256ccm_functions),
    ROW("ARIA-192-CCM:1.2.410.200046.1.1.38", tsrn_aria192ccm_functions),
    ROW("ARIA-128-CCM:1.2.410.200046.1.1.37", tsrn_aria128ccm_functions),
    ROW("ARIA-256-ECB:1.2.410.200046.1.1.11", tsrn_aria256ecb_functions),
    ROW("ARIA-192-ECB:1.2.410.200046.1.1.6", tsrn_aria192ecb_functions),
    ROW("ARIA-128-ECB:1.2.410.200046.1.1.1", tsrn_aria128ecb_functions),
    ROW("ARIA-256-CBC:ARIA256:1.2.410.200046.1.1.12", tsrn_aria256cbc_functions),
    ROW("ARIA-192-CBC:ARIA192:1.2.410.200046.1.1.7", tsrn_aria192cbc_functions),
    ROW("ARIA-128-CBC:ARIA128:1.2.410.200046.1.1.2", tsrn_aria128cbc_functions),
    ROW("ARIA-256-OFB:1.2.410.200046.1.1.14", tsrn_aria256ofb_functions),
    ROW("ARIA-192-OFB:1.2.410.200046.1.1.9", tsrn_aria192ofb_functions),
    ROW("ARIA-128-OFB:1.2.410.200046.1.1.4", tsrn_aria128ofb_functions),
    ROW("ARIA-256-CFB:1.2.410.200046.1.1.13", tsrn_aria256cfb_functions),
    ROW("ARIA-192-CFB:1.2.410.200046.1.1.8", tsrn_aria192cfb_functions),
    ROW("ARIA-128-CFB:1.2.410.200046.1.1.3", tsrn_aria128cfb_functions),
    ROW("ARIA-256-CFB1", tsrn_aria256cfb1_functions),
    ROW("ARIA-192-CFB1", tsrn_aria192cfb1_functions),
    ROW("ARIA-128-CFB1", tsrn_aria128cfb1_functions),
    ROW("ARIA-256-CFB8", tsrn_aria256cfb8_functions),
    ROW("ARIA-192-CFB8", tsrn_aria192cfb8_functions),
    ROW("ARIA-128-CFB8", tsrn_aria128cfb8_functions),
    ROW("ARIA-256-CTR:1.2.410.200046.1.1.15", tsrn_aria256ctr_functions),
    ROW("ARIA-192-CTR:1.2.410.200046.1.1.10", tsrn_aria192ctr_functions),
    ROW("ARIA-128-CTR:1.2.410.200046.1.1.5", tsrn_aria128ctr_functions),
    ROW("CAMELLIA-256-ECB:0.3.4401.5.3.1.9.41", tsrn_camellia256ecb_functions),
    ROW("CAMELLIA-192-ECB:0.3.4401.5.3.1.9.21", tsrn_camellia192ecb_functions),
    ROW("CAMELLIA-128-ECB:0.3.4401.5.3.1.9.1", tsrn_camellia128ecb_functions),
    ROW("CAMELLIA-256-CBC:CAMELLIA256:1.2.392.200011.61.1.1.1.4", tsrn_camellia256cbc_functions),
    ROW("CAMELLIA-192-CBC:CAMELLIA192:1.2.392.200011.61.1.1.1.3", tsrn_camellia192cbc_functions),
    ROW("CAMELLIA-128-CBC:CAMELLIA128:1.2.392.200011.61.1.1.1.2", tsrn_camellia128cbc_functions),
    ROW("CAMELLIA-128-CBC-CTS", tsrn_camellia128cbc_cts_functions),
    ROW("CAMELLIA-192-CBC-CTS", tsrn_camellia192cbc_cts_functions),
    ROW("CAMELLIA-256-CBC-CTS", tsrn_camellia256cbc_cts_functions),
    ROW("CAMELLIA-256-OFB:0.3.4401.5.3.1.9.43", tsrn_camellia256ofb_functions),
    ROW("CAMELLIA-192-OFB:0.3.4401.5.3.1.9.23", tsrn_camellia192ofb_functions),
    ROW("CAMELLIA-128-OFB:0.3.4401.5.3.1.9.3", tsrn_camellia128ofb_functions),
    ROW("CAMELLIA-256-CFB:0.3.4401.5.3.1.9.44", tsrn_camellia256cfb_functions),
    ROW("CAMELLIA-192-CFB:0.3.4401.5.3.1.9.24", tsrn_camellia192cfb_functions),
    ROW("CAMELLIA-128-CFB:0.3.4401.5.3.1.9.4", tsrn_camellia128cfb_functions),
    ROW("CAMELLIA-256-CFB1", tsrn_camellia256cfb1_functions),
    ROW("CAMELLIA-192-CFB1", tsrn_camellia192cfb1_functions),
    ROW("CAMELLIA-128-CFB1", tsrn_camellia128cfb1_functions),
    ROW("CAMELLIA-256-CFB8", tsrn_camellia256cfb8_functions),
    ROW("CAMELLIA-192-CFB8", tsrn_camellia192cfb8_functions),
    ROW("CAMELLIA-128-CFB8", tsrn_camellia128cfb8_functions),
    ROW("CAMELLIA-256-CTR:0.3.4401.5.3.1.9.49", tsrn_camellia256ctr_functions),
    ROW("CAMELLIA-192-CTR:0.3.4401.5.3.1.9.29", tsrn_camellia192ctr_functions),
    ROW("CAMELLIA-128-CTR:0.3.4401.5.3.1.9.9", tsrn_camellia128ctr_functions),
    ROW("DES-EDE3-ECB:DES-EDE3", tsrn_tdes_ede3_ecb_functions),
    ROW("DES-EDE3-CBC:DES3:1.2.840.113549.3.7", tsrn_tdes_ede3_cbc_functions),
    ROW("DES-EDE3-OFB", tsrn_tdes_ede3_ofb_functions),
    ROW("DES-EDE3-CFB", tsrn_tdes_ede3_cfb_functions),
    ROW("DES-EDE3-CFB8", tsrn_tdes_ede3_cfb8_functions),
    ROW("DES-EDE3-CFB1", tsrn_tdes_ede3_cfb1_functions),
    ROW("DES3-WRAP:id-smime-alg-CMS3DESwrap:1.2.840.113549.1.9.16.3.6", tsrn_tdes_wrap_cbc_functions),
    ROW("DES-EDE-ECB:DES-EDE:1.3.14.3.2.17", tsrn_tdes_ede2_ecb_functions),
    ROW("DES-EDE-CBC", tsrn_tdes_ede2_cbc_functions),
    ROW("DES-EDE-OFB", tsrn_tdes_ede2_ofb_functions),
    ROW("DES-EDE-CFB", tsrn_tdes_ede2_cfb_functions),
    ROW("SM4-GCM:1.2.156.10197.1.104.8", tsrn_sm4128gcm_functions),
    ROW("SM4-CCM:1.2.156.10197.1.104.9", tsrn_sm4128ccm_functions),
    ROW("SM4-ECB:1.2.156.10197.1.104.1", tsrn_sm4128ecb_functions),
    ROW("SM4-CBC:SM4:1.2.156.10197.1.104.2", tsrn_sm4128cbc_functions),
    ROW("SM4-CTR:1.2.156.10197.1.104.7", tsrn_sm4128ctr_functions),
    ROW("SM4-OFB:SM4-OFB128:1.2.156.10197.1.104.3", tsrn_sm4128ofb128_functions),
    ROW("SM4-CFB:SM4-CFB128:1.2.156.10197.1.104.4", tsrn_sm4128cfb128_functions),
    ROW("SM4-XTS:1.2.156.10197.1.104.10", tsrn_sm4128xts_functions),
    ROW("ChaCha20", tsrn_chacha20_functions),
    ROW("ChaCha20-Poly1305", tsrn_chacha20_poly1305_functions),
    {{nullptr, nullptr, nullptr, nullptr}, nullptr},
};

#undef ROW
#undef ROW_CAPABLE
#undef DEFLT

// Counts the closing row as well, so an array of this size has room for every cipher and the end
// mark even when all the checks pass.
constexpr size_t kRows = sizeof(deflt_ciphers) / sizeof(deflt_ciphers[0]);

}  // namespace

// The first call filters the table and later calls only return the finished array, so every caller
// gets the same pointer. What the checks answer during that first call holds for the rest of the
// process, so whatever they depend on must be ready before it.
const TSRN_ALGORITHM_ROW *tsrn_deflt_exported_ciphers(void)
{
    // Static, so the returned pointer stays valid for the life of the process and the caller has
    // nothing to free. The rows are copies, but the names and dispatch tables they point to are
    // shared with the table above.
    static TSRN_ALGORITHM_ROW exported[kRows];
    // The flag exists only for its initialiser. C++ runs the initialiser of a local static once,
    // and other threads that arrive meanwhile wait for it to finish, so none of them sees a
    // half-filled array. A check must not call this function again, because re-entering a running
    // initialiser is undefined.
    static const bool filled = [] {
        // Counts the rows kept, apart from the position in the source table, so a skipped row
        // leaves no gap. If the SHA1 check fails and the SHA256 check passes, the SHA256 rows and
        // all rows after them move up by two places and keep their order.
        size_t n = 0;
        // Ends at the row whose names are null and not at a count, so such a row in the middle of
        // the table would hide everything after it.
        for (const TsrnCipherRow *r = deflt_ciphers; r->alg.algorithm_names != nullptr; r++) {
            // The null test has to come first, since most rows have no check to call.
            if (r->capable == nullptr || r->capable() != 0)
                exported[n++] = r->alg;
        }
        // Ends the exported list for readers that walk it until the names are null. The loop
        // copies at most kRows - 1 rows, so n is still a valid index here even when nothing was
        // left out.
        exported[n] = TSRN_ALGORITHM_ROW{nullptr, nullptr, nullptr, nullptr};
        // The value carries no meaning, since no code tests it; returning is what completes the
        // one-time initialisation.
        return true;
    }();
    (void)filled;
    // Reached only after the fill has finished, in this thread or in another one.
    return exported;
}
