/*
 * Linear-hashing table of caller-owned pointers.  The table grows and
 * shrinks one bucket at a time, so no single operation rehashes everything.
 * Items are never freed by the table.
 */
#ifndef TESSARN_LHASH_H
#define TESSARN_LHASH_H

#include <stddef.h>
#include <stdint.h>
#include <tessarn/macros.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Stores caller-owned pointers in a hash table driven by a hash and a compare function, with a
   typed layer on top. The generic calls work on void pointers; the macro at the end generates
   typed inline functions that cast and forward to them. Creating a typed table also installs
   thunks, through which the table can call the user's typed functions with their real signatures.
   Load thresholds steer the growth and shrinking, and a shape query exposes the sizing numbers. */
typedef struct tessarn_lhash_st TESSARN_LHASH;
typedef struct tessarn_lh_node_st TESSARN_LH_NODE;

/* The stored item comes first and the lookup key second. The typed thunk keeps that order, so a
   compare function may rely on it when the key is only partly filled in. */
typedef int (*TESSARN_LH_COMPFUNC)(const void *stored, const void *key);
typedef uint32_t (*TESSARN_LH_HASHFUNC)(const void *item);
typedef void (*TESSARN_LH_DOALL_FUNC)(void *item);
typedef void (*TESSARN_LH_DOALL_FUNCARG)(void *item, void *arg);

/* Adapters ("thunks") that call a typed function through the generic one. */
typedef uint32_t (*TESSARN_LH_HASHFUNCTHUNK)(const void *item, TESSARN_LH_HASHFUNC hfn);
/* The thunk receives the user's function as cfn because C leaves a call through an incompatible
   function pointer type undefined. The typed thunk casts cfn back to the type it was written with
   and only then calls it, which keeps the call well defined. */
typedef int (*TESSARN_LH_COMPFUNCTHUNK)(const void *stored, const void *key,
                                        TESSARN_LH_COMPFUNC cfn);
typedef void (*TESSARN_LH_DOALL_FUNC_THUNK)(void *item, TESSARN_LH_DOALL_FUNC doall);
typedef void (*TESSARN_LH_DOALL_FUNCARG_THUNK)(void *item, void *arg,
                                               TESSARN_LH_DOALL_FUNCARG doall);

/* Growth and shrink thresholds are in units of 1/256 item per bucket. */
#define TESSARN_LH_UP_LOAD 512u
/* Growth at 512 means 2 items per bucket and shrinking at 256 means 1. With 16 buckets, 32 items
   give 32 * 256 / 16 = 512 and 16 items give 256. The gap between the two keeps a table whose
   count hovers around one value from growing and shrinking in turn. */
#define TESSARN_LH_DOWN_LOAD 256u
#define TESSARN_LH_MIN_NODES 16u

TSRN_EXPORT TESSARN_LHASH *TESSARN_LH_new(TESSARN_LH_HASHFUNC h, TESSARN_LH_COMPFUNC c);
/* Returns the table so that it can wrap the constructor: the typed lh_<type>_new passes the result
   of TESSARN_LH_new directly as lh and returns what comes back. There is no test between the two
   calls, so a NULL table has to be accepted here. */
TSRN_EXPORT TESSARN_LHASH *TESSARN_LH_set_thunks(TESSARN_LHASH *lh,
                                                 TESSARN_LH_HASHFUNCTHUNK hw,
                                                 TESSARN_LH_COMPFUNCTHUNK cw,
                                                 TESSARN_LH_DOALL_FUNC_THUNK daw,
                                                 TESSARN_LH_DOALL_FUNCARG_THUNK daaw);
/* To release the items too, walk the table with a doall call first; afterwards the table can no
   longer lead to them. */
TSRN_EXPORT void TESSARN_LH_free(TESSARN_LHASH *lh);
TSRN_EXPORT void TESSARN_LH_flush(TESSARN_LHASH *lh);
/* Takes a non-const pointer because the table later hands the same pointer back for modification.
   The object must stay alive while stored, and the fields its hash and compare functions read must
   not change, or later lookups would search the wrong bucket. */
TSRN_EXPORT void *TESSARN_LH_insert(TESSARN_LHASH *lh, void *data);
TSRN_EXPORT void *TESSARN_LH_delete(TESSARN_LHASH *lh, const void *data);
/* The key can be a temporary object with just the fields that the hash and compare functions read
   filled in. The result is the stored item, not the key. */
TSRN_EXPORT void *TESSARN_LH_retrieve(TESSARN_LHASH *lh, const void *data);
/* Has no thunk argument, so a typed callback depends on the doall thunk installed by
   TESSARN_LH_set_thunks. TESSARN_LH_doall_arg differs: its caller passes the thunk along with the
   function. */
TSRN_EXPORT void TESSARN_LH_doall(TESSARN_LHASH *lh, TESSARN_LH_DOALL_FUNC func);
TSRN_EXPORT void TESSARN_LH_doall_arg_stored(TESSARN_LHASH *lh, TESSARN_LH_DOALL_FUNCARG func,
                                             void *arg);
TSRN_EXPORT void TESSARN_LH_doall_arg(TESSARN_LHASH *lh, TESSARN_LH_DOALL_FUNCARG_THUNK daaw,
                                      TESSARN_LH_DOALL_FUNCARG func, void *arg);
TSRN_EXPORT unsigned long TESSARN_LH_num_items(const TESSARN_LHASH *lh);
TSRN_EXPORT int TESSARN_LH_error(TESSARN_LHASH *lh);
TSRN_EXPORT unsigned long TESSARN_LH_get_down_load(const TESSARN_LHASH *lh);
/* Uses units of 1/256 item per bucket, so 128 means half an item. Keep it below the growth
   threshold: 32 items growing from 16 to 17 buckets drop from 512 to about 481, and a shrink
   threshold of 512 would make the table qualify for shrinking at once. */
TSRN_EXPORT void TESSARN_LH_set_down_load(TESSARN_LHASH *lh, unsigned long down_load);
TSRN_EXPORT uint32_t TESSARN_LH_string_hash(const char *c);
/* Pair this with a compare function that ignores case as well. With a case-sensitive one, two
   spellings would share a hash yet count as different items. */
TSRN_EXPORT uint32_t tsrn_lh_string_hash_nocase(const char *c);

/* Read-only view of the sizing fields, for diagnostics and tests. */
typedef struct tessarn_lh_shape_st {
    /* In linear hashing this is pmax + p. With pmax 8 and p 3 there are 11 buckets, 0 to 10: hash
       10 gives 10 % 8 = 2, which is below p and so already split, and 10 % 16 = 10 is its bucket. */
    uint32_t num_nodes;       /* buckets in use */
    uint32_t num_alloc_nodes; /* buckets allocated */
    uint32_t p;               /* split pointer */
    uint32_t pmax;            /* base size */
    uint32_t up_load;
    uint32_t down_load;
    /* The load is num_items * 256 / num_nodes. Widen before multiplying, since 32-bit arithmetic
       wraps from 16777216 items on. */
    uint32_t num_items;
} TESSARN_LH_SHAPE;
TSRN_EXPORT int TESSARN_LH_get_shape(const TESSARN_LHASH *lh, TESSARN_LH_SHAPE *shape);

/*
 * Type-safe wrappers.  DEFINE_LHASH_OF(type) declares LHASH_OF(type) and
 * static inline functions lh_<type>_new, _free, _flush, _insert, _delete,
 * _retrieve, _error, _num_items, _doall, _doall_arg, _get_down_load and
 * _set_down_load, which only cast and install thunks.
 */
#define LHASH_OF(type) struct lhash_st_##type

/* The type argument is pasted into names, so it must be a single identifier; a struct needs a
   typedef first. LHASH_OF(type) exists to give each table a distinct pointer type: its dummy
   member is not used, and the pointer really refers to a TESSARN_LHASH. Function pointers are cast
   by way of void (*)(void), the generic form compilers accept without a mismatch warning. The
   closing LHASH_OF(type) takes the semicolon written after the macro call. Using the macro twice
   for one type in a source file is a redefinition error. */
#define DEFINE_LHASH_OF(type)                                                                   \
    LHASH_OF(type) { int dummy; };                                                              \
    typedef int (*lh_##type##_compfunc)(const type *a, const type *b);                          \
    typedef uint32_t (*lh_##type##_hashfunc)(const type *a);                                    \
    typedef void (*lh_##type##_doallfunc)(type *a);                                             \
    typedef void (*lh_##type##_doallargfunc)(type *a, void *arg);                               \
    static inline TSRN_UNUSED uint32_t lh_##type##_hash_thunk(const void *data, TESSARN_LH_HASHFUNC hfn)    \
    {                                                                                           \
        uint32_t (*hfn_conv)(const type *) = (lh_##type##_hashfunc)(void (*)(void))hfn;         \
        return hfn_conv((const type *)data);                                                    \
    }                                                                                           \
    static inline TSRN_UNUSED int lh_##type##_comp_thunk(const void *da, const void *db,                    \
                                             TESSARN_LH_COMPFUNC cfn)                            \
    {                                                                                           \
        int (*cfn_conv)(const type *, const type *) =                                           \
            (lh_##type##_compfunc)(void (*)(void))cfn;                                          \
        return cfn_conv((const type *)da, (const type *)db);                                    \
    }                                                                                           \
    static inline TSRN_UNUSED void lh_##type##_doall_thunk(void *node, TESSARN_LH_DOALL_FUNC doall)         \
    {                                                                                           \
        void (*doall_conv)(type *) = (lh_##type##_doallfunc)(void (*)(void))doall;              \
        doall_conv((type *)node);                                                               \
    }                                                                                           \
    static inline TSRN_UNUSED void lh_##type##_doall_arg_thunk(void *node, void *arg,                       \
                                                   TESSARN_LH_DOALL_FUNCARG doall)              \
    {                                                                                           \
        void (*doall_conv)(type *, void *) = (lh_##type##_doallargfunc)(void (*)(void))doall;   \
        doall_conv((type *)node, arg);                                                          \
    }                                                                                           \
    static inline TSRN_UNUSED LHASH_OF(type) *lh_##type##_new(lh_##type##_hashfunc hfn,                     \
                                                  lh_##type##_compfunc cfn)                     \
    {                                                                                           \
        return (LHASH_OF(type) *)TESSARN_LH_set_thunks(                                         \
            TESSARN_LH_new((TESSARN_LH_HASHFUNC)(void (*)(void))hfn,                            \
                           (TESSARN_LH_COMPFUNC)(void (*)(void))cfn),                           \
            lh_##type##_hash_thunk, lh_##type##_comp_thunk, lh_##type##_doall_thunk,            \
            lh_##type##_doall_arg_thunk);                                                       \
    }                                                                                           \
    static inline TSRN_UNUSED void lh_##type##_free(LHASH_OF(type) *lh)                                     \
    {                                                                                           \
        TESSARN_LH_free((TESSARN_LHASH *)lh);                                                   \
    }                                                                                           \
    static inline TSRN_UNUSED void lh_##type##_flush(LHASH_OF(type) *lh)                                    \
    {                                                                                           \
        TESSARN_LH_flush((TESSARN_LHASH *)lh);                                                  \
    }                                                                                           \
    static inline TSRN_UNUSED type *lh_##type##_insert(LHASH_OF(type) *lh, type *d)                         \
    {                                                                                           \
        return (type *)TESSARN_LH_insert((TESSARN_LHASH *)lh, d);                               \
    }                                                                                           \
    static inline TSRN_UNUSED type *lh_##type##_delete(LHASH_OF(type) *lh, const type *d)                   \
    {                                                                                           \
        return (type *)TESSARN_LH_delete((TESSARN_LHASH *)lh, d);                               \
    }                                                                                           \
    static inline TSRN_UNUSED type *lh_##type##_retrieve(LHASH_OF(type) *lh, const type *d)                 \
    {                                                                                           \
        return (type *)TESSARN_LH_retrieve((TESSARN_LHASH *)lh, d);                             \
    }                                                                                           \
    static inline TSRN_UNUSED int lh_##type##_error(LHASH_OF(type) *lh)                                     \
    {                                                                                           \
        return TESSARN_LH_error((TESSARN_LHASH *)lh);                                           \
    }                                                                                           \
    static inline TSRN_UNUSED unsigned long lh_##type##_num_items(LHASH_OF(type) *lh)                       \
    {                                                                                           \
        return TESSARN_LH_num_items((TESSARN_LHASH *)lh);                                       \
    }                                                                                           \
    static inline TSRN_UNUSED unsigned long lh_##type##_get_down_load(LHASH_OF(type) *lh)                   \
    {                                                                                           \
        return TESSARN_LH_get_down_load((TESSARN_LHASH *)lh);                                   \
    }                                                                                           \
    static inline TSRN_UNUSED void lh_##type##_set_down_load(LHASH_OF(type) *lh, unsigned long dl)          \
    {                                                                                           \
        TESSARN_LH_set_down_load((TESSARN_LHASH *)lh, dl);                                      \
    }                                                                                           \
    static inline TSRN_UNUSED void lh_##type##_doall(LHASH_OF(type) *lh, void (*doall)(type *))             \
    {                                                                                           \
        TESSARN_LH_doall((TESSARN_LHASH *)lh, (TESSARN_LH_DOALL_FUNC)(void (*)(void))doall);    \
    }                                                                                           \
    static inline TSRN_UNUSED void lh_##type##_doall_arg(LHASH_OF(type) *lh,                                \
                                             void (*doall)(type *, void *), void *arg)          \
    {                                                                                           \
        TESSARN_LH_doall_arg((TESSARN_LHASH *)lh, lh_##type##_doall_arg_thunk,                  \
                             (TESSARN_LH_DOALL_FUNCARG)(void (*)(void))doall, arg);             \
    }                                                                                           \
    LHASH_OF(type)

#ifdef __cplusplus
}
#endif
#endif
