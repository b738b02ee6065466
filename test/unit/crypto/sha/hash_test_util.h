// Helpers shared by the hash tests: a uniform view of our digests, the
// matching independent implementation, and a reader for the Wycheproof MAC
// test files in test/vectors.
#pragma once

#include <nettle/nettle-meta.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace hashtest {

using Bytes = std::vector<uint8_t>;

// Hides the context type behind void pointers, so one test can loop over different digests. A
// caller provides ctx_size bytes and calls init, then update as often as needed, then final, which
// fills digest_len bytes. The peer is not owned.
struct Digest {
    const char *name;
    size_t ctx_size;
    size_t digest_len;
    size_t block_size;
    std::function<void(void *)> init;
    std::function<void(void *, const uint8_t *, size_t)> update;
    std::function<int(void *, uint8_t *)> final;
    const nettle_hash *peer;

    Bytes run(const uint8_t *data, size_t len) const
    {
        std::vector<uint8_t> ctx(ctx_size);
        Bytes out(digest_len);
        init(ctx.data());
        update(ctx.data(), data, len);
        final(ctx.data(), out.data());
        return out;
    }
    Bytes run(const Bytes &d) const { return run(d.data(), d.size()); }
};

// Adapts typed init/update/final functions to a Digest.
template <class Ctx, class Init, class Update, class Final>
Digest make_digest(const char *name, size_t dlen, size_t blen, Init init, Update update,
                   Final fin, const nettle_hash *peer)
{
    // The lambdas capture the functions by value, so they stay usable after this call returns. The
    // last one swaps arguments: the typed final takes the output first, the Digest form takes the
    // context first.
    return Digest{name,
                  sizeof(Ctx),
                  dlen,
                  blen,
                  [init](void *c) { init(static_cast<Ctx *>(c)); },
                  [update](void *c, const uint8_t *d, size_t n) {
                      update(static_cast<Ctx *>(c), d, n);
                  },
                  [fin](void *c, uint8_t *md) { return fin(md, static_cast<Ctx *>(c)); },
                  peer};
}

inline Bytes peer_digest(const nettle_hash *h, const uint8_t *data, size_t len)
{
    std::vector<uint8_t> ctx(h->context_size);
    Bytes out(h->digest_size);
    h->init(ctx.data());
    h->update(ctx.data(), len, data);
    h->digest(ctx.data(), out.size(), out.data());
    return out;
}

// An odd last digit is dropped: "abc" gives the single byte 0xab.
inline Bytes unhex(const std::string &s)
{
    Bytes out(s.size() / 2);
    for (size_t i = 0; i < out.size(); i++)
        out[i] = static_cast<uint8_t>(std::stoul(s.substr(2 * i, 2), nullptr, 16));
    return out;
}

inline std::string hex(const Bytes &b)
{
    static const char *d = "0123456789abcdef";
    std::string s;
    for (uint8_t v : b) {
        s.push_back(d[v >> 4]);
        s.push_back(d[v & 15]);
    }
    return s;
}

inline Bytes random_bytes(std::mt19937_64 &rng, size_t n)
{
    Bytes b(n);
    for (auto &v : b)
        v = static_cast<uint8_t>(rng());
    return b;
}

// Feeds data in random pieces (including empty ones).
inline Bytes run_split(const Digest &d, const Bytes &data, std::mt19937_64 &rng)
{
    std::vector<uint8_t> ctx(d.ctx_size);
    Bytes out(d.digest_len);
    d.init(ctx.data());
    size_t off = 0;
    while (off < data.size()) {
        // A piece has 0 to 3 * block_size - 1 bytes, so up to 191 with 64-byte blocks, which mixes
        // partial blocks with runs of whole ones. A piece of 0 leaves off unchanged and the loop
        // draws again.
        size_t n = std::min<size_t>(data.size() - off, rng() % (3 * d.block_size));
        d.update(ctx.data(), data.data() + off, n);
        off += n;
    }
    d.final(ctx.data(), out.data());
    return out;
}

struct MacCase {
    int id;
    size_t tag_bits;
    Bytes key, msg, tag;
    bool valid;
};

// Returns the next string value of field at or after pos and moves pos behind it. The quotes in
// the pattern keep "key" from matching "keySize". When the field is absent pos becomes npos, so
// later calls find nothing either.
inline std::string next_string(const std::string &s, size_t &pos, const char *field)
{
    std::string pat = std::string("\"") + field + "\"";
    pos = s.find(pat, pos);
    if (pos == std::string::npos)
        return {};
    pos = s.find('"', s.find(':', pos) + 1);
    size_t end = s.find('"', pos + 1);
    std::string v = s.substr(pos + 1, end - pos - 1);
    pos = end + 1;
    return v;
}

// Reads the MAC cases of one file: every "tagSize" sets the size for the
// cases that follow it.
inline std::vector<MacCase> read_mac_file(const std::string &path)
{
    // A file that cannot be opened reads as empty text, so an empty result can also mean a wrong
    // path.
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string s = ss.str();
    std::vector<MacCase> out;
    size_t tag_bits = 0, pos = 0;
    for (;;) {
        size_t ts = s.find("\"tagSize\"", pos);
        size_t tc = s.find("\"tcId\"", pos);
        if (tc == std::string::npos)
            break;
        // The nearer key wins: with tagSize at 100 and tcId at 150 the size is taken first, and
        // pos moves past it so that the next pass reaches the tcId.
        if (ts != std::string::npos && ts < tc) {
            size_t colon = s.find(':', ts);
            tag_bits = std::stoul(s.substr(colon + 1));
            pos = colon;
            continue;
        }
        MacCase c;
        size_t colon = s.find(':', tc);
        c.id = std::stoi(s.substr(colon + 1));
        c.tag_bits = tag_bits;
        pos = colon;
        // Since pos only moves forward, these reads rely on the order key, msg, tag, result within
        // a case; a field placed out of order would be taken from a later case.
        c.key = unhex(next_string(s, pos, "key"));
        c.msg = unhex(next_string(s, pos, "msg"));
        c.tag = unhex(next_string(s, pos, "tag"));
        c.valid = next_string(s, pos, "result") == "valid";
        out.push_back(std::move(c));
    }
    return out;
}

inline std::string vector_path(const char *file)
{
    // The macro must be a string literal, since it is joined to the literal after it at compile
    // time.
    return std::string(TESSARN_TEST_VECTORS_DIR "/wycheproof/") + file;
}

} // namespace hashtest
