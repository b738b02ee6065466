// Fuzz target for the DH and finite-field inputs taken from outside: the
// public-key byte form (tsrn_dh_buf2key), the parameter-array import of the
// parameter record and of a DH key, and private keys from PKCS#8. A refused
// input must leave the key or record exactly as it was.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/dh.h"
#include "fuzz_check.h"
#include "tessarn/err.h"
#include "tessarn/x509.h"

namespace {

// Snapshot of what an import may change.
struct Snapshot {
    // Every field holds a copy, so a snapshot stays valid after an import frees or replaces what
    // the record pointed to.
    std::string p, q, g, j, seed, digest, props;
    int pcounter, gindex, hindex, private_bits, group_uid;
    unsigned int flags;

    static std::string hex(const BIGNUM *b)
    {
        // An absent number becomes "-", so a field that goes from missing to set, or back, changes
        // the snapshot.
        if (b == nullptr)
            return "-";
        char *s = BN_to_hex_text(b);
        std::string out = s != nullptr ? s : "?";
        TSRN_free(s);
        return out;
    }
    // The seed is copied by its stored length, so zero bytes inside it count in the comparison.
    explicit Snapshot(const FFC_PARAMETERS *f)
        : p(hex(f->p)), q(hex(f->q)), g(hex(f->g)), j(hex(f->j)),
          seed(f->seed != nullptr ? std::string((const char *)f->seed, f->seed_length) : "-"),
          digest(f->digest != nullptr ? f->digest : "-"),
          props(f->properties != nullptr ? f->properties : "-"), pcounter(f->pcounter),
          gindex(f->gindex), hindex(f->hindex), private_bits(f->private_bits),
          group_uid(f->group_uid), flags(f->flags)
    {
    }
    bool operator==(const Snapshot &o) const
    {
        return p == o.p && q == o.q && g == o.g && j == o.j && seed == o.seed &&
               digest == o.digest && props == o.props && pcounter == o.pcounter &&
               gindex == o.gindex && hindex == o.hindex && private_bits == o.private_bits &&
               group_uid == o.group_uid && flags == o.flags;
    }
};

// An input byte modulo 17 picks the name, so byte 20 gives "j". Reordering or extending the list
// changes what saved inputs mean.
const char *const kKeys[] = {"p",        "q",           "g",          "j",
                             "gindex",   "pcounter",    "hindex",     "seed",
                             "group",    "validate-pq", "validate-g", "validate-legacy",
                             "digest",   "properties",  "priv_len",   "pub",
                             "priv"};

// Entries from the input: key index, type, length, bytes.
std::vector<TSRN_PARAM> make_params(const uint8_t *data, size_t size,
                                    std::vector<std::vector<unsigned char>> &store, int *ints)
{
    std::vector<TSRN_PARAM> out;
    size_t i = 0;
    int n = 0;
    // Each entry needs a 3-byte header. The cap of 12 keeps the integer index within the caller's
    // 16 slots.
    while (i + 3 <= size && out.size() < 12) {
        const char *key = kKeys[data[i] % (sizeof(kKeys) / sizeof(kKeys[0]))];
        // The type is chosen independently of the key, so a name can arrive with a type its reader
        // does not expect.
        const unsigned type = data[i + 1] % 4;
        size_t len = data[i + 2];
        i += 3;
        // A length past the end is cut to what is left: 200 announced with 5 bytes remaining
        // becomes 5.
        if (len > size - i)
            len = size - i;
        store.emplace_back(data + i, data + i + len);
        // The extra byte gives even an empty value a real buffer. It is added before the pointer
        // is taken because it may reallocate; later growth of the outer vector moves the inner
        // ones without moving their bytes.
        store.back().push_back(0);
        unsigned char *buf = store.back().data();
        i += len;
        switch (type) {
        case 0:
            out.push_back(TSRN_PARAM_construct_BN(key, buf, len));
            break;
        case 1:
            // Four or more bytes are read big-endian, so 00 00 04 00 gives 1024; a shorter value
            // gives its own length, so three bytes give 3.
            ints[n] = len >= 4 ? (int)((uint32_t)buf[0] << 24 | buf[1] << 16 | buf[2] << 8 | buf[3])
                               : (int)len;
            out.push_back(TSRN_PARAM_construct_int(key, &ints[n++]));
            break;
        case 2:
            // The text stops at its first zero byte, so the length passed never counts an embedded
            // terminator.
            out.push_back(TSRN_PARAM_construct_utf8_string(key, (char *)buf, strnlen((char *)buf, len)));
            break;
        default:
            out.push_back(TSRN_PARAM_construct_octet_string(key, buf, len));
            break;
        }
    }
    out.push_back(TSRN_PARAM_construct_end());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 8192)
        return 0;
    const unsigned mode = data[0] % 3;
    data++;
    size--;
    switch (mode) {
    case 0: {
        // Public key bytes into a key that already holds one.
        DH *dh = tsrn_dh_new_by_nid_ex(nullptr, 1126);
        if (dh == nullptr || !DH_make_key(dh)) {
            DH_release(dh);
            break;
        }
        const BIGNUM *before = nullptr;
        DH_peek_keys(dh, &before, nullptr);
        const std::string old = Snapshot::hex(before);
        // An accepted key must pass the quick check with no failure bits set in res.
        if (tsrn_dh_buf2key(dh, data, size)) {
            const BIGNUM *pub = nullptr;
            DH_peek_keys(dh, &pub, nullptr);
            int res = 0;
            fuzz_check(tsrn_ffc_public_quick_check(&dh->params, pub, &res) && res == 0);
        } else {
            const BIGNUM *after = nullptr;
            DH_peek_keys(dh, &after, nullptr);
            // The pointer test catches a swapped object of equal value, the hex test a number
            // changed in place.
            fuzz_check(after == before && Snapshot::hex(after) == old);
        }
        DH_release(dh);
        break;
    }
    case 1: {
        // Parameter arrays into a record and into a DH key.
        std::vector<std::vector<unsigned char>> store;
        // The parameter array points into store and ints, so both must outlive all three imports
        // below.
        int ints[16] = {0};
        std::vector<TSRN_PARAM> params = make_params(data, size, store, ints);
        DH *dh = tsrn_dh_new_by_nid_ex(nullptr, 1127);
        if (dh == nullptr)
            break;
        const Snapshot before(&dh->params);
        const int len_before = DH_private_length(dh);
        if (!tsrn_dh_domain_from_params(dh, params.data())) {
            fuzz_check(Snapshot(&dh->params) == before && DH_private_length(dh) == len_before);
        }
        // A fresh snapshot is needed because the first import may have succeeded and changed the
        // record.
        const Snapshot mid(&dh->params);
        if (!tsrn_ffc_params_import(&dh->params, params.data()))
            fuzz_check(Snapshot(&dh->params) == mid);
        tsrn_dh_key_from_params(dh, params.data(), 1);
        DH_release(dh);
        break;
    }
    default: {
        // The decoder advances the pointer it is given, so it gets a copy.
        const unsigned char *in = data;
        PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &in, (long)size);
        if (p8 != nullptr) {
            DH *dh = tsrn_dh_key_from_pkcs8(p8, nullptr, nullptr);
            if (dh != nullptr) {
                const BIGNUM *pub = nullptr, *priv = nullptr;
                DH_peek_keys(dh, &pub, &priv);
                // A key that is returned must carry both halves.
                fuzz_check(pub != nullptr && priv != nullptr);
            }
            DH_release(dh);
            PKCS8_PRIV_KEY_INFO_free(p8);
        }
        break;
    }
    }
    // Refused inputs can leave queued errors, which would otherwise carry over into the next run
    // in the same process.
    ERR_clear_error();
    return 0;
}
