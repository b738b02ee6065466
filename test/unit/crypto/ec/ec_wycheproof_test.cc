// Wycheproof ECDH vectors with bare SEC 1 public points: every point goes
// through the decoder, valid ones then through EC_POINT_mul, and the
// x-coordinate of d*Q is the shared value; invalid points are refused.
#include <fstream>

#include <nlohmann/json.hpp>

#include "ec_test_util.h"

namespace {

using namespace ec_test;

// The path is relative to the vector directory set at build time. A missing file is reported by
// name before the parser throws on the unreadable stream.
nlohmann::json load_json(const std::string &rel)
{
    std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR "/") + rel);
    EXPECT_TRUE(f.good()) << rel;
    return nlohmann::json::parse(f);
}

// The decoder alone must refuse the invalid points, as no multiplication is attempted for them.
TEST(EcWycheproof, EcdhEcpoint)
{
    const std::pair<const char *, const CurveParams *> files[] = {
        {"wycheproof/ecdh_secp224r1_ecpoint_test.json", &kP224},
        {"wycheproof/ecdh_secp256r1_ecpoint_test.json", &kP256},
        {"wycheproof/ecdh_secp384r1_ecpoint_test.json", &kP384},
        {"wycheproof/ecdh_secp521r1_ecpoint_test.json", &kP521}};
    Ctx ctx(BN_CTX_create());
    for (const auto &[file, params] : files) {
        Group g = make_group(*params);
        // Field length in octets, rounded up: 224 bits give 28 and 521 bits give 66.
        const size_t L = (size_t)(EC_GROUP_get_degree(g.get()) + 7) / 8;
        size_t valid = 0, refused = 0;
        nlohmann::json doc = load_json(file);
        for (const auto &grp : doc["testGroups"]) {
            for (const auto &t : grp["tests"]) {
                SCOPED_TRACE(std::string(file) + " tcId " + std::to_string((int)t["tcId"]));
                const Bytes pub = unhex(t["public"]);
                Point q = new_point(g.get());
                const int decoded =
                    EC_POINT_oct2point(g.get(), q.get(), pub.data(), pub.size(), ctx.get());
                // Any result other than "invalid" goes on to the multiplication, so such a vector
                // must decode and match its shared value.
                if (t["result"] == "invalid") {
                    EXPECT_EQ(decoded, 0);
                    // A refusal has to leave an error behind. It is then cleared so that it cannot
                    // be mistaken for one from the next vector.
                    EXPECT_NE(ERR_peek_last_error(), 0u);
                    ERR_clear_error();
                    refused++;
                    continue;
                }
                ASSERT_EQ(decoded, 1);
                Bn d = hex(t["private"]);
                Point r = new_point(g.get());
                ASSERT_EQ(EC_POINT_mul(g.get(), r.get(), nullptr, q.get(), d.get(), ctx.get()), 1);
                Bn x(BN_create());
                // Only x is requested, as y is not part of the shared value.
                ASSERT_EQ(
                    EC_POINT_get_affine_coordinates(g.get(), r.get(), x.get(), nullptr, ctx.get()),
                    1);
                // The vectors give x at full field length, so leading zero octets must be kept;
                // without the padding a small x would compare as different.
                Bytes shared(L);
                ASSERT_EQ(BN_to_bytes_be_padded(x.get(), shared.data(), (int)L), (int)L);
                EXPECT_EQ(shared, unhex(t["shared"]));
                valid++;
            }
        }
        // Without these counts, a file with no matching vectors would pass without checking
        // anything.
        EXPECT_GT(valid, 0u) << file;
        EXPECT_GT(refused, 0u) << file;
    }
}

}  // namespace
