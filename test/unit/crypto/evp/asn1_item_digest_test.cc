// Digests of an item's DER encoding, checked against Nettle's SHA-256 of the
// same bytes.
#include <gtest/gtest.h>
#include <nettle/sha2.h>

#include "crypto/asn1.h"
#include "test_provider.h"
#include "tessarn/asn1.h"
#include "tessarn/evp.h"

namespace {

using AsnItemDigest = EvpProviderTest;

TEST_F(AsnItemDigest, HashesTheDerEncoding)
{
    EVP_MD *md = EVP_MD_fetch(ctx, "SHA2-256", nullptr);
    ASSERT_NE(md, nullptr);
    ASN1_OCTET_STRING *os = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(os, reinterpret_cast<const unsigned char *>("abc"), 3);

    const unsigned char der[] = {0x04, 0x03, 'a', 'b', 'c'};
    unsigned char want[SHA256_DIGEST_SIZE];
    sha256_ctx nctx;
    sha256_init(&nctx);
    sha256_update(&nctx, sizeof(der), der);
    sha256_digest(&nctx, sizeof(want), want);

    unsigned char got[64];
    unsigned int len = 0;
    ASSERT_EQ(tsrn_asn1_item_digest_ex(ASN1_OCTET_STRING_it(), md, os, got, &len, ctx, nullptr),
              1);
    ASSERT_EQ(len, (unsigned)SHA256_DIGEST_SIZE);
    EXPECT_EQ(memcmp(got, want, len), 0);

    // A value that cannot be encoded gives no digest.
    EXPECT_EQ(tsrn_asn1_item_digest_ex(ASN1_OCTET_STRING_it(), md, nullptr, got, &len, ctx,
                                       nullptr),
              0);
    ASN1_OCTET_STRING_free(os);
    EVP_MD_free(md);
}

}  // namespace
