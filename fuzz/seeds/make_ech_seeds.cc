// Writes the seed corpus of ech_configs_fuzz into the folder given:
// configuration lists made by TSRN_ECHSTORE_new_config (X25519, P-256,
// P-521, and two in one list) in binary and base64, and lists of 31, 32,
// 1499 and 1500 bytes (the decoder's bounds) in both forms. Built by hand
// against a default build tree, from the repository root:
//   g++ -std=c++20 -Iinclude -Ibuild/generated -Issl fuzz/seeds/make_ech_seeds.cc \
//       build/libtesslink.a build/libtesscore.a -lpthread -o /tmp/make_ech_seeds
//   /tmp/make_ech_seeds fuzz/corpus/ech_configs_fuzz
#include <cstdio>
#include <string>
#include <vector>

#include "ech/ech_local.h"
#include "tessarn/evp.h"
#include "tessarn/evp_encode.h"

namespace {

using Bytes = std::vector<unsigned char>;

void put16(Bytes &b, size_t v)
{
    b.push_back((unsigned char)(v >> 8));
    b.push_back((unsigned char)v);
}

// The list of every entry of a store.
Bytes list_of(const TSRN_ECHSTORE *es)
{
    Bytes body;
    for (size_t i = 0; i < es->nentries; i++)
        body.insert(body.end(), es->entries[i]->encoded,
                    es->entries[i]->encoded + es->entries[i]->encoded_len);
    Bytes out;
    put16(out, body.size());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// entry padded with extensions of type 0x0001 to a list of total bytes.
Bytes padded_list(const TSRN_ECHSTORE_ENTRY *e, size_t total)
{
    // The entry ends with an empty extensions block (2 bytes).
    Bytes cfg(e->encoded, e->encoded + e->encoded_len - 2);
    size_t room = total - 2 - cfg.size() - 2;
    Bytes exts;
    while (room > 0) {
        size_t len = room - 4 > 511 ? 511 : room - 4;
        if (room - 4 - len != 0 && room - 4 - len < 4)
            len -= 4;
        put16(exts, 0x0001);
        put16(exts, len);
        exts.insert(exts.end(), len, 0x5a);
        room -= 4 + len;
    }
    put16(cfg, exts.size());
    cfg.insert(cfg.end(), exts.begin(), exts.end());
    const size_t contents = cfg.size() - 4;
    cfg[2] = (unsigned char)(contents >> 8);
    cfg[3] = (unsigned char)contents;
    Bytes out;
    put16(out, cfg.size());
    out.insert(out.end(), cfg.begin(), cfg.end());
    return out;
}

std::string base64(const Bytes &b)
{
    std::string out(4 * ((b.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()), b.data(),
                                  (int)b.size());
    out.resize(n < 0 ? 0 : (size_t)n);
    return out;
}

bool write(const std::string &dir, const std::string &name, const void *data, size_t len)
{
    FILE *f = std::fopen((dir + "/" + name).c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite(data, 1, len, f) == len;
    return std::fclose(f) == 0 && ok;
}

bool both(const std::string &dir, const std::string &name, const Bytes &list)
{
    const std::string text = base64(list);
    return write(dir, name + ".bin", list.data(), list.size()) &&
           write(dir, name + ".b64", text.data(), text.size());
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s corpus-folder\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const TSRN_HPKE_CIPHERSUITE x25519 = {0x20, 1, 1}, p256 = {0x10, 1, 3}, p521 = {0x12, 3, 2};
    TSRN_ECHSTORE *a = TSRN_ECHSTORE_new(nullptr, nullptr);
    TSRN_ECHSTORE *b = TSRN_ECHSTORE_new(nullptr, nullptr);
    TSRN_ECHSTORE *c = TSRN_ECHSTORE_new(nullptr, nullptr);
    TSRN_ECHSTORE *two = TSRN_ECHSTORE_new(nullptr, nullptr);
    bool ok = TSRN_ECHSTORE_new_config(a, 0xfe0d, 0, "example.com", x25519) == 1 &&
              TSRN_ECHSTORE_new_config(b, 0xfe0d, 32, "public.example.net", p256) == 1 &&
              TSRN_ECHSTORE_new_config(c, 0xfe0d, 255, "a.b", p521) == 1 &&
              TSRN_ECHSTORE_new_config(two, 0xfe0d, 0, "one.example", x25519) == 1 &&
              TSRN_ECHSTORE_new_config(two, 0xfe0d, 0, "two.example", p256) == 1;
    ok = ok && both(dir, "x25519", list_of(a)) && both(dir, "p256", list_of(b)) &&
         both(dir, "p521", list_of(c)) && both(dir, "two_configs", list_of(two));
    for (size_t size : {31, 32, 1499, 1500}) {
        // 31 and 32 bytes: an X25519 list cut or padded to size; 1499 and
        // 1500 bytes: the list grown with extensions.
        Bytes l = size < 100 ? list_of(a) : padded_list(a->entries[0], size);
        l.resize(size, 0);
        ok = ok && both(dir, "list_" + std::to_string(size), l);
    }
    TSRN_ECHSTORE_free(a);
    TSRN_ECHSTORE_free(b);
    TSRN_ECHSTORE_free(c);
    TSRN_ECHSTORE_free(two);
    if (!ok)
        std::fprintf(stderr, "could not make or write the seeds\n");
    return ok ? 0 : 1;
}
