// Fuzz target for decoder chains over the test codec provider. The first
// input byte chooses the expected input type (any, "DER" or "PEM") and
// whether the unwrapping and cyclic steps of the extra provider join the
// chain (add_extra rounds); the rest is decoded from memory. A refused
// input must leave the cursor alone; a decoded one must advance it within
// the input and give a key that encodes back to the bytes consumed when the
// input was plain DER.
// With bit 0x40 of the first byte the rest goes through the key path
// instead: the cached key decoder set-up (key type "TESTKEY" or any, by bit
// 0x80) into a key object of the provider's key manager, and the automatic
// private-key entry point, which tries the same decoders first. Both must
// leave the caller's key and cursor alone on refusal.
// With bits 0x40 and 0x20 together the rest goes through the default
// provider's real decoders instead: the any-key chain over DER (the key
// pair, or with bit 0x80 the public key), the automatic private-key entry
// point and the SubjectPublicKeyInfo reader, under the same rules. Every
// key they give is written again by the default provider's encoders in
// each DER structure that takes it (PrivateKeyInfo, SubjectPublicKeyInfo,
// type-specific), which must read back to an equal key, and in PEM.
// Input holding a PEM begin line also goes through the default provider's
// real PEM chain (fuzz_pem_key_readers).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "../test/fixtures/codec/codec_provider.cc"
#include "fuzz_check.h"
#include "tessarn/crypto.h"
#include "tessarn/encoder.h"
#include "tessarn/err.h"
#include "tessarn/evp_pkey.h"
#include "tessarn/pem.h"
#include "tessarn/x509.h"
#include "tessarn/x509_cert.h"

namespace {

// The library context with the test codec provider (and, for extra, its
// second instance with the unwrapping and cyclic steps), made once for the
// life of the process: a fresh context for each input costs far more than
// the decoding it serves.
TSRN_LIB_CTX *codec_context(bool extra)
{
    // A context that could not be made (an allocation failure) is tried
    // again with the next input.
    static TSRN_LIB_CTX *held[2];
    TSRN_LIB_CTX *&h = held[extra ? 1 : 0];
    if (h == nullptr) {
        TSRN_LIB_CTX *libctx = TSRN_LIB_CTX_new();
        if (libctx != nullptr && codec_provider_load(libctx, 0) != nullptr
            && (!extra || codec_provider_load(libctx, 1) != nullptr))
            h = libctx;
        else
            TSRN_LIB_CTX_free(libctx);
    }
    return h;
}

struct Run {
    TSRN_LIB_CTX *libctx = nullptr;
    TSRN_DECODER_CTX *ctx = nullptr;
    ~Run() { TSRN_DECODER_CTX_free(ctx); }
};

void fuzz_key_path(TSRN_LIB_CTX *libctx, const char *input_type, const char *keytype,
                   const uint8_t *in, size_t len)
{
    EVP_PKEY *pkey = nullptr;
    TSRN_DECODER_CTX *ctx = TSRN_DECODER_CTX_new_for_pkey(&pkey, input_type, nullptr, keytype,
                                                          EVP_PKEY_KEYPAIR, libctx, nullptr);
    if (ctx != nullptr) {
        const unsigned char *p = in;
        size_t left = len;
        if (TSRN_DECODER_from_data(ctx, &p, &left) == 1) {
            fuzz_check(pkey != nullptr && p >= in && p <= in + len
                       && left == static_cast<size_t>(in + len - p));
        } else {
            fuzz_check(p == in && left == len && pkey == nullptr);
        }
        TSRN_DECODER_CTX_free(ctx);
        EVP_PKEY_free(pkey);
    }

    EVP_PKEY *mine = EVP_PKEY_new();
    EVP_PKEY *held = mine;
    const unsigned char *p = in;
    EVP_PKEY *k = d2i_AutoPrivateKey_ex(&held, &p, static_cast<long>(len), libctx, nullptr);
    // A key that came out replaced (and released) the caller's.
    if (k == nullptr)
        fuzz_check(p == in && held == mine);
    else
        fuzz_check(held == k && p > in && p <= in + len);
    EVP_PKEY_free(held);
}

// What an encoder writes of pkey in structure, or nothing when no encoder
// takes the key there.
bool encode_key(const EVP_PKEY *pkey, int selection, const char *type, const char *structure,
                unsigned char **der, size_t *len)
{
    TSRN_ENCODER_CTX *e = TSRN_ENCODER_CTX_new_for_pkey(pkey, selection, type, structure, nullptr);
    bool ok = e != nullptr && TSRN_ENCODER_CTX_get_num_encoders(e) > 0
              && TSRN_ENCODER_to_data(e, der, len);
    TSRN_ENCODER_CTX_free(e);
    return ok;
}

// A decoded key written again in each structure and read back.
void reencode(const EVP_PKEY *pkey, bool has_private)
{
    static const struct {
        const char *structure;
        int selection;
        bool needs_private;
    } kOut[] = {
        {"PrivateKeyInfo", EVP_PKEY_KEYPAIR, true},
        {"SubjectPublicKeyInfo", EVP_PKEY_PUBLIC_KEY, false},
        {"type-specific", EVP_PKEY_KEYPAIR, true},
    };
    for (const auto &o : kOut) {
        if (o.needs_private && !has_private)
            continue;
        unsigned char *der = nullptr;
        size_t len = 0;
        if (encode_key(pkey, o.selection, "DER", o.structure, &der, &len)) {
            EVP_PKEY *back = nullptr;
            TSRN_DECODER_CTX *d = TSRN_DECODER_CTX_new_for_pkey(
                &back, "DER", o.structure, EVP_PKEY_get0_type_name(pkey), o.selection, nullptr,
                nullptr);
            const unsigned char *p = der;
            size_t left = len;
            fuzz_check(d != nullptr && TSRN_DECODER_from_data(d, &p, &left) == 1 && left == 0);
            fuzz_check(back != nullptr && EVP_PKEY_compare(back, pkey) == 1);
            TSRN_DECODER_CTX_free(d);
            EVP_PKEY_free(back);
        }
        TSRN_free(der);
        unsigned char *pem = nullptr;
        len = 0;
        if (encode_key(pkey, o.selection, "PEM", o.structure, &pem, &len))
            fuzz_check(len > 0);
        TSRN_free(pem);
    }
}

// The default provider's decoders: every key type they know.
void fuzz_default_keys(int sel, const uint8_t *in, size_t len)
{
    const int selection = (sel & 0x80) ? EVP_PKEY_PUBLIC_KEY : EVP_PKEY_KEYPAIR;
    EVP_PKEY *pkey = nullptr;
    TSRN_DECODER_CTX *ctx = TSRN_DECODER_CTX_new_for_pkey(&pkey, "DER", nullptr, nullptr,
                                                          selection, nullptr, nullptr);
    if (ctx != nullptr) {
        const unsigned char *p = in;
        size_t left = len;
        if (TSRN_DECODER_from_data(ctx, &p, &left) == 1) {
            fuzz_check(pkey != nullptr && p > in && p <= in + len
                       && left == static_cast<size_t>(in + len - p));
            reencode(pkey, false);
        } else {
            fuzz_check(p == in && left == len && pkey == nullptr);
        }
        TSRN_DECODER_CTX_free(ctx);
        EVP_PKEY_free(pkey);
    }
    const unsigned char *p = in;
    EVP_PKEY *held = nullptr;
    EVP_PKEY *k = (sel & 0x80) ? d2i_PUBKEY(&held, &p, static_cast<long>(len))
                               : d2i_AutoPrivateKey_ex(&held, &p, static_cast<long>(len), nullptr,
                                                       nullptr);
    if (k == nullptr) {
        fuzz_check(p == in && held == nullptr);
    } else {
        fuzz_check(held == k && p > in && p <= in + len);
        reencode(k, (sel & 0x80) == 0);
    }
    EVP_PKEY_free(held);
}

// The PEM key readers over the default provider: the PEM-to-DER,
// EncryptedPrivateKeyInfo and SubjectPublicKeyInfo decoders in front of the
// key decoders, then the legacy labels. Encrypted seeds use the passphrase
// "fuzz". A refusal leaves the caller's key in place; a key replaces it.
void fuzz_pem_key_readers(const uint8_t *in, size_t len)
{
    TSRN_LIB_CTX *libctx = TSRN_LIB_CTX_new();
    TSRN_PROVIDER *prov = libctx != nullptr ? TSRN_PROVIDER_load(libctx, "default") : nullptr;
    for (int which = 0; prov != nullptr && which < 3; which++) {
        BIO *bio = BIO_new_mem_buf(in, static_cast<int>(len));
        EVP_PKEY *mine = EVP_PKEY_new();
        if (bio == nullptr || mine == nullptr) {
            BIO_free(bio);
            EVP_PKEY_free(mine);
            break;
        }
        EVP_PKEY *held = mine;
        char pass[] = "fuzz";
        EVP_PKEY *k =
            which == 0   ? PEM_read_bio_PrivateKey_ex(bio, &held, nullptr, pass, libctx, nullptr)
            : which == 1 ? PEM_read_bio_PUBKEY_ex(bio, &held, nullptr, pass, libctx, nullptr)
                         : PEM_read_bio_Parameters_ex(bio, &held, libctx, nullptr);
        fuzz_check(held == (k == nullptr ? mine : k));
        EVP_PKEY_free(held);
        BIO_free(bio);
    }
    TSRN_PROVIDER_unload(prov);
    TSRN_LIB_CTX_free(libctx);
    ERR_clear_error();
}

bool has_pem_begin(const uint8_t *in, size_t len)
{
    static const char kBegin[] = "-----BEGIN ";
    const size_t n = sizeof(kBegin) - 1;
    for (size_t i = 0; i + n <= len; i++)
        if (memcmp(in + i, kBegin, n) == 0)
            return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    if (has_pem_begin(data + 1, size - 1))
        fuzz_pem_key_readers(data + 1, size - 1);
    const int sel = data[0];
    static const char *const kTypes[] = {nullptr, "DER", "PEM"};
    const char *input_type = kTypes[sel % 3];
    const bool extra = (sel & 0x10) != 0;

    if ((sel & 0x60) == 0x60) {
        fuzz_default_keys(sel, data + 1, size - 1);
        ERR_clear_error();
        return 0;
    }

    Run run;
    TestKey key{};
    if ((run.libctx = codec_context(extra)) == nullptr
        || (run.ctx = TSRN_DECODER_CTX_new()) == nullptr) {
        ERR_clear_error();
        return 0;
    }
    if ((sel & 0x40) != 0) {
        fuzz_key_path(run.libctx, input_type, (sel & 0x80) ? nullptr : "TESTKEY", data + 1,
                      size - 1);
        ERR_clear_error();
        return 0;
    }
    TSRN_DECODER *d =
        TSRN_DECODER_fetch(run.libctx, extra && (sel & 0x20) ? "CYC1" : "TESTKEY",
                           extra && (sel & 0x20) ? nullptr : "structure=type-specific");
    if (d == nullptr || !TSRN_DECODER_CTX_add_decoder(run.ctx, d)
        || !TSRN_DECODER_CTX_add_extra(run.ctx, run.libctx, nullptr)
        || !TSRN_DECODER_CTX_set_construct(run.ctx, codec_construct_testkey)
        || !TSRN_DECODER_CTX_set_construct_data(run.ctx, &key)
        || (input_type != nullptr && !TSRN_DECODER_CTX_set_input_type(run.ctx, input_type))) {
        ERR_clear_error();
        return 0;
    }
    fuzz_check(TSRN_DECODER_CTX_get_num_decoders(run.ctx) <= 64);

    const unsigned char *in = data + 1;
    const unsigned char *p = in;
    size_t len = size - 1;
    if (TSRN_DECODER_from_data(run.ctx, &p, &len) == 1) {
        fuzz_check(p >= in && p <= data + size && len == static_cast<size_t>(data + size - p));
        fuzz_check(key.len <= sizeof(key.bytes));
        const size_t used = static_cast<size_t>(p - in);
        if (size > 1 && in[0] == 0x30 && !extra && used == key.len + 2)
            fuzz_check(memcmp(in + 2, key.bytes, key.len) == 0);
    } else {
        fuzz_check(p == in && len == size - 1);
    }
    ERR_clear_error();
    return 0;
}
