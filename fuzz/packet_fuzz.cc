// Fuzz target for the read cursor: the input is read by a sequence of readers
// chosen by the input itself. Checks that no reader reads outside the input,
// that a failed read leaves the cursor unchanged, that sub-cursors stay inside
// their parent, and that values written by the write packet read back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "internal/packet.h"

namespace {

void check(bool cond)
{
    if (!cond)
        abort();
}

bool inside(const PACKET &outer, const PACKET &inner)
{
    return inner.curr >= outer.curr && inner.remaining <= outer.remaining
           && inner.curr + inner.remaining <= outer.curr + outer.remaining;
}

// Writes v as a QUIC variable-length integer and as 8 big-endian bytes, and
// reads both back.
void round_trip(uint64_t v)
{
    unsigned char buf[16];
    WPACKET w;
    // Starting a write packet allocates; under allocation failure it may fail.
    if (WPACKET_init_static_len(&w, buf, sizeof(buf), 0) != 1)
        return;
    bool vl = WPACKET_put_quic_vlint(&w, v) == 1;
    check(vl == (v <= TSRN_QUIC_VLINT_MAX));
    check(WPACKET_put_bytes_u64(&w, v) == 1);
    size_t n = 0;
    check(WPACKET_get_total_written(&w, &n) == 1);
    check(WPACKET_finish(&w) == 1);
    PACKET p;
    check(PACKET_buf_init(&p, buf, n) == 1);
    uint64_t a = 0, b = 0;
    if (vl) {
        check(PACKET_get_quic_vlint(&p, &a) == 1);
        check(a == v);
    }
    check(PACKET_get_net_8(&p, &b) == 1);
    check(b == v);
    check(PACKET_remaining(&p) == 0);
}

void run(PACKET *pkt, int depth)
{
    while (PACKET_remaining(pkt) > 0) {
        unsigned int op;
        check(PACKET_get_1(pkt, &op) == 1);
        const PACKET before = *pkt;
        unsigned int u = 0;
        unsigned long ul = 0;
        uint64_t u64 = 0;
        size_t sz = 0;
        const unsigned char *ptr = nullptr;
        unsigned char copy[300];
        PACKET sub{};
        int ok = 0;
        bool has_sub = false;
        switch (op % 26) {
        case 0: ok = PACKET_get_1(pkt, &u); break;
        case 1: ok = PACKET_peek_1(pkt, &u); break;
        case 2: ok = PACKET_get_net_2(pkt, &u); break;
        case 3: ok = PACKET_peek_net_2(pkt, &u); break;
        case 4: ok = PACKET_get_net_3(pkt, &ul); break;
        case 5: ok = PACKET_get_net_4(pkt, &ul); break;
        case 6: ok = PACKET_get_net_8(pkt, &u64); if (ok) round_trip(u64); break;
        case 7: ok = PACKET_peek_net_8(pkt, &u64); break;
        case 8: ok = PACKET_get_quic_vlint(pkt, &u64); if (ok) round_trip(u64); break;
        case 9: ok = PACKET_peek_quic_vlint(pkt, &u64); break;
        case 10: ok = PACKET_skip_quic_vlint(pkt); break;
        case 11: ok = PACKET_get_bytes(pkt, &ptr, op >> 5); break;
        case 12: ok = PACKET_copy_bytes(pkt, copy, op >> 5); break;
        case 13: ok = PACKET_peek_copy_bytes(pkt, copy, op >> 5); break;
        case 14: ok = PACKET_forward(pkt, op >> 5); break;
        case 15: ok = PACKET_get_sub_packet(pkt, &sub, op >> 5); has_sub = true; break;
        case 16: ok = PACKET_get_length_prefixed_1(pkt, &sub); has_sub = true; break;
        case 17: ok = PACKET_get_length_prefixed_2(pkt, &sub); has_sub = true; break;
        case 18: ok = PACKET_get_length_prefixed_3(pkt, &sub); has_sub = true; break;
        case 19: ok = PACKET_as_length_prefixed_1(pkt, &sub); has_sub = true; break;
        case 20: ok = PACKET_as_length_prefixed_2(pkt, &sub); has_sub = true; break;
        case 21: ok = PACKET_get_quic_length_prefixed(pkt, &sub); has_sub = true; break;
        case 22: ok = PACKET_copy_all(pkt, copy, sizeof(copy), &sz); break;
        case 23: ok = PACKET_get_net_2_len(pkt, &sz); break;
        case 24: ok = PACKET_get_net_4_len(pkt, &sz); break;
        default: {
            ok = PACKET_contains_zero_byte(pkt) >= 0;
            unsigned char *dup = nullptr;
            size_t len = 0;
            // Only a failed allocation may make the copy fail, and it then
            // leaves nothing behind.
            if (PACKET_memdup(pkt, &dup, &len) != 1) {
                check(dup == nullptr && len == 0 && PACKET_remaining(pkt) > 0);
                break;
            }
            check(len == PACKET_remaining(pkt));
            if (len > 0)
                check(memcmp(dup, PACKET_data(pkt), len) == 0);
            TSRN_free(dup);
            break;
        }
        }
        check(inside(before, *pkt));
        if (!ok) {
            check(pkt->curr == before.curr && pkt->remaining == before.remaining);
            // A failed read means the input was short: step over one byte.
            if (!PACKET_forward(pkt, 1))
                break;
            continue;
        }
        if (has_sub) {
            check(inside(before, sub));
            if (depth < 8)
                run(&sub, depth + 1);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    PACKET pkt;
    if (!PACKET_buf_init(&pkt, data, size))
        return 0;
    run(&pkt, 0);
    return 0;
}
