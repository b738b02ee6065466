// The parameter reader of the built-in providers.
#include "param_reader.h"

#include <cstring>

#include "internal/mem.h"
#include "tessarn/err.h"
#include "tessarn/proverr.h"

namespace tsrn_prov {

namespace {

// Records entry p of a key of this kind in slot; false (with the error)
// when the key refuses it.
bool take(const TSRN_PARAM *p, int slot, KeyKind kind, ParamSlots *out)
{
    const TSRN_PARAM **at = &out->slot[slot];
    switch (kind) {
    case kRefused:
        ERR_raise_data(ERR_LIB_PROV, ERR_R_UNSUPPORTED, "param %s is unsupported", p->key);
        return false;
    case kMulti:
        // Tested before the entry is stored, so with a limit of 6 the seventh entry is refused and
        // the multi array is never overrun.
        if (out->nmulti >= out->multi_max) {
            ERR_raise_data(ERR_LIB_PROV, PROV_R_TOO_MANY_RECORDS, "param %s present >%d times",
                           p->key, (int)out->multi_max);
            return false;
        }
        out->multi[out->nmulti++] = p;
        // The slot keeps the first of the entries, so a caller can test for presence without
        // looking at multi.
        if (*at == nullptr)
            *at = p;
        return true;
    case kFirst:
        if (*at == nullptr)
            *at = p;
        return true;
    case kSingle:
        // Also catches two different names that share this slot.
        if (*at != nullptr) {
            ERR_raise_data(ERR_LIB_PROV, PROV_R_REPEATED_PARAMETER, "param %s is repeated", p->key);
            return false;
        }
        *at = p;
        return true;
    }
    return true;
}

// Keys are short and mostly differ in their first character: an inline
// loop beats a library call here, on every parameter call of every
// operation. The two names are the same from their second character on.
inline bool same_rest(const char *a, const char *b)
{
    // Starts at the second character, so neither string may be empty. Reaching the terminator
    // while still equal means a match.
    for (a++, b++; *a == *b; a++, b++)
        if (*a == '\0')
            return true;
    return false;
}

// A known name must not be empty, or same_rest would read past its terminator. An empty name in
// the caller's array is harmless, as its first character already differs.
inline bool same_key(const char *a, const char *b)
{
    return a[0] == b[0] && same_rest(a, b);
}

void clear(ParamSlots *out)
{
    for (size_t i = 0; i < out->nslots; i++)
        out->slot[i] = nullptr;
    out->nmulti = 0;
}

}  // namespace

bool read_params(const TSRN_PARAM *params, const Key *keys, size_t nkeys, ParamSlots *out)
{
    // Done before the null test, so absent parameters still leave null slots rather than stale
    // ones.
    clear(out);
    if (params == nullptr)
        return true;
    for (const TSRN_PARAM *p = params; p->key != nullptr; p++) {
        for (size_t k = 0; k < nkeys; k++) {
            if (!same_key(p->key, keys[k].key))
                continue;
            // On a refusal the walk stops at once, and the slots keep what was found before it.
            if (!take(p, keys[k].slot, keys[k].kind, out))
                return false;
            break;
        }
    }
    return true;
}

bool read_params_indexed(const TSRN_PARAM *params, const Key *keys, const unsigned char *first,
                         const unsigned char *next, ParamSlots *out)
{
    clear(out);
    if (params == nullptr)
        return true;
    for (const TSRN_PARAM *p = params; p->key != nullptr; p++) {
        const Key *k = nullptr;
        // The index stores positions plus one, so 0 can end the chain. With the keys "digest",
        // "data" and "key", first['d'] is 1, next[0] is 2 and next[1] is 0. The first characters
        // already agree, so only the rest is compared.
        for (unsigned i = first[static_cast<unsigned char>(p->key[0])]; i != 0; i = next[i - 1])
            if (same_rest(p->key, keys[i - 1].key)) {
                k = &keys[i - 1];
                break;
            }
        if (k == nullptr)
            continue;
        // The common case, a single key seen for the first time, is settled here without calling
        // take.
        if (k->kind == kSingle && out->slot[k->slot] == nullptr)
            out->slot[k->slot] = p;
        else if (!take(p, k->slot, k->kind, out))
            return false;
    }
    return true;
}

bool read_named(const TSRN_PARAM *params, const char *const *names, size_t n,
                const TSRN_PARAM **found, const char *first_wins)
{
    // No name is multi-valued here, so the multi array is null with a limit of 0.
    ParamSlots out = {found, n, nullptr, 0, 0};
    clear(&out);
    for (const TSRN_PARAM *p = params; p != nullptr && p->key != nullptr; p++) {
        for (size_t i = 0; i < n; i++) {
            if (!same_key(p->key, names[i]))
                continue;
            const bool first = first_wins != nullptr && std::strcmp(names[i], first_wins) == 0;
            if (!take(p, static_cast<int>(i), first ? kFirst : kSingle, &out))
                return false;
            break;
        }
    }
    return true;
}

bool no_repeats(const TSRN_PARAM *params, const char *const *names, size_t n)
{
    for (const TSRN_PARAM *p = params; p != nullptr && p->key != nullptr; p++) {
        bool known = false;
        for (size_t i = 0; i < n && !known; i++)
            known = same_key(p->key, names[i]);
        if (!known)
            continue;
        // Looks only at the entries before p: for A, B, A the third entry meets the first and is
        // refused. Unknown names may repeat.
        for (const TSRN_PARAM *q = params; q != p; q++)
            if (same_key(q->key, p->key)) {
                ERR_raise_data(ERR_LIB_PROV, PROV_R_REPEATED_PARAMETER, "param %s is repeated",
                               p->key);
                return false;
            }
    }
    return true;
}

bool decode(const TSRN_PARAM *params, const Key *keys, size_t nkeys, size_t multi_max, Decoded *out)
{
    // All 12 slots are cleared, however few the keys use. Slot numbers must stay below kMaxSlots
    // and multi_max must not exceed kMaxMulti, the sizes of the arrays in Decoded.
    ParamSlots s = {out->p, kMaxSlots, out->multi, multi_max, 0};
    const bool ok = read_params(params, keys, nkeys, &s);
    // Copied back even when the read failed, so the count always matches the entries stored in
    // multi.
    out->nmulti = s.nmulti;
    return ok;
}

bool decode_indexed(const TSRN_PARAM *params, const Key *keys, const unsigned char *first,
                    const unsigned char *next, size_t multi_max, Decoded *out)
{
    ParamSlots s = {out->p, kMaxSlots, out->multi, multi_max, 0};
    const bool ok = read_params_indexed(params, keys, first, next, &s);
    out->nmulti = s.nmulti;
    return ok;
}

}  // namespace tsrn_prov
