// DTLS 1.3 internals: pairs of endpoints in one thread over memory-packet
// BIOs, paused between steps to drop, hold back, reorder, forge or inject
// records and to look at the connection's internal state (acknowledgement
// lists, sent-message queue, timers, record layers); and the record layer's
// building blocks on their own (priority queue, record-number masks and
// reconstruction). Arguments: the server's PEM certificate and key.
#include <cstring>

#include "dtls13_core_frame.h"
#include "dtls13_core_epochs.h"
#include "dtls13_core_tests.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/sslerr.h"

using namespace d13;

namespace {

// ---- Record-layer units ----

int test_pqueue_size(int idx)
{
    // Items go in unsorted and must come out by ascending priority. order holds indexes into
    // items, not priorities: 1, 2, 0, 3 picks the priorities 1, 2, 3, 4.
    static const uint64_t priorities[] = {3, 1, 2, 4};
    static const size_t order[] = {1, 2, 0, 3};
    // The function-level variables all stand before the first goto, because C++ does not let a
    // jump to end pass over an initialised declaration in the same scope.
    pqueue stack_queue{};
    pqueue other{};
    // Run 0 uses a queue from pqueue_create, run 1 a zero-initialised one on the stack, so both
    // ways of making a queue must behave alike. Only the created one is destroyed at the end.
    pqueue *queue = idx == 0 ? pqueue_create() : &stack_queue;
    pitem *items[TSRN_NELEM(priorities)] = {};
    pitem *duplicate = nullptr;
    int ok = 0;
    // Popping an empty queue must return null and leave the size at 0, so the size is read again
    // after the pop.
    if (!TEST_ptr(queue) || !TEST_size_t_eq(pqueue_size(queue), 0) || !TEST_ptr_null(pqueue_pop(queue))
        || !TEST_size_t_eq(pqueue_size(queue), 0))
        goto end;
    for (size_t i = 0; i < TSRN_NELEM(priorities); i++) {
        if (!TEST_ptr(items[i] = pitem_new_u64(priorities[i], nullptr))
            || !TEST_ptr_eq(pqueue_insert(queue, items[i]), items[i])
            || !TEST_size_t_eq(pqueue_size(queue), i + 1))
            goto end;
    }
    // Priority 2 is already queued as items[2], so the insert must return null and the size must
    // stay at 4. The refused item stays with the caller, which is why it has its own pointer and
    // its own release below.
    if (!TEST_ptr(duplicate = pitem_new_u64(2, nullptr))
        || !TEST_ptr_null(pqueue_insert(queue, duplicate))
        || !TEST_size_t_eq(pqueue_size(queue), TSRN_NELEM(priorities)))
        goto end;
    // Each item is peeked, popped and then passed through the second queue, which shows that a
    // popped item can be queued again elsewhere and that the two sizes are independent. In the
    // first round the item of priority 1 takes the main queue from 4 to 3, while the other goes to
    // 1 and back to 0.
    for (size_t i = 0; i < TSRN_NELEM(order); i++) {
        pitem *want = items[order[i]];
        if (!TEST_ptr_eq(pqueue_peek(queue), want) || !TEST_size_t_eq(pqueue_size(queue), 4 - i)
            || !TEST_ptr_eq(pqueue_pop(queue), want) || !TEST_size_t_eq(pqueue_size(queue), 3 - i)
            || !TEST_ptr_eq(pqueue_insert(&other, want), want)
            || !TEST_size_t_eq(pqueue_size(&other), 1) || !TEST_size_t_eq(pqueue_size(queue), 3 - i)
            || !TEST_ptr_eq(pqueue_pop(&other), want) || !TEST_size_t_eq(pqueue_size(&other), 0))
            goto end;
    }
    // Two pops in a row check that the size does not run below zero once the queue is drained.
    for (int i = 0; i < 2; i++) {
        if (!TEST_ptr_null(pqueue_pop(queue)) || !TEST_size_t_eq(pqueue_size(queue), 0))
            goto end;
    }
    // A drained queue must still accept items.
    if (!TEST_ptr_eq(pqueue_insert(queue, items[0]), items[0]) || !TEST_size_t_eq(pqueue_size(queue), 1)
        || !TEST_ptr_eq(pqueue_pop(queue), items[0]) || !TEST_size_t_eq(pqueue_size(queue), 0))
        goto end;
    ok = 1;
end:
    // Whatever a failed check left queued goes before the items are freed.
    while (queue != nullptr && pqueue_pop(queue) != nullptr) {
    }
    while (pqueue_pop(&other) != nullptr) {
    }
    // This covers both the items that were popped and, after an early failure, those drained just
    // above. The array starts out all null, so slots never filled hold no stray pointer.
    for (pitem *item : items)
        pitem_release(item);
    pitem_release(duplicate);
    if (idx == 0)
        pqueue_destroy(queue);
    return ok;
}

// Applying the record-number mask twice must give back the input. Since the number starts as zero,
// the first call leaves the bare mask in it, which must not be zero, and the second call with the
// same rec_data must cancel it. Both calls share one context, so the result may not depend on what
// the first call left behind there.
int test_dtls_crypt_sequence_number(int idx)
{
    static const char *const names[] = {"aes-128-ecb", "aes-256-ecb", "chacha20"};
    // One 32-byte key serves all three ciphers; aes-128-ecb takes just the first 16 bytes.
    static const unsigned char key[32] = {0x6b, 0x1e, 0x73, 0x0c, 0x95, 0x2a, 0x44, 0xd8, 0x31, 0xf0, 0x0e,
                                          0x5c, 0xa7, 0x62, 0x19, 0x8b, 0xe4, 0x3d, 0x70, 0x26, 0xb9, 0x51,
                                          0x0a, 0xcf, 0x88, 0x14, 0x6e, 0x3b, 0xd2, 0x97, 0x05, 0x4a};
    static const unsigned char iv[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe,
                                         0xef, 0xcd, 0xab, 0x89, 0x67, 0x45, 0x23, 0x01};
    unsigned char rec_data[16];
    for (size_t i = 0; i < sizeof(rec_data); i++)
        rec_data[i] = static_cast<unsigned char>(i);
    unsigned char initial_seq[2] = {0, 0};
    static const unsigned char zero_seq[2] = {0, 0};
    EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, names[idx], nullptr);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    const int ok = TEST_ptr(cipher) && TEST_ptr(ctx)
                   && TEST_true(EVP_CipherInit_ex(ctx, cipher, nullptr, key, iv, 1))
                   && TEST_int_eq(dtls_crypt_sequence_number(ctx, initial_seq, sizeof(initial_seq), rec_data), 1)
                   && TEST_mem_ne(initial_seq, sizeof(initial_seq), zero_seq, sizeof(zero_seq))
                   && TEST_int_eq(dtls_crypt_sequence_number(ctx, initial_seq, sizeof(initial_seq), rec_data), 1)
                   && TEST_mem_eq(initial_seq, sizeof(initial_seq), zero_seq, sizeof(zero_seq));
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    return ok;
}

// One reconstruction: the highest number so far, the low seqlen bytes of the new number, and the
// full number expected. The candidate closest to highest + 1 is expected, and a tie goes to the
// larger one. With highest 0xC7 and the single byte 0x48, the candidates 0x48 and 0x148 both lie
// 0x80 away from 0xC8, so the row expects 0x148.
struct seq_row {
    uint64_t highest;
    uint64_t truncated;
    uint64_t seqlen;
    uint64_t seq_num;
};

// Around the wrap of the 8- and 16-bit windows (19-28), below the previous
// window (29-32), at exactly half a window, where the larger candidate wins
// (33-36), and at the top of the 64-bit space (37-44).
const seq_row seq_rows[] = {
    {0x0, 0x0, 1, 0x0},
    {0x0, 0x1, 1, 0x1},
    {0x0, 0x7F, 1, 0x7F},
    {0x0, 0x80, 1, 0x80},
    {0x0, 0x81, 1, 0x81},
    {0x0, 0xFF, 1, 0xFF},
    {0x0, 0x0, 2, 0x0},
    {0x0, 0x1, 2, 0x1},
    {0x0, 0x7FFF, 2, 0x7FFF},
    {0x0, 0x8000, 2, 0x8000},
    {0x0, 0x8001, 2, 0x8001},
    {0x0, 0x8002, 2, 0x8002},
    {0x0, 0x9C40, 2, 0x9C40},
    {0x0, 0xFFFF, 2, 0xFFFF},
    {0x5, 0x6, 2, 0x6},
    {0x5, 0x6, 1, 0x6},
    {0xC8, 0xC9, 2, 0xC9},
    {0x1234, 0x1235, 2, 0x1235},
    {0xFE, 0xFF, 1, 0xFF},
    {0xFF, 0x0, 1, 0x100},
    {0x100, 0x1, 1, 0x101},
    {0x1FE, 0xFF, 1, 0x1FF},
    {0x1FF, 0x0, 1, 0x200},
    {0xFFFE, 0xFFFF, 2, 0xFFFF},
    {0xFFFF, 0x0, 2, 0x10000},
    {0x10000, 0x1, 2, 0x10001},
    {0x1FFFE, 0xFFFF, 2, 0x1FFFF},
    {0x1FFFF, 0x0, 2, 0x20000},
    {0x20000, 0x1, 2, 0x20001},
    {0x100, 0xFF, 2, 0xFF},
    {0x100, 0xFE, 2, 0xFE},
    {0x10010, 0xF, 2, 0x1000F},
    {0x12C, 0x28, 1, 0x128},
    {0xC7, 0x48, 1, 0x148},
    {0x12B, 0xAC, 1, 0x1AC},
    {0x180FF, 0x100, 2, 0x20100},
    {0x100FF, 0x8100, 2, 0x18100},
    {0xFFFFFFFFFFFFFFFF, 0x0, 2, 0xFFFFFFFFFFFF0000},
    {0xFFFFFFFFFFFFFFFF, 0xFFFF, 2, 0xFFFFFFFFFFFFFFFF},
    {0xFFFFFFFFFFFFFFFF, 0xFFC0, 2, 0xFFFFFFFFFFFFFFC0},
    {0xFFFFFFFFFFFFFFFF, 0x5, 1, 0xFFFFFFFFFFFFFF05},
    {0xFFFFFFFFFFFFFFFE, 0x0, 2, 0xFFFFFFFFFFFF0000},
    {0xFFFFFFFFFFFEFFFF, 0x0, 2, 0xFFFFFFFFFFFF0000},
    {0xFFFFFFFFFFFEFFFF, 0x1, 2, 0xFFFFFFFFFFFF0001},
    {0xFFFFFFFFFFFEFFFF, 0x8000, 2, 0xFFFFFFFFFFFF8000},
};

int test_seq_num_reconstruction(int idx)
{
    // idx has no bounds check here. The registration table runs this test 45 times, once per row,
    // so a row added without raising that count would not be run.
    const seq_row *t = &seq_rows[idx];
    const uint64_t seq_num = dtls13_reconstruct_seq_num(t->highest, t->truncated, t->seqlen);
    // Any seqlen other than 1 is treated as two bytes. The second check below holds whichever
    // window is chosen: the low bytes must equal what was sent, as in 0x148 & 0xFF = 0x48.
    const uint64_t mask = t->seqlen == 1 ? 0xFFu : 0xFFFFu;
    return TEST_uint64_eq(seq_num, t->seq_num) && TEST_uint64_eq(seq_num & mask, t->truncated);
}

// ---- The helpers checked on their own ----

struct dgram_case {
    const char *what;
    unsigned char bytes[20];
    size_t len;
    int ok;
    // These are compared only when the row expects success, so the zeros in refused rows are not
    // checked.
    size_t n0, n2;
};

// The lengths are worked out by hand. In the first unified row, one flag byte, two number bytes
// and two length bytes are followed by the two bytes that the length announces, 7 in all. In the
// mixed row, a 13-byte plaintext header and one body byte end at 14, and the unified record takes
// the last 2 of 16. Epoch 256 has a zero low byte, so reading that byte alone would mistake it for
// epoch 0.
const dgram_case dgram_cases[] = {
    {"empty datagram", {}, 0, 1, 0, 0},
    {"unified, epoch 2, 16-bit seq, length", {0x2E, 0, 1, 0, 2, 0xAA, 0xBB}, 7, 1, 0, 1},
    {"unified, epoch 2, 8-bit seq, to the end", {0x22, 5, 1, 2, 3}, 5, 1, 0, 1},
    {"unified, epoch 3", {0x2F, 0, 1, 0, 0}, 5, 0, 0, 0},
    {"unified, epoch 0", {0x2C, 0, 1, 0, 0}, 5, 0, 0, 0},
    {"unified with connection id", {0x3E, 0, 1, 0, 0}, 5, 0, 0, 0},
    {"unified, length field cut", {0x2E, 0, 1, 0}, 4, 0, 0, 0},
    {"unified, length beyond the datagram", {0x2E, 0, 1, 0, 5, 1}, 6, 0, 0, 0},
    {"plaintext, epoch 0, then unified", {22, 0xFE, 0xFD, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 9, 0x22, 7}, 16, 1, 1, 1},
    {"plaintext, epoch 1", {22, 0xFE, 0xFD, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, 13, 0, 0, 0},
    {"plaintext, epoch 256", {22, 0xFE, 0xFD, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 13, 0, 0, 0},
    {"plaintext header cut", {22, 0xFE, 0xFD, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 12, 0, 0, 0},
    {"plaintext length beyond the datagram", {22, 0xFE, 0xFD, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1}, 14, 0, 0, 0},
};

struct alloc_case {
    long delta;  // size asked, relative to one record layer
    int hit;     // the request fails (and disarms the hook)
};

// The order matters, because the hook stays armed from row to row. One byte less and one byte more
// must pass and leave it armed, the exact size then fails and disarms it, and the same size must
// succeed the next time.
const alloc_case alloc_cases[] = {{-1, 0}, {1, 0}, {0, 1}, {0, 0}};

int check_ack_bodies(void)
{
    // An empty list, then one plaintext and one epoch-2 record number.
    static const unsigned char empty[] = {0, 0};
    // The length 0x20 covers two record numbers of 16 bytes, each an 8-byte epoch followed by an
    // 8-byte sequence number. The lone 2 is the last byte of the second epoch.
    static const unsigned char one_each[34] = {0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                               0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0};
    // 64 numbers of 16 bytes after the 2-byte length come to 1026 bytes, and the last check
    // requires that to fill this buffer exactly.
    unsigned char ack[kAckBufLen];
    size_t acklen = 0;
    if (!build_client_ack(ack, sizeof(ack), 0, 0, 0, &acklen) || !TEST_mem_eq(ack, acklen, empty, sizeof(empty))
        || !build_client_ack(ack, sizeof(ack), 1, 0, 1, &acklen)
        || !TEST_mem_eq(ack, acklen, one_each, sizeof(one_each)))
        return 0;
    // A full buffer: 64 record numbers.
    return build_client_ack(ack, sizeof(ack), 32, 0, 32, &acklen) && TEST_size_t_eq(acklen, sizeof(ack));
}

// Checks the helper that places a record of the retained epoch in the server's read BIO: its size
// limit, the header it writes, and that it leaves the receive state alone.
int check_retained_injection(void)
{
    pair p;
    if (!p.connect(0) || !TEST_ptr(p.sc->rlayer.rrl))
        return 0;
    TSRN_RECORD_LAYER *prev = p.sc->rlayer.rrl->prev_epoch_rl;
    // The sizes below rely on a 16-byte tag.
    if (!TEST_ptr(prev) || !TEST_size_t_eq(prev->tag_len, 16))
        return 0;
    unsigned char content[43] = {};
    // Placing a record in the BIO is not receiving it, so the highest number seen must be the same
    // afterwards.
    const uint64_t before = prev->bitmap.max_seq_num;
    // With 42 content bytes the record is 5 header bytes, 42 of content, 1 for the inner type and
    // 16 of tag, 64 in all. With 43 it would be 65, which must be refused with nothing written.
    // The refusal is tried first, so that the pending count of 0 means something.
    if (!TEST_false(inject_at_retained_epoch(p.server, SSL3_RT_ACK, content, 43))
        || !TEST_size_t_eq(BIO_ctrl_pending(SSL_get_rbio(p.server)), 0)
        || !TEST_true(inject_at_retained_epoch(p.server, SSL3_RT_ACK, content, 42))
        || !TEST_uint64_eq(prev->bitmap.max_seq_num, before)
        || !TEST_size_t_eq(BIO_ctrl_pending(SSL_get_rbio(p.server)), 64))
        return 0;
    // The record waiting for the server: its header names the next new
    // number of the retained epoch once the mask is taken off.
    unsigned char rec[64];
    // The length field must read 42 + 1 + 16 = 59. The sequence number is unmasked in place, with
    // the ciphertext from rec + 5 as input, before it is compared; without a number cipher it is
    // read as it stands. The header carries 16 bits of it, hence the & 0xFFFF on the expected
    // value.
    if (!TEST_int_eq(BIO_read(SSL_get_rbio(p.server), rec, sizeof(rec)), 64)
        || !TEST_int_eq(rec[0], 0x2C | (prev->epoch & 3)) || !TEST_int_eq((rec[3] << 8) | rec[4], 59)
        || (prev->recnum_cipher_ctx != nullptr
            && !TEST_true(dtls_crypt_sequence_number(prev->recnum_cipher_ctx, rec + 1, 2, rec + 5)))
        || !TEST_int_eq((rec[1] << 8) | rec[2], static_cast<int>((before + 1) & 0xFFFF)))
        return 0;
    // The read above has taken the injected record out of the BIO, so the server does not meet it
    // when the connection is used again.
    return data_both_ways(p);
}

int test_dtls13_frame_helpers(void)
{
    int calls = 0;
    // The first call must return -1 and the later ones 1. The counter behind the argument pointer
    // goes up on each call, including the first.
    static const int cert_cb_results[] = {-1, 1, 1};
    for (size_t i = 0; i < TSRN_NELEM(cert_cb_results); i++) {
        if (!TEST_int_eq(counting_cert_cb(nullptr, &calls), cert_cb_results[i])
            || !TEST_int_eq(calls, static_cast<int>(i) + 1))
            return 0;
    }
    // The hook's state is global, so it is set here and does not depend on what an earlier test
    // left. The hook functions are called directly rather than installed as the allocator.
    pha_install_failure_armed = 1;
    pha_install_failure_hits = 0;
    for (const alloc_case &c : alloc_cases) {
        const size_t size = static_cast<size_t>(static_cast<long>(sizeof(TSRN_RECORD_LAYER)) + c.delta);
        const int armed_before = pha_install_failure_armed;
        void *block = pha_install_failure_malloc(size, __FILE__, __LINE__);
        const int failed = block == nullptr;
        pha_install_failure_free(block, __FILE__, __LINE__);
        // A hit must disarm the hook; any other request must leave the flag as it was, whether
        // armed or not.
        if (!TEST_int_eq(failed, c.hit)
            || !TEST_int_eq(pha_install_failure_armed, c.hit ? 0 : armed_before))
            return 0;
    }
    // Only the third row may count as a hit, although the fourth asks for the same size.
    if (!TEST_int_eq(pha_install_failure_hits, 1))
        return 0;
    for (const dgram_case &c : dgram_cases) {
        // No row expects 99, so a count that the helper leaves unset on success shows up as a
        // mismatch.
        size_t n0 = 99, n2 = 99;
        const int ok = count_dgram_records(c.bytes, c.len, &n0, &n2);
        if (!TEST_int_eq(ok, c.ok)) {
            TEST_info("datagram: %s", c.what);
            return 0;
        }
        if (ok && (!TEST_size_t_eq(n0, c.n0) || !TEST_size_t_eq(n2, c.n2))) {
            TEST_info("datagram: %s", c.what);
            return 0;
        }
    }
    return check_ack_bodies() && check_retained_injection();
}

// ---- Registration ----

struct registration {
    const char *name;
    int runs;  // 0: single
    // Only one of the two pointers is set, and runs decides which one setup_tests passes on, so a
    // runs of 0 with an iterated function would register a null pointer.
    int (*single)(void);
    int (*iterated)(int);
};

// #fn makes the registered name from the function itself, so the two cannot drift apart.
#define SINGLE(fn) {#fn, 0, fn, nullptr}
#define ITERATED(fn, n) {#fn, n, nullptr, fn}

// Each count must match the indexes its test accepts, since the tests use idx to pick a row or
// variant: 3 for the cipher names, 45 for the sequence-number rows.
const registration registrations[] = {
    ITERATED(test_pqueue_size, 2),
    ITERATED(test_dtls_crypt_sequence_number, 3),
    ITERATED(test_seq_num_reconstruction, 45),
    SINGLE(test_dtls13_epoch0_app_data),
    SINGLE(test_dtls13_active_epoch2_app_data),
    ITERATED(test_dtls13_ack_length, 4),
    SINGLE(test_dtls13_increment_epoch_max),
    ITERATED(test_dtls13_ack_coverage, 2),
    ITERATED(test_dtls13_ticket_ack_retransmit, 8),
    SINGLE(test_dtls13_pha_ack_retransmit),
    SINGLE(test_dtls13_ack_list_bound),
    ITERATED(test_dtls13_ack_records, 3),
    ITERATED(test_dtls13_keyupdate_ack_history, 2),
    ITERATED(test_dtls13_finished_ack_history, 2),
    ITERATED(test_dtls13_ticket_ack_history_fragmented, 2),
    SINGLE(test_dtls13_interrupted_retransmit_range),
    SINGLE(test_dtls13_ack_bitmap_oob),
    SINGLE(test_dtls13_finished_ack_loss_recovers),
    ITERATED(test_dtls13_keyupdate_ack_loss_recovers, 2),
    SINGLE(test_dtls13_prev_epoch_rl_buffer_freed),
    SINGLE(test_dtls_prev_epoch_allows_type),
    SINGLE(test_dtls_record_from_retained_epoch),
    ITERATED(test_dtls13_out_of_seq_retained_epoch, 3),
    SINGLE(test_dtls13_retained_epoch_seq_match),
    SINGLE(test_dtls13_retained_epoch_app_data_rejected),
    SINGLE(test_dtls13_retained_epoch_ack_authority),
    ITERATED(test_dtls13_hrr_lost_server_hello, 2),
    SINGLE(test_dtls13_server_flight_partial_ack),
    SINGLE(test_dtls13_server_flight_full_ack),
    ITERATED(test_dtls13_plaintext_ack_epoch, 3),
    ITERATED(test_dtls13_delayed_server_ack, 4),
    ITERATED(test_dtls13_reordered_ack, 4),
    ITERATED(test_dtls13_keyupdate_preserves_flight, 2),
    SINGLE(test_dtls13_cert_req_preserves_flight),
    ITERATED(test_dtls13_pha_keyupdate_shared_wrl, 2),
    SINGLE(test_dtls13_cert_req_finished_preserves_ticket),
    SINGLE(test_dtls13_cert_req_explicit_ack_preserves_ticket),
    SINGLE(test_dtls13_server_keyupdate_preserves_ack),
    SINGLE(test_dtls13_server_keyupdate_preserves_pha),
    SINGLE(test_dtls13_server_keyupdate_preserves_pha_ticket),
    SINGLE(test_dtls13_server_keyupdate_pha_ticket_waits_for_earlier_ack),
    SINGLE(test_dtls13_server_keyupdate_pha_ticket_survives_retransmit),
    SINGLE(test_dtls13_keyupdate_ack_defers_write_keys),
    SINGLE(test_dtls13_keyupdate_ack_defers_write_keys_ticket_ack_lost),
    SINGLE(test_dtls13_keyupdate_ack_survives_entry_eviction),
    SINGLE(test_dtls13_keyupdate_ack_survives_pha_completion_eviction),
    SINGLE(test_dtls13_keyupdate_install_on_pha_cert_req_retirement),
    SINGLE(test_dtls13_pha_install_failure),
    ITERATED(test_dtls13_pha_interleaved_app_data, 2),
    SINGLE(test_dtls13_pha_ack_stops_timer),
    SINGLE(test_dtls13_pha_second_request_survives_buffered_dispatch),
    SINGLE(test_dtls13_pha_defer_waits_for_write_key_install),
    SINGLE(test_dtls13_server_idle_waits_for_write_key_install),
    SINGLE(test_dtls13_client_idle_waits_for_write_key_install),
    SINGLE(test_dtls13_pha_completion_eviction_blocks_new_actions),
    SINGLE(test_dtls13_requested_key_update_waits_for_write_key_install),
    SINGLE(test_dtls13_reciprocal_keyupdate_app_data_classification),
    ITERATED(test_dtls13_reciprocal_keyupdate_no_app_data_classification, 2),
    ITERATED(test_dtls13_scheduled_keyupdate_shutdown, 2),
    ITERATED(test_dtls13_simultaneous_keyupdate_app_data_classification, 2),
    SINGLE(test_dtls13_pha_response_app_data_classification),
    SINGLE(test_dtls13_ticket_app_data_classification),
    SINGLE(test_dtls13_client_keyupdate_app_data_classification),
    ITERATED(test_dtls13_pending_write_completes_before_reciprocal_keyupdate, 2),
    ITERATED(test_dtls13_reciprocal_keyupdate_waits_for_pending_install, 8),
    ITERATED(test_dtls13_overlapping_keyupdate_before_app_data, 2),
    ITERATED(test_dtls13_buffered_app_data_across_epochs, 2),
};

}  // namespace

int test_global_init(void) { return 1; }

int setup_tests(void)
{
    // The assignments inside the condition fill variables shared with the connection tests, so
    // they must come before any test runs. A missing argument ends setup with nothing registered.
    if (!TEST_ptr(cert = test_get_argument(0)) || !TEST_ptr(privkey = test_get_argument(1)))
        return 0;
    // The build stops if an entry is added or dropped without changing this number, so a test
    // cannot vanish from the table unnoticed.
    static_assert(TSRN_NELEM(registrations) == 67);
    for (const registration &r : registrations) {
        const int ok = r.runs == 0 ? test_register_single(r.name, r.single)
                                   : test_register_iterated(r.name, r.iterated, r.runs, 1);
        if (!ok)
            return -1;
    }
    // Registered outside the table, so it is not part of the 67.
    return ADD_TEST(test_dtls13_frame_helpers);
}

void cleanup_tests(void) { bio_s_maybe_retry_release(); }
