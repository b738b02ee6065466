// Received cipher lists into stacks and the raw-list cache, and the GREASE
// values of a ClientHello.
#include <set>

#include "err_queue.h"
#include "hs_fixtures.h"

namespace {

using hs_test::Bytes;
using hs_test::Conn;

// The mask leaves the two bytes sent on the wire, so 0x03001301 becomes 0x1301 and compares
// directly with the values in a row.
std::vector<uint32_t> ids_of(TESSARN_STACK *sk)
{
    std::vector<uint32_t> ids;
    for (int i = 0; i < TESSARN_sk_num(sk); i++)
        ids.push_back(static_cast<const SSL_CIPHER *>(TESSARN_sk_value(sk, i))->id & 0xFFFF);
    return ids;
}

// The third list holds six two-byte values: 0x1301 and 0xC02F go to the suites, 0x00FF and 0x5600
// to the signalling stack, and 0xFFFF and 0x0A0A are dropped without an error. Both stacks keep
// the order of the list.
TEST(ReceivedCiphers, ParsedIntoSuitesAndSignallingSuites)
{
    struct Row {
        const char *name;
        Bytes list;
        int reason;  // 0: parsed
        std::vector<uint32_t> suites, scsvs;
    } rows[] = {
        {"empty", {}, SSL_R_NO_CIPHERS_SPECIFIED, {}, {}},
        {"odd length", {0x13, 0x01, 0x13}, SSL_R_ERROR_IN_RECEIVED_CIPHER_LIST, {}, {}},
        {"known, unknown and signalling",
         {0x13, 0x01, 0xFF, 0xFF, 0x00, 0xFF, 0xC0, 0x2F, 0x56, 0x00, 0x0A, 0x0A},
         0,
         {0x1301, 0xC02F},
         {0x00FF, 0x5600}},
    };
    for (const Row &r : rows) {
        // Both modes queue the same reason, but only the fatal one moves the state machine to flow
        // 1 and sets an alert. The connection is made anew for each run so that this state does
        // not carry over.
        for (int fatal : {0, 1}) {
            SCOPED_TRACE(std::string(r.name) + (fatal ? " fatal" : ""));
            Conn c(TLS_method(), true, nullptr);
            TESSARN_STACK *sk = nullptr, *scsvs = nullptr;
            const int ok = tsrn_bytes_to_cipher_list(c.sc, r.list.data(), r.list.size(), &sk, &scsvs, fatal);
            EXPECT_EQ(ok, r.reason == 0 ? 1 : 0);
            if (r.reason != 0) {
                EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_SSL, r.reason));
                EXPECT_EQ(c.sc->statem.flow, fatal ? 1 : 0);
                if (fatal) {
                    EXPECT_EQ(c.sc->statem.fatal_alert, r.reason == SSL_R_NO_CIPHERS_SPECIFIED
                                                            ? SSL_AD_ILLEGAL_PARAMETER
                                                            : SSL_AD_DECODE_ERROR);
                }
                continue;
            }
            EXPECT_EQ(ids_of(sk), r.suites);
            EXPECT_EQ(ids_of(scsvs), r.scsvs);
            // Frees the stacks alone; the suite records in them are not the test's to free.
            TESSARN_sk_free(sk);
            TESSARN_sk_free(scsvs);
            // Either output may be left out.
            EXPECT_EQ(tsrn_bytes_to_cipher_list(c.sc, r.list.data(), r.list.size(), nullptr, nullptr, fatal), 1);
        }
    }
}

TEST(ReceivedCiphers, RawListCache)
{
    // A second list replaces the first, and a refused one, empty or of odd length, leaves the
    // cached length at that of the last good list.
    Conn c(TLS_method(), true, nullptr);
    const Bytes first = {0x13, 0x01, 0x13, 0x02}, second = {0xC0, 0x2F};
    ASSERT_EQ(ssl_cache_cipherlist(c.sc, first.data(), first.size()), 1);
    ASSERT_EQ(ssl_cache_cipherlist(c.sc, second.data(), second.size()), 1);
    EXPECT_EQ(Bytes(c.sc->raw_cipher_list, c.sc->raw_cipher_list + c.sc->raw_cipher_list_len), second);
    for (const Bytes &bad : {Bytes{}, Bytes{1, 2, 3}}) {
        EXPECT_EQ(ssl_cache_cipherlist(c.sc, bad.data(), bad.size()), 0);
        EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_SSL, bad.empty() ? SSL_R_NO_CIPHERS_SPECIFIED
                                                                  : SSL_R_ERROR_IN_RECEIVED_CIPHER_LIST));
    }
    EXPECT_EQ(c.sc->raw_cipher_list_len, second.size());
}

TEST(Grease, ValuesPerSlot)
{
    // The checks on each value leave 16 possibilities, 0x0A0A to 0xFAFA, so independent draws for
    // slots 2 and 3 would match about once in 16 rounds. Over 64 rounds a missing rule that keeps
    // them apart would almost surely show.
    for (int round = 0; round < 64; round++) {
        Conn c(TLS_method(), false, nullptr);
        // Slot 6 is one past the last, and gets a fixed value even before anything is drawn.
        EXPECT_EQ(tsrn_grease_value(c.sc, 6), 0x0A0A);
        std::vector<uint16_t> v;
        for (int slot = 0; slot < 6; slot++) {
            v.push_back(tsrn_grease_value(c.sc, slot));
            EXPECT_EQ(v.back() & 0x0F0F, 0x0A0A);
            EXPECT_EQ(v.back() >> 8, v.back() & 0xFF);
            EXPECT_EQ(tsrn_grease_value(c.sc, slot), v.back());  // drawn once
        }
        EXPECT_NE(v[2], v[3]);
    }
    // The values a failed draw leaves: six bytes of 0x42.
    Conn c(TLS_method(), false, nullptr);
    memset(c.hs().grease, 0x42, 6);
    // Marks the bytes as drawn, so the calls below use them and do not draw over them.
    c.hs().grease_filled = 1;
    // Each 0x42 keeps its high half and gets A as its low half, giving 0x4A4A. Slot 3 would then
    // equal slot 2, so it becomes 0x5A5A.
    for (int slot = 0; slot < 6; slot++)
        EXPECT_EQ(tsrn_grease_value(c.sc, slot), slot == 3 ? 0x5A5A : 0x4A4A) << slot;
}

}  // namespace
