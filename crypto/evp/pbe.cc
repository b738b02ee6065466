// The table of password-based encryption algorithms, cipher set-up from
// one of them, and key-and-IV derivation by repeated digesting.
#include <string.h>

#include <algorithm>
#include <array>

#include "crypto/evp.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/objects.h"
#include "tessarn/pkcs5.h"

namespace {

// Maps algorithm identifiers to a cipher, a digest and a key set-up function, and runs that
// function for a whole password-based scheme. Lookups binary-search one constant table ordered by
// kind and then identifier; an identifier may appear under two kinds, as 69 does.
// EVP_PBE_CipherInit_ex looks up an outer row, fetches the cipher and digest it names, and passes
// them to the row's keygen, which sets up the cipher context. EVP_PasswordToKey stands apart: it
// uses no table and only fills the caller's key and IV buffers.
struct PbeRow {
    int kind;
    int pbe_nid;
    // -1 means that the row names no cipher; EVP_PBE_CipherInit_ex then fetches none and passes
    // null.
    int cipher_nid;
    int md_nid;
    // Both function pointers are null in PRF rows, which only map an HMAC identifier to its
    // digest.
    EVP_PBE_KEYGEN *keygen;
    EVP_PBE_KEYGEN_EX *keygen_ex;
};

constexpr int kOuter = EVP_PBE_TYPE_OUTER, kPrf = EVP_PBE_TYPE_PRF, kKdf = EVP_PBE_TYPE_KDF;
// Cipher and digest numbers of the object table.
constexpr int kDesCbc = 31, kRc2_64Cbc = 166, kRc4 = 5, kRc4_40 = 97, kDesEde3Cbc = 44,
              kDesEdeCbc = 43, kRc2Cbc = 37, kRc2_40Cbc = 98;
constexpr int kMd2 = 3, kMd5 = 4, kSha1 = 64, kSha224 = 675, kSha256 = 672, kSha384 = 673,
              kSha512 = 674, kGost94 = 809, kGost12_256 = 982, kGost12_512 = 983,
              kSha3_224 = 1096, kSha3_256 = 1097, kSha3_384 = 1098, kSha3_512 = 1099,
              kSha512_224 = 1094, kSha512_256 = 1095, kSm3 = 1143;

// Each of these macros expands to two initialisers, the plain and the _ex function, and so fills
// the last two fields of a row.
#define V1 PKCS5_PBE_keyivgen, PKCS5_PBE_keyivgen_ex
#define V2 PKCS5_v2_PBE_keyivgen, PKCS5_v2_PBE_keyivgen_ex
#define PBKDF2 PKCS5_v2_PBKDF2_keyivgen, PKCS5_v2_PBKDF2_keyivgen_ex
#define SCRYPT PKCS5_v2_scrypt_keyivgen, PKCS5_v2_scrypt_keyivgen_ex
#define P12 PKCS12_PBE_keyivgen, PKCS12_PBE_keyivgen_ex
#define NONE nullptr, nullptr

// Sorted by (kind, identifier).
const PbeRow kPbeTable[] = {
    {kOuter, 9, kDesCbc, kMd2, V1},          // PBE-MD2-DES
    {kOuter, 10, kDesCbc, kMd5, V1},         // PBE-MD5-DES
    {kOuter, 68, kRc2_64Cbc, kSha1, V1},     // PBE-SHA1-RC2-64
    {kOuter, 69, -1, -1, PBKDF2},            // PBKDF2
    {kOuter, 144, kRc4, kSha1, P12},         // PBE-SHA1-RC4-128
    {kOuter, 145, kRc4_40, kSha1, P12},      // PBE-SHA1-RC4-40
    {kOuter, 146, kDesEde3Cbc, kSha1, P12},  // PBE-SHA1-3DES
    {kOuter, 147, kDesEdeCbc, kSha1, P12},   // PBE-SHA1-2DES
    {kOuter, 148, kRc2Cbc, kSha1, P12},      // PBE-SHA1-RC2-128
    {kOuter, 149, kRc2_40Cbc, kSha1, P12},   // PBE-SHA1-RC2-40
    {kOuter, 161, -1, -1, V2},               // PBES2
    {kOuter, 168, kRc2_64Cbc, kMd2, V1},     // PBE-MD2-RC2-64
    {kOuter, 169, kRc2_64Cbc, kMd5, V1},     // PBE-MD5-RC2-64
    {kOuter, 170, kDesCbc, kSha1, V1},       // PBE-SHA1-DES
    {kPrf, 163, -1, kSha1, NONE},            // hmacWithSHA1
    {kPrf, 780, -1, kMd5, NONE},             // HMAC-MD5
    {kPrf, 781, -1, kSha1, NONE},            // HMAC-SHA1
    {kPrf, 797, -1, kMd5, NONE},             // hmacWithMD5
    {kPrf, 798, -1, kSha224, NONE},          // hmacWithSHA224
    {kPrf, 799, -1, kSha256, NONE},          // hmacWithSHA256
    {kPrf, 800, -1, kSha384, NONE},          // hmacWithSHA384
    {kPrf, 801, -1, kSha512, NONE},          // hmacWithSHA512
    {kPrf, 810, -1, kGost94, NONE},          // id-HMACGostR3411-94
    {kPrf, 988, -1, kGost12_256, NONE},      // id-tc26-hmac-gost-3411-2012-256
    {kPrf, 989, -1, kGost12_512, NONE},      // id-tc26-hmac-gost-3411-2012-512
    {kPrf, 1102, -1, kSha3_224, NONE},       // id-hmacWithSHA3-224
    {kPrf, 1103, -1, kSha3_256, NONE},       // id-hmacWithSHA3-256
    {kPrf, 1104, -1, kSha3_384, NONE},       // id-hmacWithSHA3-384
    {kPrf, 1105, -1, kSha3_512, NONE},       // id-hmacWithSHA3-512
    {kPrf, 1193, -1, kSha512_224, NONE},     // hmacWithSHA512-224
    {kPrf, 1194, -1, kSha512_256, NONE},     // hmacWithSHA512-256
    {kPrf, 1281, -1, kSm3, NONE},            // hmacWithSM3
    {kKdf, 69, -1, -1, PBKDF2},              // PBKDF2
    {kKdf, 973, -1, -1, SCRYPT},             // id-scrypt
};

#undef V1
#undef V2
#undef PBKDF2
#undef SCRYPT
#undef P12
#undef NONE

bool row_less(const PbeRow &a, const PbeRow &b)
{
    // This must stay the order of kPbeTable, since std::lower_bound depends on it; a new row goes
    // in its sorted place, not at the end of its group.
    return a.kind != b.kind ? a.kind < b.kind : a.pbe_nid < b.pbe_nid;
}

const PbeRow *pbe_find(int kind, int nid)
{
    // Zero stands for no known object; EVP_PBE_CipherInit_ex also passes it for a null one.
    if (nid == 0)
        return nullptr;
    PbeRow key{kind, nid, 0, 0, nullptr, nullptr};
    const PbeRow *end = kPbeTable + sizeof(kPbeTable) / sizeof(kPbeTable[0]);
    const PbeRow *it = std::lower_bound(kPbeTable, end, key, row_less);
    // lower_bound gives the first row not below the key, which may be a neighbour: kOuter with 70
    // lands on the row for 144.
    if (it == end || it->kind != kind || it->pbe_nid != nid)
        return nullptr;
    return it;
}

// Frees the digest context and wipes the block on every path.
struct PasswordToKeyState {
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    unsigned char block[EVP_MAX_MD_SIZE] = {};
    ~PasswordToKeyState()
    {
        EVP_MD_CTX_free(ctx);
        TESSARN_wipe(block, sizeof(block));
    }
};

}  // namespace

extern "C" {

int EVP_PBE_lookup_ex(int type, int pbe_nid, int *pcnid, int *pmnid, EVP_PBE_KEYGEN **pkeygen,
                      EVP_PBE_KEYGEN_EX **pkeygen_ex)
{
    // Outputs are written only on a match, and each pointer may be null when the caller has no use
    // for it.
    const PbeRow *row = pbe_find(type, pbe_nid);
    if (row == nullptr)
        return 0;
    if (pcnid != nullptr)
        *pcnid = row->cipher_nid;
    if (pmnid != nullptr)
        *pmnid = row->md_nid;
    if (pkeygen != nullptr)
        *pkeygen = row->keygen;
    if (pkeygen_ex != nullptr)
        *pkeygen_ex = row->keygen_ex;
    return 1;
}

int EVP_PBE_lookup(int type, int pbe_nid, int *pcnid, int *pmnid, EVP_PBE_KEYGEN **pkeygen)
{
    return EVP_PBE_lookup_ex(type, pbe_nid, pcnid, pmnid, pkeygen, nullptr);
}

int EVP_PBE_CipherInit_ex(ASN1_OBJECT *pbe_obj, const char *pass, int passlen, ASN1_TYPE *param,
                          EVP_CIPHER_CTX *ctx, int en_de, TSRN_LIB_CTX *libctx,
                          const char *propq)
{
    int cipher_nid = -1, md_nid = -1;
    EVP_PBE_KEYGEN *keygen = nullptr;
    EVP_PBE_KEYGEN_EX *keygen_ex = nullptr;
    int nid = pbe_obj == nullptr ? 0 : OBJ_obj2nid(pbe_obj);
    if (!EVP_PBE_lookup_ex(EVP_PBE_TYPE_OUTER, nid, &cipher_nid, &md_nid, &keygen, &keygen_ex)) {
        char name[80 + 1] = "NULL";
        if (pbe_obj != nullptr)
            OBJ_obj2txt(name, sizeof(name), pbe_obj, 0);
        ERR_raise_data(ERR_LIB_EVP, EVP_R_UNKNOWN_PBE_ALGORITHM, "TYPE=%s", name);
        return 0;
    }
    if (pass == nullptr)
        passlen = 0;
    else if (passlen == -1)
        passlen = static_cast<int>(strlen(pass));

    EVP_CIPHER *cipher = nullptr;
    EVP_MD *md = nullptr;
    // For the PBES2 and PBKDF2 rows cipher and md both stay null; those keygens work from param
    // and ctx.
    if (cipher_nid != -1) {
        const char *sn = OBJ_nid2sn(cipher_nid);
        cipher = sn == nullptr ? nullptr : EVP_CIPHER_fetch(libctx, sn, propq);
        if (cipher == nullptr) {
            ERR_raise_data(ERR_LIB_EVP, EVP_R_UNKNOWN_CIPHER, "%s", sn == nullptr ? "" : sn);
            return 0;
        }
    }
    if (md_nid != -1) {
        const char *sn = OBJ_nid2sn(md_nid);
        md = sn == nullptr ? nullptr : EVP_MD_fetch(libctx, sn, propq);
        if (md == nullptr) {
            ERR_raise_data(ERR_LIB_EVP, EVP_R_UNKNOWN_DIGEST, "%s", sn == nullptr ? "" : sn);
            EVP_CIPHER_free(cipher);
            return 0;
        }
    }
    // The library context and property query reach the keygen only through the _ex form.
    int ret = keygen_ex != nullptr
                  ? keygen_ex(ctx, pass, passlen, param, cipher, md, en_de, libctx, propq)
                  : keygen(ctx, pass, passlen, param, cipher, md, en_de);
    EVP_CIPHER_free(cipher);
    EVP_MD_free(md);
    return ret;
}

int EVP_PasswordToKey(const EVP_CIPHER *type, const EVP_MD *md, const unsigned char *salt,
                      const unsigned char *data, int datal, int count, unsigned char *key,
                      unsigned char *iv)
{
    int nkey = EVP_CIPHER_get_key_length(type);
    int niv = EVP_CIPHER_get_iv_length(type);
    // A cipher beyond the maximum lengths is the caller's error, not a
    // reason to stop the process.
    if (nkey < 0 || nkey > EVP_MAX_KEY_LENGTH || niv < 0 || niv > EVP_MAX_IV_LENGTH) {
        ERR_raise(ERR_LIB_EVP, EVP_R_INVALID_KEY_LENGTH);
        return 0;
    }
    // Without data the call is just a query for the key length.
    if (data == nullptr)
        return nkey;
    PasswordToKeyState st;
    if (st.ctx == nullptr)
        return 0;
    unsigned int mds = 0; // length of the previous block, 0 before the first
    // Each block is the digest of the previous block, the data and the salt, and its bytes go to
    // the key first, then to the IV. With a 32-byte key, a 16-byte IV and a 16-byte digest, blocks
    // one and two fill the key and block three the IV; a 32-byte digest needs two blocks and
    // leaves the last 16 bytes unused. A non-null salt must hold 8 bytes.
    while (nkey > 0 || niv > 0) {
        if (!EVP_DigestInit_ex(st.ctx, md, nullptr)
            || (mds > 0 && !EVP_DigestUpdate(st.ctx, st.block, mds))
            || !EVP_DigestUpdate(st.ctx, data, static_cast<size_t>(datal))
            || (salt != nullptr && !EVP_DigestUpdate(st.ctx, salt, 8))
            || !EVP_DigestFinal_ex(st.ctx, st.block, &mds))
            return 0;
        // The digest above counts as the first round, so a count of 1 or less adds none.
        for (int i = 1; i < count; i++) {
            if (!EVP_DigestInit_ex(st.ctx, md, nullptr) || !EVP_DigestUpdate(st.ctx, st.block, mds)
                || !EVP_DigestFinal_ex(st.ctx, st.block, &mds))
                return 0;
        }
        // An empty digest would hand out nothing and the loop would never end.
        if (mds == 0)
            return 0;
        unsigned int i = 0;
        // A null key still uses up its bytes, so the IV comes out the same whether or not the key
        // is asked for.
        for (; nkey > 0 && i < mds; i++, nkey--) {
            if (key != nullptr)
                *key++ = st.block[i];
        }
        for (; niv > 0 && i < mds; i++, niv--) {
            if (iv != nullptr)
                *iv++ = st.block[i];
        }
    }
    // nkey has been counted down to zero, so the length is asked for again.
    return EVP_CIPHER_get_key_length(type);
}

}  // extern "C"
