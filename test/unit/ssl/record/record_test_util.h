// Helpers of the record-layer tests: layers made from a compact description,
// memory transports, and reading and writing single records.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "record/record.h"
#include "tessarn/bio.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"

namespace rltest {

using Bytes = std::vector<unsigned char>;

// Takes two digits per byte, so "0a1b" gives 0x0a, 0x1b. The bound `i + 1 < size` drops an odd
// last digit: "abc" yields only 0xab. A pair such as "zz" makes std::stoi throw.
inline Bytes unhex(const std::string &h)
{
    Bytes out;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        out.push_back((unsigned char)std::stoi(h.substr(i, 2), nullptr, 16));
    return out;
}

inline std::string tohex(const unsigned char *p, size_t n)
{
    static const char *d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        // High half first: 0x3c becomes '3', then 'c'.
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

// What a layer is made of; empty names mean none.
struct LayerSpec {
    int version = TLS_ANY_VERSION;
    int direction = RL_DIR_READ;
    int level = RL_LEVEL_NONE;
    std::string cipher;
    std::string digest;
    Bytes key, iv, mackey;
    size_t taglen = 0;
    int etm = 0;
    uint64_t options = 0;
    uint32_t mode = 0;
    int read_ahead = 0;
    size_t block_padding = 0;
    uint32_t max_early_data = 0;
    BIO *prev = nullptr;
    BIO *next = nullptr;
    const TSRN_DISPATCH_ENTRY *callbacks = nullptr;
    void *cb_arg = nullptr;
};

// Owns a layer and the algorithms it was made with.
struct Layer {
    TSRN_RECORD_LAYER *rl = nullptr;
    EVP_CIPHER *ciph = nullptr;
    EVP_MD *md = nullptr;
    Layer() = default;
    Layer(const Layer &) = delete;
    Layer &operator=(const Layer &) = delete;
    ~Layer() { reset(); }
    void reset()
    {
        // The layer goes before the algorithms it was made with. Nulling each pointer lets the
        // destructor run after an explicit reset without freeing twice.
        if (rl != nullptr)
            tsrn_tls_record_method.free_layer(rl);
        rl = nullptr;
        EVP_CIPHER_free(ciph);
        EVP_MD_free(md);
        ciph = nullptr;
        md = nullptr;
    }
    // Gives the method table, not the layer, so calls still pass the layer themselves:
    // `l->read_record(l.rl, ...)`.
    const TSRN_RECORD_METHOD *operator->() const { return &tsrn_tls_record_method; }
};

template <typename T>
TSRN_PARAM uparam(const char *key, T *v)
{
    // Stores the address of `v`, which must outlive the use of the parameter. The width follows T:
    // 4 bytes for uint32_t, 8 for uint64_t. T has to be unsigned to match the tag.
    return TSRN_PARAM{key, TSRN_PARAM_UNSIGNED_INTEGER, v, sizeof(T), TSRN_PARAM_NOT_SET};
}

// Makes a layer over `bio`; returns the creation result.
inline int make_layer(Layer &l, const LayerSpec &s, BIO *bio)
{
    // Expects an empty Layer: the pointers are overwritten here without freeing earlier ones.
    if (!s.cipher.empty())
        l.ciph = EVP_CIPHER_fetch(nullptr, s.cipher.c_str(), nullptr);
    if (!s.digest.empty())
        l.md = EVP_MD_fetch(nullptr, s.digest.c_str(), nullptr);
    // A failed fetch returns before a layer exists; whatever was fetched stays in `l` and is freed
    // with it.
    if ((!s.cipher.empty() && l.ciph == nullptr) || (!s.digest.empty() && l.md == nullptr))
        return -100;
    // The parameters hold addresses and `s` is const, so the values are copied to locals that live
    // until the creation call returns.
    int etm = s.etm, read_ahead = s.read_ahead;
    uint64_t options = s.options;
    uint32_t mode = s.mode, max_early = s.max_early_data;
    size_t block_padding = s.block_padding;
    // Sized exactly: two settings or four options plus the end marker. Another parameter needs a
    // larger array.
    TSRN_PARAM settings[3], opts[5];
    size_t ns = 0, no = 0;
    settings[ns++] = TSRN_PARAM_construct_int("use_etm", &etm);
    // Zero leaves the setting out altogether instead of passing a 0.
    if (max_early != 0)
        settings[ns++] = uparam("max_early_data", &max_early);
    settings[ns] = TSRN_PARAM_construct_end();
    opts[no++] = uparam("options", &options);
    opts[no++] = uparam("mode", &mode);
    opts[no++] = TSRN_PARAM_construct_int("read_ahead", &read_ahead);
    opts[no++] = TSRN_PARAM_construct_size_t("block_padding", &block_padding);
    opts[no] = TSRN_PARAM_construct_end();
    // data() of an empty vector need not be null, so absent keys are turned into nullptr
    // explicitly.
    auto ptr = [](const Bytes &b) { return b.empty() ? nullptr : b.data(); };
    return tsrn_tls_record_method.new_record_layer(
        nullptr, nullptr, s.version, 0, s.direction, s.level, 0, nullptr, 0, nullptr, ptr(s.key),
        s.key.size(), ptr(s.iv), s.iv.size(), ptr(s.mackey), s.mackey.size(), nullptr, l.ciph,
        s.taglen, l.md != nullptr ? RL_NID_HMAC : 0, l.md, nullptr, nullptr, s.prev, bio, s.next,
        0, settings, opts, s.callbacks, s.cb_arg, nullptr, &l.rl);
}

// A memory BIO, freed with the object.
struct MemBio {
    BIO *b = BIO_new(BIO_s_mem());
    MemBio() = default;
    MemBio(const MemBio &) = delete;
    MemBio &operator=(const MemBio &) = delete;
    ~MemBio() { BIO_free(b); }
    void put(const Bytes &v) const { BIO_write(b, v.data(), (int)v.size()); }
    Bytes take() const
    {
        // Sized from what is pending, so one read drains the BIO and the next take() returns only
        // bytes written since.
        Bytes v(BIO_ctrl_pending(b));
        if (!v.empty())
            BIO_read(b, v.data(), (int)v.size());
        return v;
    }
    size_t pending() const { return BIO_ctrl_pending(b); }
};

// One record read and released: the result code, type and bytes.
struct ReadResult {
    int ret = 0;
    int type = -1;
    int version = 0;
    Bytes data;
};

inline ReadResult read_one(Layer &l)
{
    ReadResult r;
    void *h = nullptr;
    uint8_t type = 0;
    const unsigned char *data = nullptr;
    size_t len = 0;
    r.ret = l->read_record(l.rl, &h, &r.version, &type, &data, &len, nullptr, nullptr);
    if (r.ret == TSRN_RECORD_RETURN_SUCCESS) {
        r.type = type;
        // Copied before the release, so the result does not depend on the layer's memory
        // afterwards. On failure the type stays -1 and the data empty.
        r.data.assign(data, data + len);
        EXPECT_EQ(l->release_record(l.rl, h, len), TSRN_RECORD_RETURN_SUCCESS);
    }
    return r;
}

inline int write_one(Layer &l, uint8_t type, int version, const Bytes &data)
{
    // The template only points at `data`, which must stay alive during the call. A retry result is
    // finished through retry_write_records, not by calling this again.
    RECORD_TEMPLATE t = {};
    t.type = type;
    t.version = version;
    t.buf = data.data();
    t.buflen = data.size();
    return l->write_records(l.rl, &t, 1);
}

// A record with a plaintext header in front of the body.
inline Bytes record(int type, int version, const Bytes &body)
{
    // Version and length go high byte first: type 23, version 0x303 and a 300-byte body start 17
    // 03 03 01 2c. The length field holds at most 65535.
    Bytes r = {(unsigned char)type, (unsigned char)(version >> 8), (unsigned char)version,
               (unsigned char)(body.size() >> 8), (unsigned char)body.size()};
    r.insert(r.end(), body.begin(), body.end());
    return r;
}

// Reason of the newest error of the SSL library, 0 for none; empties the queue.
inline int last_ssl_reason()
{
    int reason = 0;
    unsigned long e;
    // Errors come out oldest first, so the last SSL one seen is the newest; those of other
    // libraries are discarded on the way.
    while ((e = ERR_get_error()) != 0)
        if (ERR_GET_LIB(e) == ERR_LIB_SSL)
            reason = ERR_GET_REASON(e);
    return reason;
}

// A transport that accepts `chunk` bytes per write and then would block
// until `open` is raised again.
struct Trickle {
    size_t chunk = 10;
    bool open = true;
    Bytes got;
};

inline int trickle_write(BIO *b, const char *in, int inl)
{
    auto *t = static_cast<Trickle *>(BIO_get_data(b));
    // Clears the flag left by an earlier refusal, so that an accepted write is not taken for a
    // retry.
    BIO_clear_retry_flags(b);
    if (!t->open) {
        // The flag is what tells "would block" from a hard failure, as both return -1.
        BIO_set_retry_write(b);
        return -1;
    }
    const int n = inl < (int)t->chunk ? inl : (int)t->chunk;
    t->got.insert(t->got.end(), in, in + n);
    // One write per opening: with chunk 10, a 117-byte record takes twelve, the last of 7 bytes.
    t->open = false;
    return n;
}

// Answers 1 to every control command, flushes included.
inline long trickle_ctrl(BIO *, int, long, void *) { return 1; }

struct TrickleBio {
    BIO_METHOD *meth = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "trickle");
    BIO *b = nullptr;
    Trickle state;
    TrickleBio()
    {
        BIO_meth_set_write(meth, trickle_write);
        BIO_meth_set_ctrl(meth, trickle_ctrl);
        b = BIO_new(meth);
        // The BIO points into this object, another reason it cannot be copied.
        BIO_set_data(b, &state);
        // The method has no create callback, so the BIO is marked initialised by hand.
        BIO_set_init(b, 1);
    }
    TrickleBio(const TrickleBio &) = delete;
    TrickleBio &operator=(const TrickleBio &) = delete;
    ~TrickleBio()
    {
        // The BIO refers to its method, so it is freed first.
        BIO_free(b);
        BIO_meth_free(meth);
    }
};

}  // namespace rltest
