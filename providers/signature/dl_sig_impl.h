// The signature operation that ECDSA and DSA share: a plain row whose
// digest the caller chooses and sigalg rows that bind one, DER signatures
// over a digest or over a message hashed here, random or RFC 6979 nonces,
// digest locking while a stream runs, and the AlgorithmIdentifier of the
// digest in use. A family supplies its key calls through a traits type:
//
//   Key                    the key record
//   kDsaRules              DSA's set-up order, no "digest-size", the stored
//                          digest name as "digest" and an empty settable
//                          list while the digest is locked
//   up_ref, release        key references
//   max_size(key)          longest signature, <= 0 when it cannot be known
//   sign(ctx, ...)         DER signature of a digest into sig
//   verify(key, ...)       1 valid, 0 invalid, -1 error
//   write_algid(pkt, nid)  AlgorithmIdentifier with the digest nid
#ifndef TESSARN_PROVIDERS_SIGNATURE_DL_SIG_IMPL_H
#define TESSARN_PROVIDERS_SIGNATURE_DL_SIG_IMPL_H

#include <climits>
#include <cstring>

#include "sig_common.h"
#include "tessarn/crypto.h"
#include "tessarn/evp.h"
#include "tessarn/str.h"
#include "tessarn/core_names.h"

namespace tsrn_sig {

// Carries one signing or verifying operation from initialisation through parameters and hashing to
// the key call of the traits type. An init function stores the key and the operation, setup_md
// fixes the digest with its size and AlgorithmIdentifier, and start_digest opens the hash when a
// message may follow. The one-shot and final functions then both end in sign_digest or
// verify_digest, which check lengths and call T::sign or T::verify. All of them share this
// context: digest_changeable freezes the digest once a stream has begun, and order is asked before
// each message step.
template <class T>
struct DlSigCtx {
    // Borrowed: freectx does not release it and dupctx copies the bare pointer.
    TSRN_LIB_CTX *libctx;
    // Owned copy of the property query, used by setup_md when the caller gives no properties of
    // its own.
    char *propq;
    // A counted reference, taken by signverify_init or dupctx and given back by freectx.
    typename T::Key *key;
    int operation;
    // Set by sigalg_init and not cleared again; the digest_update, digest_sign_final and
    // digest_verify_final functions refuse a context that has it.
    bool is_sigalg;
    // While false, setup_md only compares a requested digest with the held one. The digest and
    // sigalg inits clear it, and digest_sign_final and digest_verify_final set it again.
    bool digest_changeable;
    // Encoded by setup_md for the current digest; a length of 0 means that none was written.
    unsigned char algorithm_id[kAlgIdMax];
    size_t algorithm_id_len;
    // The name as the caller spelled it, not the digest's own name. Once a digest is set it is
    // what later requests are compared with.
    char digest_name[kNameMax];
    EVP_MD *digest;
    // Null until start_digest succeeds, and null again after a digest change or a failed start.
    // The update and final functions take null as "no stream" and fail.
    EVP_MD_CTX *digest_ctx;
    size_t digest_size;  // DSA: unused, the held digest's size counts
    // Owned copy of the signature to check, kept here because a message verification may receive
    // it before the data has been hashed.
    unsigned char *signature;
    size_t signature_len;
    unsigned int nonce_type;
    CallOrder order;
};

// Stateless set of static functions over DlSigCtx, so the dispatch tables at the end can take
// their addresses directly. Behaviour that differs between the families is chosen by T::kDsaRules
// at compile time.
template <class T>
struct DlSig {
    using Ctx = DlSigCtx<T>;

    static Ctx *cast(void *v) { return static_cast<Ctx *>(v); }

    // The length a digest signed or verified directly must have; 0: any.
    static size_t expected_len(const Ctx *c)
    {
        // With SHA2-256 set and no other size given, ECDSA expects 32 bytes and a 20-byte digest
        // is refused. ECDSA reads the stored size, which the caller may override, while DSA asks
        // the held digest each time. Before either is set the result is 0 and the length goes
        // unchecked.
        if (!T::kDsaRules)
            return c->digest_size;
        int n = c->digest != nullptr ? EVP_MD_get_size(c->digest) : 0;
        return n > 0 ? static_cast<size_t>(n) : 0;
    }

    // The zeroed allocation supplies the starting state: no key, no digest, an empty digest name,
    // expected size 0 and nonce type 0. Only the fields whose start value is not zero need setting
    // afterwards.
    static void *newctx(void *provctx, const char *propq)
    {
        auto *c = static_cast<Ctx *>(TSRN_zalloc(sizeof(Ctx)));
        if (c == nullptr)
            return nullptr;
        c->libctx = libctx_of(provctx);
        if (!dup_propq(propq, &c->propq)) {
            // Nothing but the structure itself is held at this point, so freeing it is enough.
            TSRN_free(c);
            return nullptr;
        }
        // Zero would mean a locked digest, and then setup_md would never store one.
        c->digest_changeable = true;
        c->order.reset();
        return c;
    }

    // Also takes the half-built copies of dupctx, so each owned pointer must be either null or a
    // reference of this context's own.
    static void freectx(void *vctx)
    {
        Ctx *c = cast(vctx);
        EVP_MD_CTX_free(c->digest_ctx);
        EVP_MD_free(c->digest);
        TSRN_free(c->propq);
        TSRN_free(c->signature);
        T::release(c->key);
        TSRN_free(c);
    }

    // Copies a context in the middle of an operation, including the running hash, so both copies
    // can go on separately from the same point. Key and digest are shared by reference count,
    // while the property query, the hash state and the signature are duplicated.
    static void *dupctx(void *vctx)
    {
        const Ctx *src = cast(vctx);
        auto *d = static_cast<Ctx *>(TSRN_malloc(sizeof(Ctx)));
        if (d == nullptr)
            return nullptr;
        std::memcpy(d, src, sizeof(Ctx));
        // The memcpy left the source's pointers in the copy. They are all cleared before the first
        // step that can fail, because freectx on the error path would otherwise release what the
        // source still owns.
        d->propq = nullptr;
        d->key = nullptr;
        d->digest = nullptr;
        d->digest_ctx = nullptr;
        d->signature = nullptr;
        bool ok = dup_propq(src->propq, &d->propq);
        if (ok && src->key != nullptr) {
            ok = T::up_ref(src->key) != 0;
            if (ok)
                d->key = src->key;
        }
        if (ok && src->digest != nullptr) {
            ok = EVP_MD_up_ref(src->digest) != 0;
            if (ok)
                d->digest = src->digest;
        }
        if (ok && src->digest_ctx != nullptr) {
            d->digest_ctx = EVP_MD_CTX_dup(src->digest_ctx);
            ok = d->digest_ctx != nullptr;
        }
        // signature_len already came over with the memcpy and set_signature keeps it in step with
        // the pointer, so only the bytes need copying.
        if (ok && src->signature != nullptr) {
            d->signature = static_cast<unsigned char *>(TSRN_memdup(src->signature,
                                                                     src->signature_len));
            ok = d->signature != nullptr;
        }
        if (!ok) {
            freectx(d);
            return nullptr;
        }
        return d;
    }

    // ---- Digest set-up ----

    static int setup_md(Ctx *c, const char *name, const char *props)
    {
        // Fetches a digest and makes it the context's own, or checks it against the held one when
        // the digest is locked. No name means no change and counts as success. Each path that does
        // not store md must free it, since the fetch gave a reference.
        if (name == nullptr)
            return 1;
        if (props == nullptr)
            props = c->propq;
        size_t namelen = std::strlen(name);
        EVP_MD *md = nullptr;
        int nid = 0;
        // The two branches make the same kinds of checks in a different order, which decides the
        // error a caller sees. For a name that is both unknown and too long, ECDSA reports the
        // length and DSA reports the failed fetch.
        if (!T::kDsaRules) {
            // Equality is refused too, as the terminator needs the last byte. This ensures that
            // the copy into digest_name below is never cut short, which would spoil later name
            // comparisons.
            if (namelen >= kNameMax) {
                ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_DIGEST,
                               "%s exceeds name buffer length", name);
                return 0;
            }
            md = EVP_MD_fetch(c->libctx, name, props);
            if (md == nullptr) {
                ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_DIGEST, "%s could not be fetched",
                               name);
                return 0;
            }
            // Extendable-output digests report no fixed size here, so they
            // are named as such before the size is looked at.
            if (EVP_MD_is_xof(md)) {
                ERR_raise(ERR_LIB_PROV, PROV_R_XOF_DIGESTS_NOT_ALLOWED);
                EVP_MD_free(md);
                return 0;
            }
            int size = EVP_MD_get_size(md);
            // The message finals hash into a fixed buffer of the largest
            // digest size, so a longer digest is refused here.
            if (size <= 0 || size > static_cast<int>(kMaxDigest)) {
                ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_DIGEST, "%s has invalid md size %d",
                               name, size);
                EVP_MD_free(md);
                return 0;
            }
            // ECDSA accepts a digest for which this gives 0 and merely goes without an
            // AlgorithmIdentifier; DSA rejects it below.
            nid = tsrn_digest_get_sha_nid(md);
        } else {
            md = EVP_MD_fetch(c->libctx, name, props);
            nid = tsrn_digest_get_sha_nid(md);
            if (md == nullptr) {
                ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_DIGEST, "%s could not be fetched",
                               name);
                return 0;
            }
            if (nid == 0) {
                ERR_raise_data(ERR_LIB_PROV, PROV_R_DIGEST_NOT_ALLOWED, "digest=%s", name);
                EVP_MD_free(md);
                return 0;
            }
            if (namelen >= kNameMax) {
                ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_DIGEST,
                               "%s exceeds name buffer length", name);
                EVP_MD_free(md);
                return 0;
            }
        }
        // A locked digest may be named again but not replaced. EVP_MD_is_a compares digests rather
        // than spellings, so another name of the same digest passes. The fetched md is dropped on
        // either outcome, and the held digest, its size and the running hash stay as they are.
        if (!c->digest_changeable) {
            int ok = 1;
            if (c->digest_name[0] != '\0' && !EVP_MD_is_a(md, c->digest_name)) {
                ERR_raise_data(ERR_LIB_PROV, PROV_R_DIGEST_NOT_ALLOWED, "digest %s != %s", name,
                               c->digest_name);
                ok = 0;
            }
            EVP_MD_free(md);
            return ok;
        }
        // The running hash belongs to the old digest, so it goes too; start_digest will create a
        // fresh one for the new digest.
        EVP_MD_CTX_free(c->digest_ctx);
        c->digest_ctx = nullptr;
        EVP_MD_free(c->digest);
        // Reset first, so that a digest without an identifier does not keep the one of its
        // predecessor.
        c->algorithm_id_len = 0;
        if (nid != 0)
            c->algorithm_id_len = write_algid(
                c->algorithm_id, [&](WPACKET *pkt) { return T::write_algid(pkt, c->key, nid); });
        c->digest = md;
        // Overwrites a size set earlier through "digest-size", so a caller's own size must come
        // after the digest.
        c->digest_size = static_cast<size_t>(EVP_MD_get_size(md));
        TESSARN_strlcpy(c->digest_name, name, sizeof(c->digest_name));
        return 1;
    }

    // Creates the digest computation when none is held and starts it.
    static int start_digest(Ctx *c, const TSRN_PARAM params[])
    {
        // An existing hash context is reused and restarted, which lets one context run several
        // operations in turn. A missing digest fails here, for instance when digest_init gets no
        // name and none was set before. On failure the hash context is dropped, so that later
        // updates and finals refuse to run.
        if (c->digest_ctx == nullptr)
            c->digest_ctx = EVP_MD_CTX_new();
        if (c->digest_ctx == nullptr || c->digest == nullptr
            || !EVP_DigestInit_with_params(c->digest_ctx, c->digest, params)) {
            EVP_MD_CTX_free(c->digest_ctx);
            c->digest_ctx = nullptr;
            return 0;
        }
        return 1;
    }

    // ---- Parameters ----

    enum { kNonce, kDigest, kProps, kDigestSize, kSig, kAlgId };

    // The enum values above are the slots that decode fills in Decoded::p. The "digest-size" entry
    // must stay last here, because set_params hides it from DSA by passing a count one lower: 3
    // instead of 4.
    static constexpr Key kPlainKeys[] = {{TSRN_SIGNATURE_PARAM_NONCE_TYPE, kNonce, kSingle},
                                         {TSRN_SIGNATURE_PARAM_DIGEST, kDigest, kSingle},
                                         {TSRN_SIGNATURE_PARAM_PROPERTIES, kProps, kSingle},
                                         {TSRN_SIGNATURE_PARAM_DIGEST_SIZE, kDigestSize, kSingle}};
    // A sigalg row has its digest fixed by the table, so neither a digest nor properties nor a
    // size is matched here.
    static constexpr Key kSigalgKeys[] = {{TSRN_SIGNATURE_PARAM_NONCE_TYPE, kNonce, kSingle},
                                          {TSRN_SIGNATURE_PARAM_SIGNATURE, kSig, kSingle}};
    static constexpr Key kGetKeys[] = {{TSRN_SIGNATURE_PARAM_ALGORITHM_ID, kAlgId, kSingle},
                                       {TSRN_SIGNATURE_PARAM_DIGEST_SIZE, kDigestSize, kSingle},
                                       {TSRN_SIGNATURE_PARAM_DIGEST, kDigest, kSingle},
                                       {TSRN_SIGNATURE_PARAM_NONCE_TYPE, kNonce, kSingle}};

    // Replaces the stored signature with a private copy. The old one is dropped first, so after a
    // failure or an empty input no earlier signature is left to be verified by mistake.
    static int set_signature(Ctx *c, const void *sig, size_t len)
    {
        TSRN_free(c->signature);
        c->signature = nullptr;
        c->signature_len = 0;
        if (len == 0 || sig == nullptr)
            return 0;
        c->signature = static_cast<unsigned char *>(TSRN_memdup(sig, len));
        if (c->signature == nullptr)
            return 0;
        c->signature_len = len;
        return 1;
    }

    // Applies the values one after another as they are read, so a failure part way leaves the
    // earlier ones in force. The digest comes before its size on purpose: SHA2-256 with
    // "digest-size" 20 ends with 20, not 32.
    static int set_params(void *vctx, const TSRN_PARAM params[])
    {
        Ctx *c = cast(vctx);
        Decoded d;
        if (c == nullptr)
            return 0;
        // DSA knows no "digest-size": it is left out of its matcher.
        if (!decode(params, kPlainKeys, sizeof(kPlainKeys) / sizeof(kPlainKeys[0])
                                            - (T::kDsaRules ? 1 : 0),
                    0, &d))
            return 0;
        if (d.p[kNonce] != nullptr && !TSRN_PARAM_get_uint(d.p[kNonce], &c->nonce_type))
            return 0;
        // Properties only take effect together with a digest name; alone they are matched but not
        // used.
        if (d.p[kDigest] != nullptr) {
            char name[kPropMax] = "", props[kPropMax] = "";
            char *pn = name, *pp = props;
            if (!TSRN_PARAM_get_utf8_string(d.p[kDigest], &pn, sizeof(name)))
                return 0;
            if (d.p[kProps] != nullptr
                && !TSRN_PARAM_get_utf8_string(d.p[kProps], &pp, sizeof(props)))
                return 0;
            if (!setup_md(c, name, props))
                return 0;
        }
        if (!T::kDsaRules && d.p[kDigestSize] != nullptr) {
            size_t size = 0;
            if (!TSRN_PARAM_get_size_t(d.p[kDigestSize], &size))
                return 0;
            // Once the digest is locked, its size may be repeated but not changed.
            if (!c->digest_changeable && size != c->digest_size)
                return 0;
            c->digest_size = size;
        }
        return 1;
    }

    // Relies on c->operation being current, which is why signverify_init stores the operation
    // before it applies parameters.
    static int sigalg_set_params(void *vctx, const TSRN_PARAM params[])
    {
        Ctx *c = cast(vctx);
        Decoded d;
        if (c == nullptr || !decode(params, kSigalgKeys, &d))
            return 0;
        if (d.p[kNonce] != nullptr && !TSRN_PARAM_get_uint(d.p[kNonce], &c->nonce_type))
            return 0;
        // Only a message verification stores the signature. For any other operation the parameter
        // is passed over and the call still succeeds.
        if (d.p[kSig] != nullptr && c->operation == kOpVerifyMsg) {
            const void *sig = nullptr;
            size_t len = 0;
            if (!TSRN_PARAM_get_octet_string_ptr(d.p[kSig], &sig, &len)
                || !set_signature(c, sig, len))
                return 0;
        }
        return 1;
    }

    // Fills in those values the caller asked for and stops at the first that cannot be written.
    static int get_params(void *vctx, TSRN_PARAM params[])
    {
        Ctx *c = cast(vctx);
        Decoded d;
        if (c == nullptr)
            return 0;
        if (!decode(params, kGetKeys, &d))
            return 0;
        // Decoded keeps const pointers, but they lead into the caller's writable params array, so
        // casting the const away to write results is valid.
        auto p = [&](int slot) { return const_cast<TSRN_PARAM *>(d.p[slot]); };
        if (p(kAlgId) != nullptr && !put_algid(p(kAlgId), c->algorithm_id, c->algorithm_id_len))
            return 0;
        // The key list is shared by both families, so a DSA request for the size is matched but
        // left unanswered, in line with the DSA gettable list.
        if (!T::kDsaRules && p(kDigestSize) != nullptr
            && !TSRN_PARAM_set_size_t(p(kDigestSize), c->digest_size))
            return 0;
        if (p(kDigest) != nullptr) {
            // DSA returns the spelling the caller used, while ECDSA returns the fetched digest's
            // own name and falls back to the stored one when no digest is held.
            const char *name = c->digest_name;
            if (!T::kDsaRules && c->digest != nullptr)
                name = EVP_MD_get0_name(c->digest);
            if (!TSRN_PARAM_set_utf8_string(p(kDigest), name))
                return 0;
        }
        if (p(kNonce) != nullptr && !TSRN_PARAM_set_uint(p(kNonce), c->nonce_type))
            return 0;
        return 1;
    }

    // The arrays are static because the caller receives a pointer to them; p_end closes each list.
    static const TSRN_PARAM *gettable_params(void *, void *)
    {
        static const TSRN_PARAM ecdsa[] = {
            p_octets(TSRN_SIGNATURE_PARAM_ALGORITHM_ID), p_size(TSRN_SIGNATURE_PARAM_DIGEST_SIZE),
            p_utf8(TSRN_SIGNATURE_PARAM_DIGEST), p_uint(TSRN_SIGNATURE_PARAM_NONCE_TYPE), p_end()};
        static const TSRN_PARAM dsa[] = {p_octets(TSRN_SIGNATURE_PARAM_ALGORITHM_ID),
                                         p_utf8(TSRN_SIGNATURE_PARAM_DIGEST),
                                         p_uint(TSRN_SIGNATURE_PARAM_NONCE_TYPE), p_end()};
        return T::kDsaRules ? dsa : ecdsa;
    }

    static const TSRN_PARAM *settable_params(void *vctx, void *)
    {
        static const TSRN_PARAM ecdsa[] = {p_utf8(TSRN_SIGNATURE_PARAM_DIGEST),
                                           p_utf8(TSRN_SIGNATURE_PARAM_PROPERTIES),
                                           p_size(TSRN_SIGNATURE_PARAM_DIGEST_SIZE),
                                           p_uint(TSRN_SIGNATURE_PARAM_NONCE_TYPE), p_end()};
        static const TSRN_PARAM dsa[] = {p_utf8(TSRN_SIGNATURE_PARAM_DIGEST),
                                         p_utf8(TSRN_SIGNATURE_PARAM_PROPERTIES),
                                         p_uint(TSRN_SIGNATURE_PARAM_NONCE_TYPE), p_end()};
        static const TSRN_PARAM none[] = {p_end()};
        if (!T::kDsaRules)
            return ecdsa;
        const Ctx *c = cast(vctx);
        // Without a context there is no lock to consult, so the full DSA list is returned.
        return c == nullptr || c->digest_changeable ? dsa : none;
    }

    // The list follows the current operation, so the answer can change after an init.
    static const TSRN_PARAM *sigalg_settable_params(void *vctx, void *)
    {
        static const TSRN_PARAM list[] = {p_octets(TSRN_SIGNATURE_PARAM_SIGNATURE),
                                          p_uint(TSRN_SIGNATURE_PARAM_NONCE_TYPE), p_end()};
        const Ctx *c = cast(vctx);
        return c != nullptr && c->operation == kOpVerifyMsg ? list : nullptr;
    }

    // ---- Initialisation ----

    static int signverify_init(Ctx *c, void *vkey, const TSRN_PARAM params[], int op, bool sigalg)
    {
        // Common start of all inits. It may be called again on the same context, and a null key
        // then means that the key already held is used again.
        if (c == nullptr)
            return 0;
        auto *key = static_cast<typename T::Key *>(vkey);
        if (key != nullptr) {
            // The new reference is taken before the old one is released. If the same key is passed
            // again, the other order could drop its last reference.
            if (!T::up_ref(key))
                return 0;
            T::release(c->key);
            c->key = key;
        } else if (c->key == nullptr) {
            ERR_raise(ERR_LIB_PROV, PROV_R_NO_KEY_SET);
            return 0;
        }
        // Operation, order and key must all be in place before the parameters: sigalg_set_params
        // reads the operation, and setup_md hands the key to T::write_algid.
        c->operation = op;
        c->order.reset();
        return sigalg ? sigalg_set_params(c, params) : set_params(c, params);
    }

    // Leaves the digest open to change and starts no hash, since sign and verify then take a
    // finished digest as input.
    template <int Op>
    static int plain_init(void *vctx, void *key, const TSRN_PARAM params[])
    {
        return signverify_init(cast(vctx), key, params, Op, false);
    }

    // Starts a message stream for the plain row. Parameters are applied first, so an mdname that
    // differs from a "digest" parameter replaces it on an unlocked context. A previous stream that
    // was never finished keeps the lock, and then only the same digest is accepted.
    template <int Op>
    static int digest_init(void *vctx, const char *mdname, void *key, const TSRN_PARAM params[])
    {
        Ctx *c = cast(vctx);
        if (!signverify_init(c, key, params, Op, false))
            return 0;
        // A name equal to the stored one, ignoring case, needs no new fetch. An empty name is
        // always sent to setup_md, as it would otherwise match the empty digest_name of a fresh
        // context and be skipped.
        if (mdname != nullptr
            && (mdname[0] == '\0' || TESSARN_ascii_casecmp(mdname, c->digest_name) != 0)
            && !setup_md(c, mdname, nullptr))
            return 0;
        // From here on the hash is tied to this digest, so later parameter calls must not swap it.
        c->digest_changeable = false;
        return start_digest(c, params);
    }

    // Binds the digest given as a template argument. On a second init the digest is already
    // locked, so setup_md finds the same name, changes nothing and start_digest restarts the
    // existing hash.
    template <int Op, const char *Md>
    static int sigalg_init(void *vctx, void *key, const TSRN_PARAM params[])
    {
        Ctx *c = cast(vctx);
        if (!signverify_init(c, key, params, Op, true) || !setup_md(c, Md, nullptr))
            return 0;
        c->is_sigalg = true;
        c->digest_changeable = false;
        return start_digest(c, params);
    }

    // ---- Signing ----

    static int sign_digest(Ctx *c, unsigned char *sig, size_t *siglen, size_t sigsize,
                           const unsigned char *tbs, size_t tbslen)
    {
        // Last step of every signing path, for a digest from the caller or one hashed here. The
        // longest possible length rules both the size query and the buffer check, since the real
        // DER length is known only after signing.
        int max = T::max_size(c->key);
        if (max <= 0)
            return 0;
        // A size query is answered before the digest length is looked at, so callers may ask
        // without having data yet.
        if (sig == nullptr) {
            *siglen = static_cast<size_t>(max);
            return 1;
        }
        // With a longest length of 72, a buffer of 71 is refused even if this signature would take
        // only 70 bytes.
        if (sigsize < static_cast<size_t>(max))
            return 0;
        size_t want = expected_len(c);
        // T::sign takes the length as an int, so anything above INT_MAX is stopped before the
        // cast.
        if ((want != 0 && tbslen != want) || tbslen > INT_MAX)
            return 0;
        unsigned int written = 0;
        if (T::sign(c, tbs, static_cast<int>(tbslen), sig, &written) <= 0)
            return 0;
        *siglen = written;
        return 1;
    }

    // Streaming step of the sigalg rows, also reached by the plain row through digest_update.
    static int update(void *vctx, const unsigned char *data, size_t len)
    {
        Ctx *c = cast(vctx);
        if (c == nullptr || c->digest_ctx == nullptr || !c->order.may_update())
            return 0;
        return EVP_DigestUpdate(c->digest_ctx, data, len);
    }

    static int digest_update(void *vctx, const unsigned char *data, size_t len)
    {
        Ctx *c = cast(vctx);
        if (c == nullptr || c->is_sigalg)
            return 0;
        return update(c, data, len);
    }

    // Finishes the digest computation into dig (kMaxDigest bytes).
    static int finish(Ctx *c, unsigned char *dig, unsigned int *dlen)
    {
        // The size is checked before the final call because the callers' buffers hold kMaxDigest
        // bytes and the DSA branch of setup_md sets no upper limit.
        int size = EVP_MD_get_size(EVP_MD_CTX_get0_md(c->digest_ctx));
        if (size <= 0 || size > static_cast<int>(kMaxDigest))
            return 0;
        return EVP_DigestFinal_ex(c->digest_ctx, dig, dlen);
    }

    // With a null sig this only reports the length and leaves the hash running, so the caller can
    // ask for the size and then finish. With a buffer the hash is finished before sign_digest
    // checks the buffer's size, so the stream is used up even if that check fails.
    static int sign_message_final(void *vctx, unsigned char *sig, size_t *siglen, size_t sigsize)
    {
        Ctx *c = cast(vctx);
        if (c == nullptr || c->digest_ctx == nullptr || !c->order.may_final())
            return 0;
        unsigned char dig[kMaxDigest];
        unsigned int dlen = 0;
        if (sig != nullptr) {
            if (!finish(c, dig, &dlen))
                return 0;
            c->order.finished();
        }
        // In a size query dig is unset and dlen is 0, but sign_digest returns before it reads
        // either.
        return sign_digest(c, sig, siglen, sigsize, dig, dlen);
    }

    // Plain-row final: after the common final it unlocks the digest, whatever the result, so the
    // next operation may choose another.
    static int digest_sign_final(void *vctx, unsigned char *sig, size_t *siglen, size_t sigsize)
    {
        Ctx *c = cast(vctx);
        if (c == nullptr || c->is_sigalg)
            return 0;
        int r = sign_message_final(c, sig, siglen, sigsize);
        c->digest_changeable = true;
        return r;
    }

    // The operation chosen at init decides what tbs means: a whole message to hash after a message
    // init, or a ready digest otherwise.
    static int sign(void *vctx, unsigned char *sig, size_t *siglen, size_t sigsize,
                    const unsigned char *tbs, size_t tbslen)
    {
        Ctx *c = cast(vctx);
        if (c->operation == kOpSignMsg) {
            if (!c->order.may_oneshot())
                return 0;
            // The size query must return before the update, or the message would be hashed now and
            // again in the call that signs.
            if (sig == nullptr)
                return sign_message_final(c, nullptr, siglen, 0);
            if (c->digest_ctx == nullptr || !EVP_DigestUpdate(c->digest_ctx, tbs, tbslen))
                return 0;
            return sign_message_final(c, sig, siglen, sigsize);
        }
        return sign_digest(c, sig, siglen, sigsize, tbs, tbslen);
    }

    // ---- Verification ----

    static int verify_digest(Ctx *c, const unsigned char *sig, size_t siglen,
                             const unsigned char *tbs, size_t tbslen)
    {
        // Last step of every verifying path. Failed checks return 0, while the result of T::verify
        // is passed on unchanged, so a caller can also see -1 and should compare with 1.
        size_t want = expected_len(c);
        if ((want != 0 && tbslen != want) || tbslen > INT_MAX || siglen > INT_MAX)
            return 0;
        // Also catches a message verification that was finished without a signature having been
        // supplied.
        if (sig == nullptr)
            return 0;
        return T::verify(c->key, tbs, static_cast<int>(tbslen), sig, static_cast<int>(siglen));
    }

    // Checks against the signature stored in the context, which must have been set by a parameter,
    // by verify or by digest_verify_final before this runs.
    static int verify_message_final(void *vctx)
    {
        Ctx *c = cast(vctx);
        if (c == nullptr || c->digest_ctx == nullptr || !c->order.may_final())
            return 0;
        unsigned char dig[kMaxDigest];
        unsigned int dlen = 0;
        if (!finish(c, dig, &dlen))
            return 0;
        c->order.finished();
        return verify_digest(c, c->signature, c->signature_len, dig, dlen);
    }

    // The plain row gets its signature only at the end, so it is stored here and the common final
    // then reads it. The digest is unlocked even when the signature is empty or wrong.
    static int digest_verify_final(void *vctx, const unsigned char *sig, size_t siglen)
    {
        Ctx *c = cast(vctx);
        if (c == nullptr || c->digest_ctx == nullptr || c->is_sigalg)
            return 0;
        int r = 0;
        if (set_signature(c, sig, siglen))
            r = verify_message_final(c);
        c->digest_changeable = true;
        return r;
    }

    // For a message the signature is stored first, so the one-shot call can finish through
    // verify_message_final just like a stream. For a ready digest it is passed straight on without
    // a copy.
    static int verify(void *vctx, const unsigned char *sig, size_t siglen,
                      const unsigned char *tbs, size_t tbslen)
    {
        Ctx *c = cast(vctx);
        if (c->operation == kOpVerifyMsg) {
            if (!c->order.may_oneshot() || !set_signature(c, sig, siglen)
                || c->digest_ctx == nullptr || !EVP_DigestUpdate(c->digest_ctx, tbs, tbslen))
                return 0;
            return verify_message_final(c);
        }
        return verify_digest(c, sig, siglen, tbs, tbslen);
    }

    // Used by the sigalg tables only; the traits type must supply key_types() for it.
    static const char **query_key_types(void) { return T::key_types(); }
};

// The digests the sigalg rows bind.
constexpr char kSigalgSha1[] = "SHA1";
// These are named arrays because sigalg_init takes the name as a template argument, and a string
// literal cannot be one.
constexpr char kSigalgSha224[] = "SHA2-224";
constexpr char kSigalgSha256[] = "SHA2-256";
constexpr char kSigalgSha384[] = "SHA2-384";
constexpr char kSigalgSha512[] = "SHA2-512";
constexpr char kSigalgSha3_224[] = "SHA3-224";
constexpr char kSigalgSha3_256[] = "SHA3-256";
constexpr char kSigalgSha3_384[] = "SHA3-384";
constexpr char kSigalgSha3_512[] = "SHA3-512";

}  // namespace tsrn_sig

// The plain row's 21 entries.
#define TSRN_DL_SIG_PLAIN_TABLE(I)                                                                 \
    {                                                                                              \
        TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_NEWCTX, I::newctx),                                        \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_SIGN_INIT, I::plain_init<tsrn_sig::kOpSign>),          \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_SIGN, I::sign),                                        \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_VERIFY_INIT, I::plain_init<tsrn_sig::kOpVerify>),      \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_VERIFY, I::verify),                                    \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_DIGEST_SIGN_INIT,                                      \
                        I::digest_init<tsrn_sig::kOpSignMsg>),                                     \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_DIGEST_SIGN_UPDATE, I::digest_update),                 \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_DIGEST_SIGN_FINAL, I::digest_sign_final),              \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_DIGEST_VERIFY_INIT,                                    \
                        I::digest_init<tsrn_sig::kOpVerifyMsg>),                                   \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_DIGEST_VERIFY_UPDATE, I::digest_update),               \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_DIGEST_VERIFY_FINAL, I::digest_verify_final),          \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_FREECTX, I::freectx),                                  \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_DUPCTX, I::dupctx),                                    \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_GET_CTX_PARAMS, I::get_params),                        \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_GETTABLE_CTX_PARAMS, I::gettable_params),              \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_SET_CTX_PARAMS, I::set_params),                        \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_SETTABLE_CTX_PARAMS, I::settable_params),              \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_GET_CTX_MD_PARAMS,                                     \
                        tsrn_sig::DigestParamsOf<I::Ctx>::get),                                    \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_GETTABLE_CTX_MD_PARAMS,                                \
                        tsrn_sig::DigestParamsOf<I::Ctx>::gettable),                               \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_SET_CTX_MD_PARAMS,                                     \
                        tsrn_sig::DigestParamsOf<I::Ctx>::set),                                    \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_SETTABLE_CTX_MD_PARAMS,                                \
                        tsrn_sig::DigestParamsOf<I::Ctx>::settable),                               \
            {0, nullptr},                                                                          \
    }

// A sigalg row's 18 entries, binding the digest named by Md.
#define TSRN_DL_SIG_SIGALG_TABLE(I, Md)                                                            \
    {                                                                                              \
        TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_NEWCTX, I::newctx),                                        \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_SIGN_INIT, (I::sigalg_init<tsrn_sig::kOpSign, Md>)),   \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_SIGN, I::sign),                                        \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_SIGN_MESSAGE_INIT,                                     \
                        (I::sigalg_init<tsrn_sig::kOpSignMsg, Md>)),                               \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_SIGN_MESSAGE_UPDATE, I::update),                       \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_SIGN_MESSAGE_FINAL, I::sign_message_final),            \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_VERIFY_INIT,                                           \
                        (I::sigalg_init<tsrn_sig::kOpVerify, Md>)),                                \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_VERIFY, I::verify),                                    \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_VERIFY_MESSAGE_INIT,                                   \
                        (I::sigalg_init<tsrn_sig::kOpVerifyMsg, Md>)),                             \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_VERIFY_MESSAGE_UPDATE, I::update),                     \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_VERIFY_MESSAGE_FINAL, I::verify_message_final),        \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_FREECTX, I::freectx),                                  \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_DUPCTX, I::dupctx),                                    \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_QUERY_KEY_TYPES, I::query_key_types),                  \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_GET_CTX_PARAMS, I::get_params),                        \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_GETTABLE_CTX_PARAMS, I::gettable_params),              \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_SET_CTX_PARAMS, I::sigalg_set_params),                 \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_SETTABLE_CTX_PARAMS, I::sigalg_settable_params),       \
            {0, nullptr},                                                                          \
    }

// The plain table tsrn_<family>_signature_functions and the nine sigalg
// tables tsrn_<family>_<digest>_signature_functions of implementation I.
#define TSRN_DL_SIG_TABLES(family, I)                                                              \
    extern const TSRN_DISPATCH_ENTRY tsrn_##family##_signature_functions[] =                       \
        TSRN_DL_SIG_PLAIN_TABLE(I);                                                                \
    extern const TSRN_DISPATCH_ENTRY tsrn_##family##_sha1_signature_functions[] =                  \
        TSRN_DL_SIG_SIGALG_TABLE(I, tsrn_sig::kSigalgSha1);                                        \
    extern const TSRN_DISPATCH_ENTRY tsrn_##family##_sha224_signature_functions[] =                \
        TSRN_DL_SIG_SIGALG_TABLE(I, tsrn_sig::kSigalgSha224);                                      \
    extern const TSRN_DISPATCH_ENTRY tsrn_##family##_sha256_signature_functions[] =                \
        TSRN_DL_SIG_SIGALG_TABLE(I, tsrn_sig::kSigalgSha256);                                      \
    extern const TSRN_DISPATCH_ENTRY tsrn_##family##_sha384_signature_functions[] =                \
        TSRN_DL_SIG_SIGALG_TABLE(I, tsrn_sig::kSigalgSha384);                                      \
    extern const TSRN_DISPATCH_ENTRY tsrn_##family##_sha512_signature_functions[] =                \
        TSRN_DL_SIG_SIGALG_TABLE(I, tsrn_sig::kSigalgSha512);                                      \
    extern const TSRN_DISPATCH_ENTRY tsrn_##family##_sha3_224_signature_functions[] =              \
        TSRN_DL_SIG_SIGALG_TABLE(I, tsrn_sig::kSigalgSha3_224);                                    \
    extern const TSRN_DISPATCH_ENTRY tsrn_##family##_sha3_256_signature_functions[] =              \
        TSRN_DL_SIG_SIGALG_TABLE(I, tsrn_sig::kSigalgSha3_256);                                    \
    extern const TSRN_DISPATCH_ENTRY tsrn_##family##_sha3_384_signature_functions[] =              \
        TSRN_DL_SIG_SIGALG_TABLE(I, tsrn_sig::kSigalgSha3_384);                                    \
    extern const TSRN_DISPATCH_ENTRY tsrn_##family##_sha3_512_signature_functions[] =              \
        TSRN_DL_SIG_SIGALG_TABLE(I, tsrn_sig::kSigalgSha3_512)

#endif
