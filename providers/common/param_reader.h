// The one reader of parameter arrays for the built-in providers: a walk over
// the caller's array that picks the entries of the keys a family knows into
// slots, with the same refusals everywhere ("repeated parameter", "too many
// records", "unsupported"). Digests, ciphers, KDFs, key managers, exchange,
// KEMs, signatures and the codecs read their arrays through it.
#ifndef TESSARN_PROVIDERS_COMMON_PARAM_READER_H
#define TESSARN_PROVIDERS_COMMON_PARAM_READER_H

#include <cstddef>

#include "tessarn/params.h"

namespace tsrn_prov {

// How a known key is taken: once (a repeat is refused), several times (in
// order, up to a limit), the first time only (later entries are ignored),
// or never (the key is refused).
enum KeyKind { kSingle, kMulti, kRefused, kFirst };

// One key a reader knows: the slot it fills and how it is taken. Several
// keys may share a slot, and then any two of them count as a repeat. At
// most one key of a reader is multi-valued.
struct Key {
    const char *key;
    int slot;
    KeyKind kind = kSingle;
};

// Where a walk records what it found: the first entry per slot (null when
// absent) and, for the multi-valued key, its entries in order.
struct ParamSlots {
    const TSRN_PARAM **slot;
    size_t nslots;
    const TSRN_PARAM **multi;
    size_t multi_max;
    size_t nmulti;
};

// Walks params once: unknown keys are ignored, a null array reads to empty
// slots. False, with the error recorded, on a refusal.
bool read_params(const TSRN_PARAM *params, const Key *keys, size_t nkeys, ParamSlots *out);

// The same over an index by first character (see key_index below), for
// readers on a per-call path.
bool read_params_indexed(const TSRN_PARAM *params, const Key *keys, const unsigned char *first,
                         const unsigned char *next, ParamSlots *out);

// By a list of names, the slot of a name being its position: found[i] gets
// the first entry named names[i]. A repeat is refused, except for the name
// first_wins (when given), whose later entries are ignored.
bool read_named(const TSRN_PARAM *params, const char *const *names, size_t n,
                const TSRN_PARAM **found, const char *first_wins = nullptr);

template <size_t N>
bool read_named(const TSRN_PARAM *params, const char *const (&names)[N], const TSRN_PARAM **found,
                const char *first_wins = nullptr)
{
    return read_named(params, names, N, found, first_wins);
}

// Only the refusal of a repeat, for readers that locate the entries
// themselves: false when a key among names appears twice.
bool no_repeats(const TSRN_PARAM *params, const char *const *names, size_t n);

template <size_t N> bool no_repeats(const TSRN_PARAM *params, const char *const (&names)[N])
{
    return no_repeats(params, names, N);
}

// A fixed record of up to 12 slots and 6 entries of the multi-valued key,
// for the readers of the KDF, exchange, KEM and codec families.
constexpr size_t kMaxSlots = 12;
constexpr size_t kMaxMulti = 6;

struct Decoded {
    const TSRN_PARAM *p[kMaxSlots];
    const TSRN_PARAM *multi[kMaxMulti];
    size_t nmulti;
};

bool decode(const TSRN_PARAM *params, const Key *keys, size_t nkeys, size_t multi_max,
            Decoded *out);

template <size_t N>
bool decode(const TSRN_PARAM *params, const Key (&keys)[N], Decoded *out, size_t multi_max = 0)
{
    return decode(params, keys, N, multi_max, out);
}

// A reader's keys with an index by first character, built at compile time:
// a name is looked up among the keys with its first character only, and
// then compared whole.
template <size_t N> struct KeyIndex {
    Key keys[N];
    unsigned char first[256];  // 1 + the first key starting with the character, or 0
    unsigned char next[N];     // 1 + the next key with the same first character, or 0
};

template <size_t N> constexpr KeyIndex<N> key_index(const Key (&keys)[N])
{
    static_assert(N < 255, "too many keys for the index");
    KeyIndex<N> x{};
    for (size_t i = N; i-- > 0;) {
        x.keys[i] = keys[i];
        const unsigned char c = static_cast<unsigned char>(keys[i].key[0]);
        x.next[i] = x.first[c];
        x.first[c] = static_cast<unsigned char>(i + 1);
    }
    return x;
}

bool decode_indexed(const TSRN_PARAM *params, const Key *keys, const unsigned char *first,
                    const unsigned char *next, size_t multi_max, Decoded *out);

template <size_t N>
bool decode(const TSRN_PARAM *params, const KeyIndex<N> &index, Decoded *out, size_t multi_max = 0)
{
    return decode_indexed(params, index.keys, index.first, index.next, multi_max, out);
}

}  // namespace tsrn_prov

#endif
