// The records of the RFC 8448 traces: with the traffic keys and IVs the RFC
// prints, the write layers reproduce every record byte for byte from its
// plaintext and content type, and the read layers recover both.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <memory>

#include "record_test_util.h"

namespace {

using rltest::Bytes;

struct TraceRecord {
    std::string who;
    int type;      // the content type the sender gave
    Bytes payload;
    Bytes wire;    // the complete record
    int key_epoch; // index into the sender's key list; -1 for plaintext
};

struct TraceKeys {
    Bytes key, iv;
    int level;
};

struct Trace {
    std::map<std::string, std::vector<TraceKeys>> keys;
    std::vector<TraceRecord> records;
};

int content_type_of(const std::string &step)
{
    if (step.find("handshake") != std::string::npos)
        return SSL3_RT_HANDSHAKE;
    if (step.find("application_data") != std::string::npos)
        return SSL3_RT_APPLICATION_DATA;
    if (step.find("alert") != std::string::npos)
        return SSL3_RT_ALERT;
    return -1;
}

int level_of(const std::string &step)
{
    if (step.find("early") != std::string::npos)
        return RL_LEVEL_EARLY;
    if (step.find("handshake") != std::string::npos)
        return RL_LEVEL_HANDSHAKE;
    return RL_LEVEL_APPLICATION;
}

Bytes value_of(const nlohmann::json &step, const char *label)
{
    for (const auto &v : step["values"])
        if (v["label"] == label)
            return rltest::unhex(v["hex"].get<std::string>());
    return {};
}

// The sender's records in time order, each with the write keys in force.
Trace load_trace(const char *file)
{
    Trace t;
    std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR "/rfc8448/") + file);
    EXPECT_TRUE(f.good()) << file;
    if (!f.good())
        return t;
    const nlohmann::json doc = nlohmann::json::parse(f);
    for (const auto &step : doc["steps"]) {
        const std::string name = step["step"].get<std::string>();
        const std::string who = step["who"].get<std::string>();
        const bool wkeys = name.rfind("derive write traffic keys", 0) == 0;
        if (wkeys || name.rfind("derive read traffic keys", 0) == 0) {
            // Read keys of one side are the write keys of the other; steps
            // "(same as ...)" print no values.
            auto &list = t.keys[wkeys ? who : (who == "client" ? "server" : "client")];
            TraceKeys k = {value_of(step, "key expanded"), value_of(step, "iv expanded"),
                           level_of(name)};
            if (!k.key.empty() && (list.empty() || list.back().key != k.key))
                list.push_back(k);
        } else if (name.rfind("send ", 0) == 0 && name.find(" record") != std::string::npos) {
            TraceRecord r;
            r.who = who;
            r.type = content_type_of(name);
            r.payload = value_of(step, "payload");
            r.wire = value_of(step, "complete record");
            r.key_epoch = r.wire.at(0) == SSL3_RT_APPLICATION_DATA
                              ? (int)t.keys[who].size() - 1
                              : -1;
            t.records.push_back(r);
        }
    }
    return t;
}

// One direction of one key set: a write layer and a read layer with the
// same keys, each over its own memory transport.
struct KeyedPair {
    rltest::MemBio wout, rin;
    rltest::Layer writer, reader;
};

std::unique_ptr<KeyedPair> keyed_pair(const TraceKeys &k)
{
    auto p = std::make_unique<KeyedPair>();
    rltest::LayerSpec s;
    s.version = 0x304;
    s.level = k.level;
    s.cipher = "AES-128-GCM";
    s.key = k.key;
    s.iv = k.iv;
    s.taglen = 16;
    s.max_early_data = 16384;
    s.direction = RL_DIR_WRITE;
    EXPECT_EQ(rltest::make_layer(p->writer, s, p->wout.b), TSRN_RECORD_RETURN_SUCCESS);
    s.direction = RL_DIR_READ;
    EXPECT_EQ(rltest::make_layer(p->reader, s, p->rin.b), TSRN_RECORD_RETURN_SUCCESS);
    return p;
}

void check_trace(const char *file, size_t expected_protected)
{
    const Trace t = load_trace(file);
    ASSERT_FALSE(t.records.empty());
    std::map<std::pair<std::string, int>, std::unique_ptr<KeyedPair>> pairs;
    size_t protected_seen = 0;
    for (size_t i = 0; i < t.records.size(); i++) {
        const TraceRecord &r = t.records[i];
        SCOPED_TRACE(std::string(file) + " record " + std::to_string(i) + " from " + r.who);
        ASSERT_NE(r.type, -1);
        if (r.key_epoch < 0) {
            // A plaintext record of the first flight: the pre-negotiation
            // layers pass it through unchanged.
            rltest::MemBio out, in;
            rltest::Layer w, rd;
            rltest::LayerSpec s;
            s.direction = RL_DIR_WRITE;
            ASSERT_EQ(rltest::make_layer(w, s, out.b), TSRN_RECORD_RETURN_SUCCESS);
            const int hdr_version = (r.wire[1] << 8) | r.wire[2];
            ASSERT_EQ(rltest::write_one(w, (uint8_t)r.type, hdr_version, r.payload), 1);
            const Bytes sent = out.take();
            EXPECT_EQ(rltest::tohex(sent.data(), sent.size()),
                      rltest::tohex(r.wire.data(), r.wire.size()));
            s.direction = RL_DIR_READ;
            ASSERT_EQ(rltest::make_layer(rd, s, in.b), TSRN_RECORD_RETURN_SUCCESS);
            in.put(r.wire);
            const rltest::ReadResult got = rltest::read_one(rd);
            ASSERT_EQ(got.ret, TSRN_RECORD_RETURN_SUCCESS);
            EXPECT_EQ(got.type, r.type);
            EXPECT_EQ(got.data, r.payload);
            continue;
        }
        protected_seen++;
        const auto &keys = t.keys.at(r.who);
        auto &pair = pairs[{r.who, r.key_epoch}];
        if (!pair)
            pair = keyed_pair(keys.at((size_t)r.key_epoch));
        ASSERT_EQ(rltest::write_one(pair->writer, (uint8_t)r.type, 0x0303, r.payload), 1);
        const Bytes wire = pair->wout.take();
        EXPECT_EQ(rltest::tohex(wire.data(), wire.size()),
                  rltest::tohex(r.wire.data(), r.wire.size()));
        pair->rin.put(r.wire);
        const rltest::ReadResult got = rltest::read_one(pair->reader);
        ASSERT_EQ(got.ret, TSRN_RECORD_RETURN_SUCCESS) << rltest::last_ssl_reason();
        EXPECT_EQ(got.type, r.type);
        EXPECT_EQ(got.data, r.payload);
    }
    EXPECT_EQ(protected_seen, expected_protected);
}

TEST(Rfc8448Records, FullHandshake) { check_trace("rfc8448-s3-simple-1-rtt-handshake.json", 7); }

TEST(Rfc8448Records, ResumedWithEarlyData)
{
    check_trace("rfc8448-s4-resumed-0-rtt-handshake.json", 8);
}

TEST(Rfc8448Records, HelloRetryRequest) { check_trace("rfc8448-s5-helloretryrequest.json", 4); }

}  // namespace
