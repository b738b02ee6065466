// Published GCM vectors shared by the GCM tests: McGrew and Viega's GCM test
// cases and a reader for the Wycheproof AES-GCM and GMAC files.
#pragma once

#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

#include "gcm_test_util.h"

namespace gcm_test {

// The vectors are built by position, so the field order matters: all six fields have the same
// type, and swapping two would still compile and only show up as failing tests.
struct Message {
    Bytes key, iv, aad, pt, ct, tag;
};

// McGrew and Viega's published GCM test cases (AES-128, cases 1 to 6: empty
// input, one block, four blocks, data with AAD, 8-byte and 60-byte IVs).
inline std::vector<Message> published_cases()
{
    const std::string k3 = "feffe9928665731c6d6a8f9467308308";
    const std::string p3 = "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
                           "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255";
    // 120 hex digits are 60 bytes, so the four-block plaintext loses its last 4 bytes and ends in
    // a 12-byte partial block.
    const std::string p4 = p3.substr(0, 120);
    const std::string a4 = "feedfacedeadbeeffeedfacedeadbeefabaddad2";
    // Keep the order: callers number the cases from 1 as they iterate, and the tag test takes
    // index 3, the first entry with associated data.
    return {
        {hex("00000000000000000000000000000000"), hex("000000000000000000000000"), {}, {}, {},
         hex("58e2fccefa7e3061367f1d57a4e7455a")},
        {hex("00000000000000000000000000000000"), hex("000000000000000000000000"), {},
         hex("00000000000000000000000000000000"), hex("0388dace60b6a392f328c2b971b2fe78"),
         hex("ab6e47d42cec13bdf53a67b21257bddf")},
        {hex(k3), hex("cafebabefacedbaddecaf888"), {}, hex(p3),
         hex("42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e"
             "21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac973d58e091473f5985"),
         hex("4d5c2af327cd64a62cf35abd2ba6fab4")},
        {hex(k3), hex("cafebabefacedbaddecaf888"), hex(a4), hex(p4),
         hex("42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e"
             "21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac973d58e091"),
         hex("5bc94fbc3221a5db94fae95ae7121a47")},
        {hex(k3), hex("cafebabefacedbad"), hex(a4), hex(p4),
         hex("61353b4c2806934a777ff51fa22a4755699b2a714fcdc6f83766e5f97b6c7423"
             "73806900e49f24b22b097544d4896b424989b5e1ebac0f07c23f4598"),
         hex("3612d2e79e3b0785561be14aaca2fccb")},
        {hex(k3),
         hex("9313225df88406e555909c5aff5269aa6a7a9538534f7da1e4c303d2a318a728"
             "c3c0c95156809539fcf0e2429a6b525416aedbf5a0de6a57a637b39b"),
         hex(a4), hex(p4),
         hex("8ce24998625615b603a033aca13fb894be9112a5c3a211a8ba262a3cca7e2ca7"
             "01e4a9a4fba43c90ccdcb281d48c7c6fd62875d2aca417034c34aee5"),
         hex("619cc5aefffe0bfa462af43c1699d050")},
    };
}

// One test, with its group's nesting dropped. The tests compare result with "valid" and "invalid";
// a case with any other value still runs, but its outcome is not asserted.
struct WycheproofCase {
    int id;
    Bytes key, iv, aad, msg, ct, tag;
    std::string result;
};

inline std::vector<WycheproofCase> wycheproof(const char *file)
{
    std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR "/wycheproof/") + file);
    // This check does not stop the function; with an unreadable file the parse below throws, which
    // ends the test.
    EXPECT_TRUE(f.good()) << file;
    nlohmann::json j = nlohmann::json::parse(f);
    std::vector<WycheproofCase> out;
    for (const auto &g : j["testGroups"])
        for (const auto &t : g["tests"]) {
            WycheproofCase c;
            c.id = t["tcId"];
            c.key = hex(t["key"]);
            c.iv = hex(t["iv"]);
            // The aad and ct fields may be absent and then become empty. The others are read with
            // [] on a const object, which requires the key to exist.
            c.aad = hex(t.value("aad", std::string()));
            c.msg = hex(t["msg"]);
            c.ct = hex(t.value("ct", std::string()));
            c.tag = hex(t["tag"]);
            c.result = t["result"];
            // The test is for the field's presence, not its length: an AES-GCM case with an empty
            // ct string keeps its fields. For a 16-byte GMAC message without an aad field, aad
            // becomes those 16 bytes while msg and ct are empty, so the callers' ordinary encrypt
            // and decrypt path checks just the tag.
            if (!t.contains("ct")) // GMAC: the message is all associated data
                std::swap(c.aad, c.msg);
            out.push_back(std::move(c));
        }
    return out;
}

} // namespace gcm_test
