/*
 * Reference counts: a plain integer field changed atomically through these
 * two calls only. Taking a reference needs no ordering (the caller already
 * holds one); dropping one is an acquire-release change, so that the last
 * holder sees every write of the others before it frees the object.
 */
#ifndef TESSARN_INTERNAL_REFCOUNT_H
#define TESSARN_INTERNAL_REFCOUNT_H

/* The count after the new reference. */
template <typename T> inline T tsrn_ref_up(T *refs)
{
    return __atomic_add_fetch(refs, 1, __ATOMIC_RELAXED);
}

/* The count after the dropped reference: 0 for the last holder. */
template <typename T> inline T tsrn_ref_down(T *refs)
{
    return __atomic_sub_fetch(refs, 1, __ATOMIC_ACQ_REL);
}

#endif
