// Wycheproof ECDSA verification over every prime curve the table offers,
// SHA-2, SHA-3 and SHAKE digests, with DER signatures and r||s ones (turned
// into DER here): valid accepted, invalid refused, nothing else happens.
#include <dirent.h>

#include <algorithm>

#include "ecdsa_test_util.h"

namespace {

using namespace ecdsatest;

// Lists the vector files, then runs each one group by group: a group supplies the public key and
// the digest, its cases a message and a signature. Every case ends in one verify result, which is
// held against the verdict in the file. Counters per file make sure that both verdicts really
// occurred.
std::vector<std::string> ecdsa_files()
{
    std::vector<std::string> out;
    DIR *d = opendir(TESSARN_TEST_VECTORS_DIR "/wycheproof");
    EXPECT_NE(d, nullptr);
    if (d == nullptr)
        return out;
    while (const dirent *e = readdir(d)) {
        const std::string n = e->d_name;
        // The suffix is 10 characters long, and the size test keeps the substr start in range.
        if (n.rfind("ecdsa_", 0) == 0 && n.size() > 10 && n.substr(n.size() - 10) == "_test.json")
            out.push_back(n);
    }
    closedir(d);
    // readdir gives no fixed order; sorting keeps runs comparable.
    std::sort(out.begin(), out.end());
    return out;
}

// Digest name and output length of the group's "sha" field (SHAKE128 and
// SHAKE256 give 32 and 64 bytes here).
std::pair<std::string, size_t> digest_of(const std::string &sha)
{
    if (sha == "SHAKE128")
        return {"SHAKE128", 32};
    if (sha == "SHAKE256")
        return {"SHAKE256", 64};
    // "SHA-256" becomes "SHA2-256", while "SHA3-256" does not match the prefix and passes
    // unchanged.
    if (sha.rfind("SHA-", 0) == 0)
        return {"SHA2-" + sha.substr(4), 0};
    return {sha, 0};
}

TEST(EcdsaWycheproof, AllFiles)
{
    const std::vector<std::string> files = ecdsa_files();
    // Without this floor an empty directory would pass.
    EXPECT_GE(files.size(), 72u);
    for (const std::string &file : files) {
        const bool p1363 = file.find("_p1363_") != std::string::npos;
        nlohmann::json doc = load_json("wycheproof/" + file);
        size_t valid = 0, invalid = 0;
        for (const auto &grp : doc["testGroups"]) {
            const auto &pk = grp["publicKey"];
            Key key = new_key(curve_nid(pk["curve"]));
            ASSERT_NE(key, nullptr) << file;
            const Bytes point = unhex(pk["uncompressed"]);
            ASSERT_EQ(EC_KEY_oct2key(key.get(), point.data(), point.size(), nullptr), 1) << file;
            const auto [md, xof] = digest_of(grp["sha"]);
            const size_t half =
                (size_t)(BN_bit_length(EC_GROUP_get0_order(EC_KEY_get0_group(key.get()))) + 7) / 8;
            for (const auto &t : grp["tests"]) {
                SCOPED_TRACE(file + " tcId " + std::to_string((int)t["tcId"]));
                Bytes sig = unhex(t["sig"]);
                if (p1363)
                    sig = p1363_to_der(sig, half);
                // An r||s value of the wrong length arrives here empty and counts as refused
                // without a call.
                const int r = sig.empty() ? 0 : verify(key.get(), digest(md, unhex(t["msg"]), xof), sig);
                // Refused cases may leave errors queued; they must not pile up.
                ERR_clear_error();
                if (t["result"] == "valid") {
                    EXPECT_EQ(r, 1);
                    valid++;
                } else if (t["result"] == "invalid") {
                    // Both 0 and -1 count as a refusal.
                    EXPECT_NE(r, 1);
                    invalid++;
                }
            }
        }
        EXPECT_GT(valid, 0u) << file;
        EXPECT_GT(invalid, 0u) << file;
    }
}

}  // namespace
