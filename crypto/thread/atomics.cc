// Atomic operations of the public API and the pointer accesses of the
// read-copy-update lock, on the compiler's atomic built-ins. The lock
// argument of the public functions is never needed.
#include <stdint.h>

#include "internal/threads.h"
#include "tessarn/crypto.h"

extern "C" {

// Wraps the compiler's atomic built-ins so that counters, flag words and pointers can be shared
// between threads without a mutex. Read-modify-write calls hand back the value after the
// operation, so adding -2 to 5 yields 3 in *ret, and a reference count can be tested for zero
// without a second read. Loads acquire and stores release, so a thread that sees a stored value
// also sees the writes made before it.
int CRYPTO_atomic_add_int(int *val, int amount, int *ret, CRYPTO_RWLOCK *)
{
    *ret = __atomic_add_fetch(val, amount, __ATOMIC_ACQ_REL);
    return 1;
}

int CRYPTO_atomic_add(int *val, int amount, int *ret, CRYPTO_RWLOCK *lock)
{
    return CRYPTO_atomic_add_int(val, amount, ret, lock);
}

int CRYPTO_atomic_add64(uint64_t *val, uint64_t op, uint64_t *ret, CRYPTO_RWLOCK *)
{
    *ret = __atomic_add_fetch(val, op, __ATOMIC_ACQ_REL);
    return 1;
}

int CRYPTO_atomic_and(uint64_t *val, uint64_t op, uint64_t *ret, CRYPTO_RWLOCK *)
{
    *ret = __atomic_and_fetch(val, op, __ATOMIC_ACQ_REL);
    return 1;
}

int CRYPTO_atomic_or_u64(uint64_t *val, uint64_t op, uint64_t *ret, CRYPTO_RWLOCK *)
{
    *ret = __atomic_or_fetch(val, op, __ATOMIC_ACQ_REL);
    return 1;
}

int CRYPTO_atomic_or(uint64_t *val, uint64_t op, uint64_t *ret, CRYPTO_RWLOCK *lock)
{
    return CRYPTO_atomic_or_u64(val, op, ret, lock);
}

int CRYPTO_atomic_load_u64(uint64_t *val, uint64_t *ret, CRYPTO_RWLOCK *)
{
    *ret = __atomic_load_n(val, __ATOMIC_ACQUIRE);
    return 1;
}

int CRYPTO_atomic_load(uint64_t *val, uint64_t *ret, CRYPTO_RWLOCK *lock)
{
    return CRYPTO_atomic_load_u64(val, ret, lock);
}

int CRYPTO_atomic_load_int(int *val, int *ret, CRYPTO_RWLOCK *)
{
    *ret = __atomic_load_n(val, __ATOMIC_ACQUIRE);
    return 1;
}

int CRYPTO_atomic_load_ptr(void **val, void **ret, CRYPTO_RWLOCK *)
{
    *ret = __atomic_load_n(val, __ATOMIC_ACQUIRE);
    return 1;
}

// The exchange's old value is discarded; acquire-release ordering makes this store also acquire
// what an earlier releasing writer published.
int CRYPTO_atomic_store_u64(uint64_t *dst, uint64_t val, CRYPTO_RWLOCK *)
{
    __atomic_exchange_n(dst, val, __ATOMIC_ACQ_REL);
    return 1;
}

int CRYPTO_atomic_store(uint64_t *dst, uint64_t val, CRYPTO_RWLOCK *lock)
{
    return CRYPTO_atomic_store_u64(dst, val, lock);
}

int CRYPTO_atomic_store_int(int *dst, int val, CRYPTO_RWLOCK *)
{
    __atomic_exchange_n(dst, val, __ATOMIC_ACQ_REL);
    return 1;
}

// Takes the address of the new pointer; *val itself is read non-atomically, so no other thread may
// be changing it.
int CRYPTO_atomic_store_ptr(void **dst, void **val, CRYPTO_RWLOCK *)
{
    __atomic_store_n(dst, *val, __ATOMIC_RELEASE);
    return 1;
}

// Strong compare-and-swap, so it never fails spuriously. On a mismatch it returns 0 and writes the
// current pointer into *expected, ready for a retry.
int CRYPTO_atomic_cas_ptr(void **dst, void **expected, void *desired, int *ret, CRYPTO_RWLOCK *)
{
    if (ret != nullptr)
        *ret = 0;
    return __atomic_compare_exchange_n(dst, expected, desired, false, __ATOMIC_ACQ_REL,
                                       __ATOMIC_ACQUIRE)
               ? 1
               : 0;
}

// Returns the previous pointer, which readers may still hold until tsrn_rcu_synchronize() has
// waited for them.
void *tsrn_rcu_swap_ptr(void **p, void **v)
{
    return __atomic_exchange_n(p, *v, __ATOMIC_ACQ_REL);
}

// Acquire pairs with the release in tsrn_rcu_assign_uptr(), so a reader sees the structure's
// contents as filled in before publication.
void *tsrn_rcu_uptr_deref(void **p)
{
    return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}

// The old pointer is not returned; a writer that must release it has to fetch it first.
void tsrn_rcu_assign_uptr(void **p, void **v)
{
    __atomic_store_n(p, *v, __ATOMIC_RELEASE);
}

}  // extern "C"
