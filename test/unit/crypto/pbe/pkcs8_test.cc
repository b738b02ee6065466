// Encrypted PKCS#8 keys: certtool's files open here, ours open in certtool
// (when it is installed), and wrong passwords fail at the last block.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "crypto/x509_algor.h"
#include "err_queue.h"
#include "tessarn/bio.h"
#include "internal/obj_nids.h"
#include "temp_path.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/objects.h"
#include "tessarn/pkcs12err.h"
#include "tessarn/pkcs5.h"
#include "tessarn/x509.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Password of the stored files and of the keys encrypted here. It goes unquoted into a shell
// command below, so it must keep to characters the shell leaves alone.
const char kPass[] = "Tessarn-pw";

// A file that cannot be opened gives an empty result and not an error, which is why the decrypt
// test first asserts that the plain key is not empty.
Bytes read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

Bytes vector_file(const char *name)
{
    return read_file(std::string(TESSARN_TEST_VECTORS_DIR "/gnutls/") + name);
}

// Encodes through a null pointer, which makes i2d allocate the buffer and leave p at its start. A
// length of zero or less gives an empty result; otherwise the bytes are copied before the buffer
// is freed.
template <typename T, typename F>
Bytes der_of(const T *v, F i2d)
{
    unsigned char *p = nullptr;
    int n = i2d(v, &p);
    Bytes out;
    if (n > 0)
        out.assign(p, p + n);
    TSRN_free(p);
    return out;
}

X509_SIG *sig_of(const Bytes &der)
{
    // d2i advances the pointer it is given, so it needs a variable of its own.
    const unsigned char *p = der.data();
    return d2i_X509_SIG(nullptr, &p, (long)der.size());
}

PKCS8_PRIV_KEY_INFO *plain_key()
{
    const Bytes der = vector_file("p8_ec_plain.der");
    const unsigned char *p = der.data();
    return d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, (long)der.size());
}

// certtool's PBES2 (AES-128, AES-256, 3DES) and PKCS#12 3DES files decrypt
// to its unencrypted encoding; the same files refuse a wrong and an empty
// password with the final-block error and its hint.
TEST(Pkcs8, CerttoolFilesDecrypt)
{
    const Bytes plain = vector_file("p8_ec_plain.der");
    ASSERT_FALSE(plain.empty());
    for (const char *name : {"p8_ec_aes128.der", "p8_ec_aes256.der", "p8_ec_3des.der",
                             "p8_ec_3des_pkcs12.der"}) {
        SCOPED_TRACE(name);
        X509_SIG *sig = sig_of(vector_file(name));
        ASSERT_NE(sig, nullptr);
        // The record writes back to a BIO as the file's bytes.
        BIO *mem = BIO_new(BIO_s_mem());
        ASSERT_EQ(i2d_X509_SIG_bio(mem, sig), 1);
        const char *written = nullptr;
        // written points into the BIO's own memory, so the comparison has to come before BIO_free.
        const long n = BIO_get_mem_data(mem, &written);
        EXPECT_EQ(Bytes(written, written + n), vector_file(name));
        BIO_free(mem);
        PKCS8_PRIV_KEY_INFO *p8 = PKCS8_decrypt_ex(sig, kPass, -1, nullptr, nullptr);
        ASSERT_NE(p8, nullptr);
        EXPECT_EQ(der_of(p8, i2d_PKCS8_PRIV_KEY_INFO), plain);
        PKCS8_PRIV_KEY_INFO_free(p8);

        struct Bad {
            const char *pass;
            const char *hint;
        };
        // Fixed files: these passwords are known to spoil the padding.
        for (const Bad &b :
             {Bad{"not-the-password", "maybe wrong password"}, Bad{"", "empty password"}}) {
            ERR_clear_error();
            // The length is explicit, so the empty password arrives as zero bytes.
            EXPECT_EQ(PKCS8_decrypt_ex(sig, b.pass, (int)std::strlen(b.pass), nullptr, nullptr),
                      nullptr);
            const char *data = nullptr;
            int flags = 0;
            bool found = false;
            unsigned long e;
            // Empties the queue while looking for the PKCS#12 final-block error, because others
            // may be queued round it. The hint is read at once, before the next call overwrites
            // data.
            while ((e = ERR_get_error_all(nullptr, nullptr, nullptr, &data, &flags)) != 0)
                if (ERR_GET_LIB(e) == ERR_LIB_PKCS12 &&
                    ERR_GET_REASON(e) == PKCS12_R_PKCS12_CIPHERFINAL_ERROR)
                    found = data != nullptr && std::string(data) == b.hint;
            EXPECT_TRUE(found) << b.pass;
        }
        X509_SIG_free(sig);
    }
}

// One way to encrypt. For PBES2 pbe_nid selects the PRF, with -1 for the default, and cipher names
// the cipher; for PKCS#12 pbe_nid is the whole scheme, fixes the cipher itself and leaves cipher
// null.
struct Scheme {
    const char *what;
    int pbe_nid;
    const char *cipher;
    int outer_nid;  // the algorithm the identifier names
};

const Scheme kSchemes[] = {
    {"PBES2 AES-256, default PRF", -1, "AES-256-CBC", NID_PBES2},
    {"PBES2 AES-128, hmacWithSHA1", NID_hmacWithSHA1, "AES-128-CBC", NID_PBES2},
    {"PBES2 3DES, hmacWithSHA512", NID_hmacWithSHA512, "DES-EDE3-CBC", NID_PBES2},
    {"PKCS#12 3DES", NID_PBE_SHA1_3DES, nullptr, NID_PBE_SHA1_3DES},
};

// Ours round-trips here, names the scheme asked for, and certtool opens it
// to the same private key (skipped without certtool).
TEST(Pkcs8, EncryptRoundTripAndCerttool)
{
    PKCS8_PRIV_KEY_INFO *key = plain_key();
    ASSERT_NE(key, nullptr);
    const Bytes plain = der_of(key, i2d_PKCS8_PRIV_KEY_INFO);
    // certtool's DER output is compared with these inner key octets, without the PKCS#8 wrapper
    // that plain includes.
    const Bytes inner(key->pkey->data, key->pkey->data + key->pkey->length);
    const bool have_certtool = std::system("certtool --version >/dev/null 2>&1") == 0;
    for (const Scheme &s : kSchemes) {
        SCOPED_TRACE(s.what);
        EVP_CIPHER *cipher = s.cipher ? EVP_CIPHER_fetch(nullptr, s.cipher, nullptr) : nullptr;
        X509_SIG *sig = PKCS8_encrypt_ex(s.pbe_nid, cipher, kPass, -1, nullptr, 0, 0, key,
                                         nullptr, nullptr);
        EVP_CIPHER_free(cipher);
        ASSERT_NE(sig, nullptr);
        EXPECT_EQ(OBJ_obj2nid(sig->algor->algorithm), s.outer_nid);
        PKCS8_PRIV_KEY_INFO *back = PKCS8_decrypt_ex(sig, kPass, -1, nullptr, nullptr);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(der_of(back, i2d_PKCS8_PRIV_KEY_INFO), plain);
        PKCS8_PRIV_KEY_INFO_free(back);

        if (have_certtool) {
            std::string in = temp_template("p8in"), out = temp_template("p8out");
            // mkstemp rewrites the template in place, hence the writable data(). Only the reserved
            // name is needed, so the descriptor is closed and the file opened again by path.
            int fd = mkstemp(in.data());
            ASSERT_GE(fd, 0);
            close(fd);
            fd = mkstemp(out.data());
            ASSERT_GE(fd, 0);
            close(fd);
            const Bytes der = der_of(sig, i2d_X509_SIG);
            // The stream is a temporary, destroyed at the end of this statement, so the file is
            // flushed and closed before certtool reads it.
            std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char *>(der.data()),
                                                      (std::streamsize)der.size());
            const std::string cmd = "certtool -k --inder --infile " + in + " --password " +
                                    kPass + " --outder --outfile " + out + " >/dev/null 2>&1";
            EXPECT_EQ(std::system(cmd.c_str()), 0);
            EXPECT_EQ(read_file(out), inner);
            std::remove(in.c_str());
            std::remove(out.c_str());
        }
        X509_SIG_free(sig);
    }
    PKCS8_PRIV_KEY_INFO_free(key);
    // Comes last so that the round trips have already been checked when the test is marked as
    // skipped.
    if (!have_certtool)
        GTEST_SKIP() << "certtool not installed: the peer check was skipped";
}

}  // namespace
