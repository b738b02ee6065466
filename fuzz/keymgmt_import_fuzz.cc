// Builds an import parameter array from the input for one of the default
// provider's key managers (or symmetric-key managers) and imports,
// validates, compares, duplicates and exports the key.
//
// Input: byte 0 picks the key type, byte 1 the selection; then entries of
// [name index][data type][length][bytes]: the name from the table below,
// the type one of integer, big number, UTF-8 string, octet string.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "crypto/evp.h"
#include "crypto/evp_pkey.h"
#include "tessarn/bn.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/libctx.h"
#include "tessarn/param_build.h"
#include "tessarn/params_util.h"
#include "tessarn/provider.h"

// Turns each input into a parameter array and drives one key manager with it; results are mostly
// ignored, so the run looks for crashes and memory errors rather than wrong answers. The entry
// point reads the type and selection bytes, then has the entry reader consume the remaining bytes
// and push onto a builder until they run out or a push fails. The finished array goes either to a
// manager fetched once into a shared, process-long library context, or to one of the two dispatch
// tables declared here, whose functions are called directly. Big numbers must outlive the
// builder's conversion, and the array must outlive the import.
extern const TSRN_DISPATCH_ENTRY tsrn_generic_skeymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes_skeymgmt_functions[];

namespace {

const char *const kTypes[] = {"DH",      "DHX",      "DSA",  "RSA",  "RSA-PSS",        "HMAC",
                              "SIPHASH", "POLY1305", "CMAC", "HKDF", "GENERIC-SECRET", "AES"};
// Splits kTypes: indexes 0 to 9 are fetched by name, 10 and 11 go to the dispatch tables. A new
// fetched type has to go before GENERIC-SECRET, with this count raised to match.
constexpr size_t kKeyTypes = 10;  // the rest are symmetric-key managers

const char *const kNames[] = {"n",
                              "e",
                              "d",
                              "rsa-factor1",
                              "rsa-factor2",
                              "rsa-factor3",
                              "rsa-exponent1",
                              "rsa-exponent2",
                              "rsa-exponent3",
                              "rsa-coefficient1",
                              "rsa-coefficient2",
                              "rsa-derive-from-pq",
                              "digest",
                              "mgf",
                              "mgf1-digest",
                              "saltlen",
                              "properties",
                              "p",
                              "q",
                              "g",
                              "j",
                              "gindex",
                              "pcounter",
                              "hindex",
                              "seed",
                              "group",
                              "priv_len",
                              "validate-pq",
                              "validate-g",
                              "validate-legacy",
                              "pub",
                              "priv",
                              "cipher",
                              "raw-bytes",
                              "skey-alias",
                              "skey-local-keyid",
                              "skey-algorithm-oid",
                              "skey-algorithm-params"};

const char *const kGroups[] = {"ffdhe2048", "modp_1536", "dh_1024_160", "FFDHE3072", "bogus"};

// Members are initialized in declaration order, which matters here: the provider loads into
// libctx, and the constructor body then fetches from it.
struct World {
    TSRN_LIB_CTX *libctx = TSRN_LIB_CTX_new();
    TSRN_PROVIDER *prov = TSRN_PROVIDER_load(libctx, "default");
    EVP_KEYMGMT *km[kKeyTypes] = {};
    World()
    {
        for (size_t i = 0; i < kKeyTypes; i++)
            km[i] = EVP_KEYMGMT_fetch(libctx, kTypes[i], nullptr);
    }
};

World &world()
{
    // Built on the first input and reused by later ones, so the provider load and the fetches are
    // paid for once.
    static World w;
    return w;
}

int drop_export(const TSRN_PARAM[], void *)
{
    // Reports success, so that an export is not cut short by its receiver.
    return 1;
}

// Bounds both the entry loop and the array in Numbers. An entry stores at most one number, so the
// array cannot overflow while the two share this limit.
constexpr int kMaxEntries = 40;

// Numbers pushed on the builder live until the array is made.
struct Numbers {
    BIGNUM *bn[kMaxEntries] = {};
    int n = 0;
    ~Numbers()
    {
        for (int i = 0; i < n; i++)
            BN_release(bn[i]);
    }
};

// Adds one entry; false when the input is used up.
bool add_entry(TSRN_PARAM_BLD *bld, Numbers &nums, const uint8_t *&in, size_t &left)
{
    // An entry needs its three header bytes; one or two leftover bytes end the parse.
    if (left < 3)
        return false;
    // The modulo makes every byte a valid index: with 38 names, 63 gives 25, which is "group".
    const char *name = kNames[in[0] % (sizeof(kNames) / sizeof(kNames[0]))];
    const int kind = in[1] % 4;
    size_t len = in[2];
    in += 3;
    left -= 3;
    // A length beyond the input is cut to what is left: 200 claimed with 10 remaining takes 10,
    // and the next call then stops.
    if (len > left)
        len = left;
    const uint8_t *data = in;
    in += len;
    left -= len;
    switch (kind) {
    case 0: {
        int v = 0;
        // Short data fills only the first bytes of v and the rest stay zero; data longer than an
        // int is ignored past its size.
        std::memcpy(&v, data, len < sizeof(v) ? len : sizeof(v));
        return TSRN_PARAM_BLD_push_int(bld, name, v) != 0;
    }
    case 1: {
        BIGNUM *b = BN_from_bytes_be(data, (int)len, nullptr);
        if (b == nullptr)
            return false;
        // Recorded before the push, so the number is released even if the push fails.
        nums.bn[nums.n++] = b;
        return TSRN_PARAM_BLD_push_BN(bld, name, b) != 0;
    }
    case 2:
        // Group names are picked from a list so that valid ones occur.
        if (std::strcmp(name, "group") == 0 && len > 0)
            return TSRN_PARAM_BLD_push_utf8_string(
                       bld, name, kGroups[data[0] % (sizeof(kGroups) / sizeof(kGroups[0]))], 0) !=
                   0;
        // A size of 0 would make the builder measure the string itself.
        return TSRN_PARAM_BLD_push_utf8_string(
                   bld, name, len == 0 ? "" : reinterpret_cast<const char *>(data), len) != 0;
    default:
        return TSRN_PARAM_BLD_push_octet_string(bld, name, data, len) != 0;
    }
}

void run_keymgmt(EVP_KEYMGMT *km, int selection, const TSRN_PARAM *params)
{
    void *key = evp_keymgmt_new_data(km, nullptr);
    if (key == nullptr)
        return;
    // The queries, exports and copy below run only on an accepted import.
    if (evp_keymgmt_import_data(km, key, selection, params)) {
        evp_keymgmt_has(km, key, selection);
        evp_keymgmt_validate(km, key, selection, TSRN_KEYMGMT_VALIDATE_QUICK_CHECK);
        evp_keymgmt_export_data(km, key, selection, drop_export, nullptr);
        // Asks for everything, including parts the import's selection may have left out.
        evp_keymgmt_export_data(km, key, TSRN_KEYMGMT_SELECT_ALL, drop_export, nullptr);
        void *copy = evp_keymgmt_dup_data(km, key, selection);
        if (copy != nullptr) {
            evp_keymgmt_match(km, key, copy, selection);
            evp_keymgmt_free_data(km, copy);
        }
    }
    // A refused import leaves a key that still answers every query.
    evp_keymgmt_has(km, key, TSRN_KEYMGMT_SELECT_ALL);
    evp_keymgmt_free_data(km, key);
}

void run_skeymgmt(const TSRN_DISPATCH_ENTRY *table, void *provctx, int selection,
                  const TSRN_PARAM *params)
{
    using ImportFn = void *(void *, int, const TSRN_PARAM[]);
    using ExportFn = int(void *, int, TSRN_CALLBACK_CAPS *, void *);
    using FreeFn = void(void *);
    ImportFn *imp = nullptr;
    ExportFn *exp = nullptr;
    FreeFn *fr = nullptr;
    // The table has no length; an entry with function id 0 ends it. Import, export and free must
    // all be present, since they are called directly below.
    for (; table->function_id != 0; table++) {
        if (table->function_id == TSRN_FUNC_SKEYMGMT_IMPORT)
            imp = reinterpret_cast<ImportFn *>(table->function);
        else if (table->function_id == TSRN_FUNC_SKEYMGMT_EXPORT)
            exp = reinterpret_cast<ExportFn *>(table->function);
        else if (table->function_id == TSRN_FUNC_SKEYMGMT_FREE)
            fr = reinterpret_cast<FreeFn *>(table->function);
    }
    void *key = imp(provctx, selection, params);
    if (key == nullptr)
        return;
    exp(key, selection, drop_export, nullptr);
    exp(key, 0x03, drop_export, nullptr);
    fr(key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    World &w = world();
    const size_t type = data[0] % (sizeof(kTypes) / sizeof(kTypes[0]));
    // Passed on unmasked, so selections with unusual or unknown bits also reach the managers.
    const int selection = data[1];
    const uint8_t *in = data + 2;
    size_t left = size - 2;
    TSRN_PARAM_BLD *bld = TSRN_PARAM_BLD_new();
    TSRN_PARAM *params = nullptr;
    {
        Numbers nums;
        // The work happens in the condition. The count is tested first, so a 41st entry is never
        // read.
        for (int i = 0; i < kMaxEntries && add_entry(bld, nums, in, left); i++) {
        }
        // Must run inside this block, while nums still holds the numbers that the builder's
        // entries refer to.
        params = TSRN_PARAM_BLD_to_param(bld);
        TSRN_PARAM_BLD_free(bld);
    }
    if (params != nullptr) {
        if (type < kKeyTypes) {
            // A type whose fetch gave nothing is skipped.
            if (w.km[type] != nullptr)
                run_keymgmt(w.km[type], selection, params);
        } else {
            run_skeymgmt(type == kKeyTypes ? tsrn_generic_skeymgmt_functions
                                           : tsrn_aes_skeymgmt_functions,
                         TSRN_PROVIDER_get0_provider_ctx(w.prov), selection, params);
        }
    }
    TSRN_PARAM_free(params);
    // Refused imports are expected; clearing their errors keeps them from carrying over to the
    // next input.
    ERR_clear_error();
    return 0;
}
