/*
 * TESSARN_STACK: a growable, ordered array of untyped pointers that can be
 * sorted and searched with a caller-supplied comparator.
 *
 * Items belong to the caller. Indices and counts are int. A comparator
 * receives the addresses of two item slots (pointers to the item
 * pointers). A stack has no lock: read-only calls (num, value, find,
 * find_all, is_sorted) may run concurrently, everything else needs
 * exclusive access.
 *
 * Type-safe wrappers: TSRN_DEFINE_STACK_OF(T) declares STACK_OF(T) and
 * inline functions sk_T_new, sk_T_push, sk_T_value, ... that only add casts
 * and install three small adapters (thunks) so that the generic code can
 * call typed comparators, free and copy functions.
 */
#ifndef TESSARN_STACK_H
#define TESSARN_STACK_H

#include <stddef.h>
#include <tessarn/macros.h>
#include <tessarn/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Declares the generic pointer-array calls and generates, for a given element type, typed inline
   wrappers around them. A typed constructor converts the comparator to TESSARN_sk_compfunc, passes
   it to the generic constructor and then installs the type's thunks on the result. Generic code
   that has to call a typed function can hand it to the matching thunk, which converts the pointer
   back to its real type first. The detour is needed because C leaves a call through an
   incompatible function pointer type undefined. */
typedef int (*TESSARN_sk_compfunc)(const void *, const void *);
/* An untyped stack can take the C library's free directly, since its signature matches. A typed
   function, say one that takes an X509 *, does not match and has to go through a thunk. */
typedef void (*TESSARN_sk_freefunc)(void *);
typedef void *(*TESSARN_sk_copyfunc)(const void *);
/* The function to call comes in as the first argument because a C function pointer carries no
   state. One thunk per element type thus serves every comparator of that type, including one
   installed later by TESSARN_sk_set_cmp_func. */
typedef int (*TESSARN_sk_cmpfunc_thunk)(TESSARN_sk_compfunc, const void *, const void *);
typedef void (*TESSARN_sk_freefunc_thunk)(TESSARN_sk_freefunc, void *);
typedef void *(*TESSARN_sk_copyfunc_thunk)(TESSARN_sk_copyfunc, const void *);

/* The comparator gets slot addresses, as with qsort on an array of pointers, so it must
   dereference once before it looks at an item: for items of type T *, each argument is really a
   const T *const *. */
TSRN_EXPORT TESSARN_STACK *TESSARN_sk_new(TESSARN_sk_compfunc cmp);
/* Takes no comparator, so supply one with TESSARN_sk_set_cmp_func before relying on an order or a
   search by content. */
TSRN_EXPORT TESSARN_STACK *TESSARN_sk_new_null(void);
/* n is an int. A count held in a size_t must be checked against INT_MAX before it is passed, or
   the conversion can yield a negative or much smaller number. */
TSRN_EXPORT TESSARN_STACK *TESSARN_sk_new_reserve(TESSARN_sk_compfunc cmp, int n);
TSRN_EXPORT int TESSARN_sk_reserve(TESSARN_STACK *st, int n);
/* Takes no item function, so items that the stack alone still points to must be released first, or
   be freed with TESSARN_sk_pop_free instead. */
TSRN_EXPORT void TESSARN_sk_free(TESSARN_STACK *st);
/* Use it only when this stack is the last holder of its items. Every other stack or variable with
   the same pointers is left dangling, and an item stored twice would be passed to func twice. */
TSRN_EXPORT void TESSARN_sk_pop_free(TESSARN_STACK *st, TESSARN_sk_freefunc func);
TSRN_EXPORT int TESSARN_sk_num(const TESSARN_STACK *st);
TSRN_EXPORT void *TESSARN_sk_value(const TESSARN_STACK *st, int i);
/* The caller picks the position and the comparator has no say, so a write into a sorted stack can
   break its order. Sort again before a search that depends on the order. */
TSRN_EXPORT void *TESSARN_sk_set(TESSARN_STACK *st, int i, const void *data);
TSRN_EXPORT int TESSARN_sk_insert(TESSARN_STACK *st, const void *data, int where);
/* Adding may need more memory, so check the result. An item that was not added still belongs to
   the caller, who has to free it or it leaks. */
TSRN_EXPORT int TESSARN_sk_push(TESSARN_STACK *st, const void *data);
TSRN_EXPORT int TESSARN_sk_unshift(TESSARN_STACK *st, const void *data);
/* Removing an item does not end the caller's ownership of it: the returned pointer is the one to
   free, and dropping it can lose the last reference. */
TSRN_EXPORT void *TESSARN_sk_delete(TESSARN_STACK *st, int i);
/* Looks for the pointer p itself and not for an equal item, so an equal copy at another address is
   no substitute for the stored pointer. */
TSRN_EXPORT void *TESSARN_sk_delete_ptr(TESSARN_STACK *st, const void *p);
/* Where NULL may be stored as an item, a NULL result does not prove that the stack was empty; test
   TESSARN_sk_num first. */
TSRN_EXPORT void *TESSARN_sk_pop(TESSARN_STACK *st);
TSRN_EXPORT void *TESSARN_sk_shift(TESSARN_STACK *st);
/* data is an item pointer and not a slot address, although the comparator expects slot addresses.
   To search by content, fill the compared fields of a local T key and pass &key. The stack
   parameter is not const, so code that holds a const stack cannot call this without a cast. */
TSRN_EXPORT int TESSARN_sk_find(TESSARN_STACK *st, const void *data);
/* pnum gives a second result beside the returned int, which a plain find has no room for. */
TSRN_EXPORT int TESSARN_sk_find_all(TESSARN_STACK *st, const void *data, int *pnum);
TSRN_EXPORT void TESSARN_sk_sort(TESSARN_STACK *st);
TSRN_EXPORT int TESSARN_sk_is_sorted(const TESSARN_STACK *st);
/* An order made with the old comparator says nothing about the new one, so sort again after a
   change. The typed wrapper converts the returned pointer back to the typed form; it must not be
   called as a TESSARN_sk_compfunc unless that is its real type. */
TSRN_EXPORT TESSARN_sk_compfunc TESSARN_sk_set_cmp_func(TESSARN_STACK *st, TESSARN_sk_compfunc cmp);
/* With no copy function to call, the new stack holds the same item pointers as the old one. If
   both are ended with TESSARN_sk_pop_free, each shared item is freed twice; end one of them with
   TESSARN_sk_free. */
TSRN_EXPORT TESSARN_STACK *TESSARN_sk_dup(const TESSARN_STACK *st);
/* c and f run inside this call, before sk_T_deep_copy can install thunks on the result. For typed
   functions, the thunks needed during the copy therefore have to come from the source stack. f is
   there to release copies already made if a later one fails. */
TSRN_EXPORT TESSARN_STACK *TESSARN_sk_deep_copy(const TESSARN_STACK *st, TESSARN_sk_copyfunc c,
                                                TESSARN_sk_freefunc f);
/* The three setters return a stack so that add_thunks can chain them. The typed constructors pass
   their result straight in without a test, so each setter has to cope with NULL and hand it on.
   The thunks are static inline, so the same type can have a different thunk address in each source
   file; do not compare them. */
TSRN_EXPORT TESSARN_STACK *TESSARN_sk_set_cmp_thunks(TESSARN_STACK *st,
                                                     TESSARN_sk_cmpfunc_thunk thunk);
TSRN_EXPORT TESSARN_STACK *TESSARN_sk_set_copy_thunks(TESSARN_STACK *st,
                                                      TESSARN_sk_copyfunc_thunk thunk);
/* Despite the general name, this installs only the thunk for free functions; the comparison and
   copy thunks have their own setters above. */
TSRN_EXPORT TESSARN_STACK *TESSARN_sk_set_thunks(TESSARN_STACK *st,
                                                 TESSARN_sk_freefunc_thunk thunk);

/* ---- Type-safe wrappers ---- */

#define STACK_OF(type) struct stack_st_##type

/* Function-pointer conversions go through a generic function type. */
#define TSRN_SK_FNCAST(to, fn) ((to)(void (*)(void))(fn))

/*
 * t1: the name used in the wrapper names; t2: the element type as stored
 * (may be const-qualified); t3: the element type without qualifiers.
 */
#define TSRN_SKM_DEFINE_STACK_OF_INTERNAL(t1, t2, t3)                                          \
    STACK_OF(t1);                                                                              \
    typedef int (*sk_##t1##_compfunc)(const t3 *const *a, const t3 *const *b);                 \
    typedef void (*sk_##t1##_freefunc)(t3 *a);                                                 \
    typedef t3 *(*sk_##t1##_copyfunc)(const t3 *a);                                            \
    static inline TSRN_UNUSED int sk_##t1##_cmpfunc_thunk(TESSARN_sk_compfunc cmp, const void *a,          \
                                              const void *b)                                   \
    {                                                                                          \
        sk_##t1##_compfunc f = TSRN_SK_FNCAST(sk_##t1##_compfunc, cmp);                        \
        return f((const t3 *const *)a, (const t3 *const *)b);                                  \
    }                                                                                          \
    static inline TSRN_UNUSED void sk_##t1##_freefunc_thunk(TESSARN_sk_freefunc freefn, void *p)           \
    {                                                                                          \
        sk_##t1##_freefunc f = TSRN_SK_FNCAST(sk_##t1##_freefunc, freefn);                     \
        f((t3 *)p);                                                                            \
    }                                                                                          \
    static inline TSRN_UNUSED void *sk_##t1##_copyfunc_thunk(TESSARN_sk_copyfunc copyfn, const void *p)    \
    {                                                                                          \
        sk_##t1##_copyfunc f = TSRN_SK_FNCAST(sk_##t1##_copyfunc, copyfn);                     \
        return (void *)f((const t3 *)p);                                                       \
    }                                                                                          \
    static inline TSRN_UNUSED STACK_OF(t1) *sk_##t1##_add_thunks(TESSARN_STACK *st)                        \
    {                                                                                          \
        st = TESSARN_sk_set_cmp_thunks(st, sk_##t1##_cmpfunc_thunk);                           \
        st = TESSARN_sk_set_copy_thunks(st, sk_##t1##_copyfunc_thunk);                         \
        return (STACK_OF(t1) *)TESSARN_sk_set_thunks(st, sk_##t1##_freefunc_thunk);            \
    }                                                                                          \
    static inline TSRN_UNUSED int sk_##t1##_num(const STACK_OF(t1) *sk)                                    \
    {                                                                                          \
        return TESSARN_sk_num((const TESSARN_STACK *)sk);                                      \
    }                                                                                          \
    static inline TSRN_UNUSED t2 *sk_##t1##_value(const STACK_OF(t1) *sk, int idx)                         \
    {                                                                                          \
        return (t2 *)TESSARN_sk_value((const TESSARN_STACK *)sk, idx);                         \
    }                                                                                          \
    static inline TSRN_UNUSED STACK_OF(t1) *sk_##t1##_new(sk_##t1##_compfunc compare)                      \
    {                                                                                          \
        return sk_##t1##_add_thunks(                                                           \
            TESSARN_sk_new(TSRN_SK_FNCAST(TESSARN_sk_compfunc, compare)));                     \
    }                                                                                          \
    static inline TSRN_UNUSED STACK_OF(t1) *sk_##t1##_new_null(void)                                       \
    {                                                                                          \
        return sk_##t1##_add_thunks(TESSARN_sk_new_null());                                    \
    }                                                                                          \
    static inline TSRN_UNUSED STACK_OF(t1) *sk_##t1##_new_reserve(sk_##t1##_compfunc compare, int n)       \
    {                                                                                          \
        return sk_##t1##_add_thunks(                                                           \
            TESSARN_sk_new_reserve(TSRN_SK_FNCAST(TESSARN_sk_compfunc, compare), n));          \
    }                                                                                          \
    static inline TSRN_UNUSED int sk_##t1##_reserve(STACK_OF(t1) *sk, int n)                               \
    {                                                                                          \
        return TESSARN_sk_reserve((TESSARN_STACK *)sk, n);                                     \
    }                                                                                          \
    static inline TSRN_UNUSED void sk_##t1##_free(STACK_OF(t1) *sk)                                        \
    {                                                                                          \
        TESSARN_sk_free((TESSARN_STACK *)sk);                                                  \
    }                                                                                          \
    static inline TSRN_UNUSED t2 *sk_##t1##_delete(STACK_OF(t1) *sk, int i)                                \
    {                                                                                          \
        return (t2 *)TESSARN_sk_delete((TESSARN_STACK *)sk, i);                                \
    }                                                                                          \
    static inline TSRN_UNUSED t2 *sk_##t1##_delete_ptr(STACK_OF(t1) *sk, t2 *ptr)                          \
    {                                                                                          \
        return (t2 *)TESSARN_sk_delete_ptr((TESSARN_STACK *)sk, (const void *)ptr);            \
    }                                                                                          \
    static inline TSRN_UNUSED int sk_##t1##_push(STACK_OF(t1) *sk, t2 *ptr)                                \
    {                                                                                          \
        return TESSARN_sk_push((TESSARN_STACK *)sk, (const void *)ptr);                        \
    }                                                                                          \
    static inline TSRN_UNUSED int sk_##t1##_unshift(STACK_OF(t1) *sk, t2 *ptr)                             \
    {                                                                                          \
        return TESSARN_sk_unshift((TESSARN_STACK *)sk, (const void *)ptr);                     \
    }                                                                                          \
    static inline TSRN_UNUSED t2 *sk_##t1##_pop(STACK_OF(t1) *sk)                                          \
    {                                                                                          \
        return (t2 *)TESSARN_sk_pop((TESSARN_STACK *)sk);                                      \
    }                                                                                          \
    static inline TSRN_UNUSED t2 *sk_##t1##_shift(STACK_OF(t1) *sk)                                        \
    {                                                                                          \
        return (t2 *)TESSARN_sk_shift((TESSARN_STACK *)sk);                                    \
    }                                                                                          \
    static inline TSRN_UNUSED void sk_##t1##_pop_free(STACK_OF(t1) *sk, sk_##t1##_freefunc freefunc)       \
    {                                                                                          \
        TESSARN_sk_pop_free((TESSARN_STACK *)sk, TSRN_SK_FNCAST(TESSARN_sk_freefunc, freefunc)); \
    }                                                                                          \
    static inline TSRN_UNUSED int sk_##t1##_insert(STACK_OF(t1) *sk, t2 *ptr, int idx)                     \
    {                                                                                          \
        return TESSARN_sk_insert((TESSARN_STACK *)sk, (const void *)ptr, idx);                 \
    }                                                                                          \
    static inline TSRN_UNUSED t2 *sk_##t1##_set(STACK_OF(t1) *sk, int idx, t2 *ptr)                        \
    {                                                                                          \
        return (t2 *)TESSARN_sk_set((TESSARN_STACK *)sk, idx, (const void *)ptr);              \
    }                                                                                          \
    static inline TSRN_UNUSED int sk_##t1##_find(STACK_OF(t1) *sk, t2 *ptr)                                \
    {                                                                                          \
        return TESSARN_sk_find((TESSARN_STACK *)sk, (const void *)ptr);                        \
    }                                                                                          \
    static inline TSRN_UNUSED int sk_##t1##_find_all(STACK_OF(t1) *sk, t2 *ptr, int *pnum)                 \
    {                                                                                          \
        return TESSARN_sk_find_all((TESSARN_STACK *)sk, (const void *)ptr, pnum);              \
    }                                                                                          \
    static inline TSRN_UNUSED void sk_##t1##_sort(STACK_OF(t1) *sk)                                        \
    {                                                                                          \
        TESSARN_sk_sort((TESSARN_STACK *)sk);                                                  \
    }                                                                                          \
    static inline TSRN_UNUSED int sk_##t1##_is_sorted(const STACK_OF(t1) *sk)                              \
    {                                                                                          \
        return TESSARN_sk_is_sorted((const TESSARN_STACK *)sk);                                \
    }                                                                                          \
    static inline TSRN_UNUSED STACK_OF(t1) *sk_##t1##_dup(const STACK_OF(t1) *sk)                          \
    {                                                                                          \
        return sk_##t1##_add_thunks(TESSARN_sk_dup((const TESSARN_STACK *)sk));                \
    }                                                                                          \
    static inline TSRN_UNUSED STACK_OF(t1) *sk_##t1##_deep_copy(const STACK_OF(t1) *sk,                    \
                                                    sk_##t1##_copyfunc copyfunc,               \
                                                    sk_##t1##_freefunc freefunc)               \
    {                                                                                          \
        return sk_##t1##_add_thunks(TESSARN_sk_deep_copy(                                      \
            (const TESSARN_STACK *)sk, TSRN_SK_FNCAST(TESSARN_sk_copyfunc, copyfunc),          \
            TSRN_SK_FNCAST(TESSARN_sk_freefunc, freefunc)));                                   \
    }                                                                                          \
    static inline TSRN_UNUSED sk_##t1##_compfunc sk_##t1##_set_cmp_func(STACK_OF(t1) *sk,                  \
                                                            sk_##t1##_compfunc compare)        \
    {                                                                                          \
        return TSRN_SK_FNCAST(sk_##t1##_compfunc,                                              \
                              TESSARN_sk_set_cmp_func(                                         \
                                  (TESSARN_STACK *)sk,                                         \
                                  TSRN_SK_FNCAST(TESSARN_sk_compfunc, compare)));              \
    }

/* TSRN_DEFINE_STACK_OF(X509) makes all three parameters X509 and yields struct stack_st_X509,
   sk_X509_new, sk_X509_push and so on. The name is pasted into identifiers, so it must be a single
   word: struct foo or char * will not do. It should not be a macro either, since it would be
   expanded here but not in a direct STACK_OF(name). Use it once per type in a source file, because
   a second use defines the same functions again. */
#define TSRN_DEFINE_STACK_OF(t) TSRN_SKM_DEFINE_STACK_OF_INTERNAL(t, t, t)
/* Push, value, pop and the other item calls use const t *, while the free function still takes a
   plain t * and the copy function returns one. Items put in as const can thus still be released by
   sk_T_pop_free, so do that only with items that were allocated. */
#define TSRN_DEFINE_STACK_OF_CONST(t) TSRN_SKM_DEFINE_STACK_OF_INTERNAL(t, const t, t)
/* A stack named t1 of elements t2, for element types that are not plain names. */
#define TSRN_DEFINE_SPECIAL_STACK_OF(t1, t2) TSRN_SKM_DEFINE_STACK_OF_INTERNAL(t1, t2, t2)
/* With (TSRN_CSTRING, char), t1 is used for names only, items are const char * and the free
   function takes char *. */
#define TSRN_DEFINE_SPECIAL_STACK_OF_CONST(t1, t2) \
    TSRN_SKM_DEFINE_STACK_OF_INTERNAL(t1, const t2, t2)

/* Stacks of text and of untyped blocks. */
typedef char *TSRN_STRING;
/* A typedef and not a macro, so the name reaches the token pasting unchanged. The stack below
   takes its element type from the second macro argument, char, so changing this typedef would not
   change the stack. */
typedef const char *TSRN_CSTRING;
typedef void *TSRN_BLOCK;
/* The second argument is what an item points to, so items are char * and sk_TSRN_STRING_push takes
   a char *, not a TSRN_STRING *. The comparator receives const char *const *, so strcmp does not
   fit directly; a wrapper has to return strcmp(*a, *b). */
TSRN_DEFINE_SPECIAL_STACK_OF(TSRN_STRING, char)
TSRN_DEFINE_SPECIAL_STACK_OF_CONST(TSRN_CSTRING, char)
TSRN_DEFINE_SPECIAL_STACK_OF(TSRN_BLOCK, void)

#ifdef __cplusplus
}
#endif
#endif
