// The peer-address table: families, ports, replacement, removal, counts and
// per-table hash keys, and the key bytes of an address.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <set>
#include <vector>

#include "dtls/dtls_conn_lookup.h"

namespace {

// Owns one BIO_ADDR built from a textual address and frees it at scope end. The implicit copy
// would share the pointer and free it twice, so the tests build instances in place or hold them by
// pointer.
struct LkAddr {
    BIO_ADDR *a = BIO_ADDR_new();
    LkAddr(int family, const char *ip, uint16_t port)
    {
        // Sixteen bytes fit an IPv6 address; an IPv4 one fills only the first four, which is why
        // the length passed on depends on the family.
        unsigned char raw[16];
        EXPECT_EQ(inet_pton(family, ip, raw), 1);
        // The port is handed over in network byte order, so 4433 has to go through htons first.
        EXPECT_EQ(BIO_ADDR_rawmake(a, family, raw, family == AF_INET ? 4 : 16, htons(port)), 1);
    }
    ~LkAddr() { BIO_ADDR_free(a); }
};

// Stand-ins for connections: the table never looks behind the pointer.
SSL *lk_conn(int i) { return reinterpret_cast<SSL *>(static_cast<uintptr_t>(0x1000 + 16 * i)); }

TEST(PeerLookup, AddressesThatDifferInFamilyPortOrHostAreDistinct)
{
    DGRAM_CONN_LOOKUP *t = tsrn_dgram_conn_lookup_new();
    ASSERT_NE(t, nullptr);
    // Compared with entry 0, entry 1 changes only the port and entry 4 only the host. Entry 5 is
    // the IPv4-mapped form of the same host and port, which must still count as another peer.
    LkAddr peers[] = {{AF_INET, "127.0.0.1", 4433},
                      {AF_INET, "127.0.0.1", 4434},
                      {AF_INET6, "::1", 4433},
                      {AF_INET6, "::1", 4434},
                      {AF_INET, "127.0.0.2", 4433},
                      {AF_INET6, "::ffff:127.0.0.1", 4433}};
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(tsrn_dgram_conn_lookup_add_addr(t, peers[i].a, lk_conn(i)), 1);
        // The count must grow by one with each insertion; it would stall if a peer were taken for
        // an earlier one.
        EXPECT_EQ(tsrn_dgram_conn_lookup_num_items(t), (size_t)i + 1);
    }
    // Looking up after all six insertions also catches a later entry that overwrote an earlier
    // one.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(tsrn_dgram_conn_lookup_find_addr(t, peers[i].a), lk_conn(i)) << i;

    // Look-up by a datagram's peer address.
    DGRAM_ELEM e{};
    BIO_ADDR_copy(&e.peer, peers[3].a);
    EXPECT_EQ(tsrn_dgram_conn_lookup_find(t, &e), lk_conn(3));
    // Same family and host as peers 2 and 3, so only port 9 makes the look-up miss. Its address
    // stays in e.peer for the steps below.
    LkAddr absent(AF_INET6, "::1", 9);
    BIO_ADDR_copy(&e.peer, absent.a);
    EXPECT_EQ(tsrn_dgram_conn_lookup_find(t, &e), nullptr);

    // Adding an address again replaces its connection.
    ASSERT_EQ(tsrn_dgram_conn_lookup_add(t, &e, lk_conn(40)), 1);
    // The first add went through the datagram and this one through the bare address. Both must
    // reach the same entry: the count goes from 6 to 7, not 8, and connection 41 takes the place
    // of 40.
    ASSERT_EQ(tsrn_dgram_conn_lookup_add_addr(t, absent.a, lk_conn(41)), 1);
    EXPECT_EQ(tsrn_dgram_conn_lookup_num_items(t), 7u);
    EXPECT_EQ(tsrn_dgram_conn_lookup_find(t, &e), lk_conn(41));

    // Visit all sees each entry once with its address.
    std::set<SSL *> visited;
    // The lambda captures nothing, so it can serve as a plain function pointer; the set travels
    // through the last argument.
    tsrn_dgram_conn_lookup_do_all(
        t,
        [](SSL *c, const BIO_ADDR *a, void *arg) {
            EXPECT_NE(BIO_ADDR_family(a), 0);
            static_cast<std::set<SSL *> *>(arg)->insert(c);
        },
        &visited);
    EXPECT_EQ(visited.size(), 7u);
    EXPECT_EQ(visited.count(lk_conn(41)), 1u);

    // Removing: present once, then absent; nothing else changes.
    EXPECT_EQ(tsrn_dgram_conn_lookup_remove(t, absent.a), 1);
    EXPECT_EQ(tsrn_dgram_conn_lookup_remove(t, absent.a), 0);
    EXPECT_EQ(tsrn_dgram_conn_lookup_num_items(t), 6u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(tsrn_dgram_conn_lookup_find_addr(t, peers[i].a), lk_conn(i)) << i;

    // An unset address is a key of its own.
    BIO_ADDR *none = BIO_ADDR_new();
    EXPECT_EQ(tsrn_dgram_conn_lookup_find_addr(t, none), nullptr);
    EXPECT_EQ(tsrn_dgram_conn_lookup_add_addr(t, none, lk_conn(50)), 1);
    EXPECT_EQ(tsrn_dgram_conn_lookup_find_addr(t, none), lk_conn(50));
    // Removed again so that the unset address goes through the full add, find and remove cycle
    // like a real one.
    EXPECT_EQ(tsrn_dgram_conn_lookup_remove(t, none), 1);
    BIO_ADDR_free(none);
    tsrn_dgram_conn_lookup_free(t);
}

TEST(PeerLookup, NullTablesAnswerNothing)
{
    LkAddr a(AF_INET, "127.0.0.1", 1);
    EXPECT_EQ(tsrn_dgram_conn_lookup_add_addr(nullptr, a.a, lk_conn(1)), 0);
    EXPECT_EQ(tsrn_dgram_conn_lookup_find_addr(nullptr, a.a), nullptr);
    EXPECT_EQ(tsrn_dgram_conn_lookup_remove(nullptr, a.a), 0);
    EXPECT_EQ(tsrn_dgram_conn_lookup_num_items(nullptr), 0u);
    // Freeing a null table must do nothing; getting past this call is the check.
    tsrn_dgram_conn_lookup_free(nullptr);
}

TEST(PeerLookup, KeyBytesFollowTheAddressLayout)
{
    unsigned char key[DGRAM_CONN_LOOKUP_MAX_KEY];
    LkAddr v4(AF_INET, "127.0.0.1", 0x1234);
    // Ten bytes are 4 for the family, 2 for the port and 4 for the IPv4 address.
    ASSERT_EQ(dgram_conn_lookup_key(v4.a, key), 10u);
    // The family comes low byte first, padded to four bytes, while the port keeps network order:
    // 0x1234 gives 0x12, 0x34.
    const unsigned char want4[10] = {AF_INET, 0, 0, 0, 0x12, 0x34, 127, 0, 0, 1};
    EXPECT_EQ(0, memcmp(key, want4, 10));

    LkAddr v6(AF_INET6, "::1", 443);
    // Here the address takes 16 bytes, so 4 + 2 + 16 = 22. Port 443 is 0x01BB.
    ASSERT_EQ(dgram_conn_lookup_key(v6.a, key), 22u);
    unsigned char want6[22] = {AF_INET6, 0, 0, 0, 0x01, 0xBB};
    // In ::1 only the last address byte is set. The address starts at key offset 6, so that byte
    // lands at 6 + 15 = 21.
    want6[21] = 1;
    EXPECT_EQ(0, memcmp(key, want6, 22));

    BIO_ADDR *none = BIO_ADDR_new();
    // Without a family there is no port or address to append, which leaves the four family bytes.
    EXPECT_EQ(dgram_conn_lookup_key(none, key), 4u);
    BIO_ADDR_free(none);
}

// Each table draws its own hash key: the same addresses spread differently,
// and both tables still find every entry.
TEST(PeerLookup, TablesHashUnderTheirOwnKeys)
{
    DGRAM_CONN_LOOKUP *t1 = tsrn_dgram_conn_lookup_new();
    DGRAM_CONN_LOOKUP *t2 = tsrn_dgram_conn_lookup_new();
    ASSERT_NE(t1, nullptr);
    ASSERT_NE(t2, nullptr);
    int differing = 0;
    // Held by pointer because a growing vector of LkAddr values would copy them and free their
    // addresses twice.
    std::vector<LkAddr *> addrs;
    for (int port = 1000; port < 1064; ++port) {
        addrs.push_back(new LkAddr(port % 2 ? AF_INET : AF_INET6, port % 2 ? "127.0.0.1" : "::1",
                                   (uint16_t)port));
        const BIO_ADDR *a = addrs.back()->a;
        // The comparison adds 1 for each address whose hash differs between the tables.
        differing += tsrn_dgram_conn_lookup_hash_addr(t1, a) != tsrn_dgram_conn_lookup_hash_addr(t2, a);
        ASSERT_EQ(tsrn_dgram_conn_lookup_add_addr(t1, a, lk_conn(port)), 1);
        // The second table maps each address to the next connection, so an answer coming from the
        // wrong table would show.
        ASSERT_EQ(tsrn_dgram_conn_lookup_add_addr(t2, a, lk_conn(port + 1)), 1);
    }
    EXPECT_GE(differing, 60);  // a collision of two 32-bit values is rare
    for (size_t i = 0; i < addrs.size(); ++i) {
        // Entry i was added with port 1000 + i: for i = 5 the first table holds connection 1005
        // and the second 1006.
        EXPECT_EQ(tsrn_dgram_conn_lookup_find_addr(t1, addrs[i]->a), lk_conn(1000 + (int)i));
        EXPECT_EQ(tsrn_dgram_conn_lookup_find_addr(t2, addrs[i]->a), lk_conn(1001 + (int)i));
    }
    for (LkAddr *a : addrs)
        delete a;
    tsrn_dgram_conn_lookup_free(t1);
    tsrn_dgram_conn_lookup_free(t2);
}

}  // namespace
