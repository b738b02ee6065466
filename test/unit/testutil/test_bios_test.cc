// The memory-packet and maybe-retry BIOs.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "test_bios.h"
#include "testutil.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A 13-byte-header record: content type, DTLS 1.2 version, epoch, sequence
// number, length, body.
Bytes record(unsigned char type, unsigned int epoch, uint64_t seq, const Bytes &body)
{
    // Multi-byte fields are big-endian. With a one-byte body the record has 14 bytes: index 10 is
    // the last byte of the sequence number and index 13 is the body.
    Bytes r = {type, 0xfe, 0xfd, static_cast<unsigned char>(epoch >> 8),
               static_cast<unsigned char>(epoch)};
    // Only the low 48 bits of seq are kept, most significant byte first.
    for (int i = 5; i >= 0; i--)
        r.push_back(static_cast<unsigned char>(seq >> (8 * i)));
    r.push_back(static_cast<unsigned char>(body.size() >> 8));
    r.push_back(static_cast<unsigned char>(body.size()));
    r.insert(r.end(), body.begin(), body.end());
    return r;
}

Bytes cat(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each test gets a new BIO, so packet numbers, queued packets and drop settings do not carry over
// between tests.
class MemPacketBio : public ::testing::Test {
protected:
    void SetUp() override
    {
        bio = BIO_new(bio_s_mempacket_test());
        ASSERT_NE(bio, nullptr);
    }
    void TearDown() override { BIO_free(bio); }

    int write(const Bytes &b) { return BIO_write(bio, b.data(), static_cast<int>(b.size())); }
    int inject(const Bytes &b, int num, int type = 0)
    {
        return mempacket_test_inject(bio, reinterpret_cast<const char *>(b.data()),
                                     static_cast<int>(b.size()), num, type);
    }
    // A failed read and a read of nothing both come back as an empty vector. A test that must tell
    // -1 from 0 has to call BIO_read itself.
    Bytes read(int size = 2048)
    {
        Bytes buf(static_cast<size_t>(size));
        int n = BIO_read(bio, buf.data(), size);
        buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return buf;
    }

    BIO *bio = nullptr;
};

// Packet 5 is placed first, then six writes take the numbers 0 to 4 and 6. The reads must give
// tags 0 to 6 in order, although 5 was handed over before the rest.
TEST_F(MemPacketBio, InjectedNumberIsSkippedByLaterWrites)
{
    // Packets carry their write order in the first body byte.
    auto pkt = [](unsigned char tag) { return record(23, 0, 0, {tag}); };
    EXPECT_EQ(inject(pkt(5), 5), 14);
    for (unsigned char t : {0, 1, 2, 3, 4, 6})
        EXPECT_EQ(write(pkt(t)), 14);
    for (unsigned char t = 0; t <= 6; t++) {
        Bytes got = read();
        ASSERT_EQ(got.size(), 14u);
        // Every packet was built with sequence number 0, so a match with t shows that the BIO
        // rewrote the field.
        EXPECT_EQ(got[13], t);
        // The reader sees continuous sequence numbers.
        EXPECT_EQ(got[10], t);
    }
    // An empty queue must report -1 with the retry flag set, which the read helper would hide.
    unsigned char buf[16];
    EXPECT_EQ(BIO_read(bio, buf, sizeof(buf)), -1);
    EXPECT_TRUE(BIO_should_retry(bio));
    // Injection at a number is possible only before the first write.
    EXPECT_EQ(inject(pkt(9), 9), -1);
}

TEST_F(MemPacketBio, DropsOneRecordOfAnEpochOnce)
{
    // Selects record 2 of epoch 1. That is r2 whether one counts records from zero or goes by
    // sequence number.
    ASSERT_EQ(BIO_ctrl(bio, MEMPACKET_CTRL_DROP_EPOCH, 1, nullptr), 1);
    ASSERT_EQ(BIO_ctrl(bio, MEMPACKET_CTRL_DROP_RECORD, 2, nullptr), 1);
    Bytes r0 = record(22, 1, 0, {0xa0}), r1 = record(22, 1, 1, {0xa1}),
          r2 = record(22, 1, 2, {0xa2, 0xa2}), r3 = record(22, 1, 3, {0xa3});
    ASSERT_GT(write(cat(r0, r1)), 0);
    ASSERT_GT(write(cat(r2, r3)), 0);
    EXPECT_EQ(read(), cat(r0, r1));
    // r2 vanishes from its packet; r3 follows r0 and r1.
    EXPECT_EQ(read(), r3);
    // The setting is back at -1 once r2 has been dropped, so no later record is lost.
    EXPECT_EQ(BIO_ctrl(bio, MEMPACKET_CTRL_GET_DROP_RECORD, 0, nullptr), -1);
}

// The last record of the packet comes out twice on its own, ahead of the whole packet. The bodies
// differ in length, so a is 14 bytes and b is 15, and the two cannot be confused.
TEST_F(MemPacketBio, DuplicatesMultiRecordPackets)
{
    ASSERT_EQ(BIO_ctrl(bio, MEMPACKET_CTRL_DUPLICATE_RECORDS, 1, nullptr), 1);
    Bytes a = record(22, 0, 0, {1}), b = record(22, 0, 1, {2, 2});
    // The result is the length of the input, 29, and does not count the extra copies.
    ASSERT_EQ(write(cat(a, b)), static_cast<int>(a.size() + b.size()));
    EXPECT_EQ(read(), b);
    EXPECT_EQ(read(), b);
    EXPECT_EQ(read(), cat(a, b));
    EXPECT_EQ(BIO_ctrl_pending(bio), 0u);
    // Duplication works only on packets written in order.
    EXPECT_EQ(inject(cat(a, b), 7), -1);
}

TEST_F(MemPacketBio, ShortReadLosesTheRestAndControlsReport)
{
    Bytes a = record(23, 0, 0, Bytes(20, 7));
    ASSERT_GT(write(a), 0);
    // 13 header bytes plus 20 body bytes.
    EXPECT_EQ(BIO_ctrl(bio, BIO_CTRL_PENDING, 0, nullptr), 33);
    EXPECT_EQ(BIO_ctrl(bio, BIO_CTRL_EOF, 0, nullptr), 0);
    EXPECT_EQ(BIO_ctrl(bio, 40, 0, nullptr), 1500);
    // Ten of the 33 bytes are taken and the other 23 are discarded with the packet, as with a
    // datagram socket. That is why end of file is reported and nothing is pending right after.
    EXPECT_EQ(read(10), Bytes(a.begin(), a.begin() + 10));
    EXPECT_EQ(BIO_ctrl(bio, BIO_CTRL_EOF, 0, nullptr), 1);
    EXPECT_EQ(BIO_ctrl(bio, BIO_CTRL_PENDING, 0, nullptr), 0);
    char buf[8];
    EXPECT_EQ(BIO_gets(bio, buf, sizeof(buf)), -1);
}

// The first input has 12 bytes, one short of the 13-byte header. The other two are unified headers
// whose flags announce a length: 0x2c needs 5 bytes and gets 4, 0x24 needs 4 and gets 3.
TEST_F(MemPacketBio, TruncatedHeadersAreRefused)
{
    // Shorter than the header whose length field would be read.
    for (Bytes in : {Bytes{22, 0xfe, 0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                     Bytes{0x2c, 0x00, 0x01, 0x00}, Bytes{0x24, 0x01, 0x00}})
        EXPECT_EQ(inject(in, -1), -1) << in.size();
    // A length field past the input end.
    Bytes r = record(22, 0, 0, {1, 2, 3});
    // The length field still says 3 while two body bytes remain.
    r.pop_back();
    EXPECT_EQ(write(r), -1);
    // Unified headers: with a length, and without one (the whole input).
    EXPECT_EQ(inject({0x2c, 0x00, 0x01, 0x00, 0x01, 0xee}, -1), 6);
    EXPECT_EQ(inject({0x20, 0x01, 0xee, 0xee}, -1), 4);
    EXPECT_EQ(BIO_ctrl(bio, BIO_CTRL_EOF, 0, nullptr), 0);
}

// Starts with two packets: packet 0 holds hello and ccs, packet 1 holds fin. Each later step
// relies on the indexes left by the one before, so the order of the calls matters.
TEST_F(MemPacketBio, RecordSurgery)
{
    Bytes hello = record(22, 0, 0, {1, 0, 0, 0}), ccs = record(20, 0, 1, {1}),
          fin = record(22, 1, 0, {20, 0});
    ASSERT_GT(write(cat(hello, ccs)), 0);
    ASSERT_GT(write(fin), 0);
    int pkt = -1, rec = -1;
    ASSERT_EQ(mempacket_find_record(bio, 20, -1, &pkt, &rec), 1);
    EXPECT_EQ(pkt, 0);
    EXPECT_EQ(rec, 1);
    // Handshake type 20 is searched in epoch 0 only.
    EXPECT_EQ(mempacket_find_record(bio, 22, 20, &pkt, &rec), 0);
    ASSERT_EQ(mempacket_find_record(bio, 22, 1, &pkt, &rec), 1);
    EXPECT_EQ(rec, 0);

    // Splitting at the first or after the last record changes nothing.
    EXPECT_EQ(mempacket_split_packet_at(bio, 0, 0), 1);
    // Packet 0 has two records, so 0, 1 and 2 are valid split points and 3 is refused.
    EXPECT_EQ(mempacket_split_packet_at(bio, 0, 2), 1);
    EXPECT_EQ(mempacket_split_packet_at(bio, 0, 3), 0);
    ASSERT_EQ(mempacket_split_packet_at(bio, 0, 1), 1);
    // Now hello, ccs, fin: move fin to the front.
    ASSERT_EQ(mempacket_move_packet(bio, 0, 2), 1);
    EXPECT_EQ(mempacket_move_packet(bio, 2, 1), 0);
    const unsigned char extra[] = {9, 9};
    // Packet 0 is now fin, which has a single record, so record index 1 does not exist.
    EXPECT_EQ(mempacket_append_to_record(bio, 0, 1, extra, 2), 0);
    ASSERT_EQ(mempacket_append_to_record(bio, 0, 0, extra, 2), 1);

    // The expected record is built with a four-byte body, so equality also proves that the length
    // field was updated.
    EXPECT_EQ(read(), record(22, 1, 0, {20, 0, 9, 9}));
    EXPECT_EQ(read(), hello);
    EXPECT_EQ(read(), ccs);
    EXPECT_EQ(BIO_ctrl_pending(bio), 0u);
}

// The filter refuses writes until it is given an allowance. The allowance counts calls, not bytes:
// two writes of two bytes pass, the third fails, and exactly 4 bytes reach the memory BIO.
TEST(MaybeRetryBio, PassesASetNumberOfWrites)
{
    BIO *mem = BIO_new(BIO_s_mem());
    BIO *retry = BIO_new(bio_s_maybe_retry());
    ASSERT_NE(mem, nullptr);
    ASSERT_NE(retry, nullptr);
    BIO *chain = BIO_push(retry, mem);
    EXPECT_EQ(BIO_write(chain, "a", 1), -1);
    EXPECT_TRUE(BIO_should_write(chain) && BIO_should_retry(chain));
    EXPECT_EQ(BIO_ctrl(chain, MAYBE_RETRY_CTRL_SET_RETRY_AFTER_CNT, 2, nullptr), 1);
    EXPECT_EQ(BIO_write(chain, "ab", 2), 2);
    EXPECT_EQ(BIO_write(chain, "cd", 2), 2);
    EXPECT_EQ(BIO_write(chain, "ef", 2), -1);
    EXPECT_TRUE(BIO_should_write(chain) && BIO_should_retry(chain));
    EXPECT_LE(BIO_flush(chain), 0);
    EXPECT_EQ(BIO_ctrl_pending(mem), 4u);
    // Frees both BIOs of the chain. This has to come before the method is released, since a live
    // BIO still points to its method.
    BIO_free_all(chain);
    bio_s_maybe_retry_release();
}

}  // namespace
