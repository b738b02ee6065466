/* Release of allocated parameter arrays and merging of two arrays. */
#include <stdlib.h>

#include <tessarn/crypto.h>
#include <tessarn/cryptoerr.h>
#include <tessarn/err.h>
#include <tessarn/params.h>
#include <tessarn/params_util.h>
#include <tessarn/str.h>

namespace {

// Frees parameter arrays and merges two of them into a new one. An array ends at the record with a
// null key, and that end record also carries what freeing needs: a secure block, if any, and the
// size of the array's own allocation. Merging sorts lists of pointers, which leaves both inputs in
// their order, then walks the two lists in step.
TSRN_PARAM *end_record(TSRN_PARAM *p)
{
    while (p->key != nullptr)
        p++;
    return p;
}

void release(TSRN_PARAM *params, bool wipe)
{
    if (params == nullptr)
        return;
    TSRN_PARAM *last = end_record(params);
    // The end record lies inside params, so its secure block has to be freed before the array is.
    if (last->data_type == TSRN_PARAM_ALLOCATED_END)
        TSRN_secure_clear_free(last->data, last->data_bytes);
    const size_t whole = last->return_size;
    // Wiping needs the recorded size; a merged array has 0 there, its end record being all zero,
    // and takes the plain free.
    if (wipe && whole != 0 && whole != TSRN_PARAM_NOT_SET)
        TSRN_clear_free(params, whole);
    else
        TSRN_free(params);
}

int compare_keys(const void *a, const void *b)
{
    const TSRN_PARAM *l = *static_cast<const TSRN_PARAM *const *>(a);
    const TSRN_PARAM *r = *static_cast<const TSRN_PARAM *const *>(b);
    return TESSARN_ascii_casecmp(l->key, r->key);
}

/* Collects pointers to the records of p (NULL: none) into list; refuses an
 * array longer than the list rather than dropping records. */
bool collect(const TSRN_PARAM *p, const TSRN_PARAM **list, size_t *count)
{
    size_t n = 0;
    if (p != nullptr) {
        for (; p->key != nullptr; p++) {
            // Tested before the store, so exactly TSRN_PARAM_MERGE_LIST_MAX records still fit.
            if (n == TSRN_PARAM_MERGE_LIST_MAX) {
                ERR_raise_data(ERR_LIB_CRYPTO, CRYPTO_R_TOO_MANY_RECORDS,
                               "at most %d parameters per array can be merged",
                               TSRN_PARAM_MERGE_LIST_MAX);
                return false;
            }
            list[n++] = p;
        }
    }
    *count = n;
    return true;
}

}  // namespace

extern "C" {

void TSRN_PARAM_free(TSRN_PARAM *params)
{
    release(params, false);
}

void TSRN_PARAM_clear_free(TSRN_PARAM *params)
{
    release(params, true);
}

// The result holds shallow copies: keys and data stay with p1 and p2 and must outlive its use.
TSRN_PARAM *TSRN_PARAM_merge(const TSRN_PARAM *p1, const TSRN_PARAM *p2)
{
    if (p1 == nullptr && p2 == nullptr) {
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }

    const TSRN_PARAM *list1[TSRN_PARAM_MERGE_LIST_MAX];
    const TSRN_PARAM *list2[TSRN_PARAM_MERGE_LIST_MAX];
    size_t n1, n2;
    if (!collect(p1, list1, &n1) || !collect(p2, list2, &n2))
        return nullptr;
    if (n1 == 0 && n2 == 0) {
        ERR_raise(ERR_LIB_CRYPTO, CRYPTO_R_NO_PARAMS_TO_MERGE);
        return nullptr;
    }
    if (n1 > 1)
        qsort(list1, n1, sizeof(list1[0]), compare_keys);
    if (n2 > 1)
        qsort(list2, n2, sizeof(list2[0]), compare_keys);

    // Sized for two arrays with no key in common, plus the end record.
    TSRN_PARAM *merged =
        static_cast<TSRN_PARAM *>(TSRN_zalloc_array(n1 + n2 + 1, sizeof(TSRN_PARAM)));
    if (merged == nullptr)
        return nullptr;

    size_t i = 0, j = 0, k = 0;
    while (i < n1 && j < n2) {
        // This must be the comparison the lists were sorted by, or equal keys could be missed.
        // Keys a, c merged with b, c give a, b, c, with c taken from p2.
        const int diff = TESSARN_ascii_casecmp(list1[i]->key, list2[j]->key);
        if (diff == 0) {
            /* The second array's record replaces the first's. */
            merged[k++] = *list2[j++];
            i++;
        } else if (diff < 0) {
            merged[k++] = *list1[i++];
        } else {
            merged[k++] = *list2[j++];
        }
    }
    while (i < n1)
        merged[k++] = *list1[i++];
    while (j < n2)
        merged[k++] = *list2[j++];
    /* merged[k] stays all zero: the end record. */
    return merged;
}

}  // extern "C"
