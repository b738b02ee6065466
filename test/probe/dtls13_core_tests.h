// The connection tests of the DTLS 1.3 internals program, registered by
// its set-up: ACK content, history and loss recovery (dtls13_core_ack.cc),
// late and plaintext ACKs and the server's flights (dtls13_core_flight.cc).
#pragma once

namespace d13 {

int test_dtls13_ack_length(int idx);
int test_dtls13_ack_list_bound(void);
int test_dtls13_ack_bitmap_oob(void);
int test_dtls13_ack_records(int idx);
int test_dtls13_ack_coverage(int idx);
int test_dtls13_finished_ack_history(int idx);
int test_dtls13_finished_ack_loss_recovers(void);
int test_dtls13_pha_ack_retransmit(void);
int test_dtls13_pha_ack_stops_timer(void);
int test_dtls13_ticket_ack_history_fragmented(int idx);
int test_dtls13_ticket_ack_retransmit(int idx);
int test_dtls13_plaintext_ack_epoch(int idx);
int test_dtls13_delayed_server_ack(int idx);
int test_dtls13_reordered_ack(int idx);
int test_dtls13_server_flight_full_ack(void);
int test_dtls13_server_flight_partial_ack(void);
int test_dtls13_interrupted_retransmit_range(void);
int test_dtls13_hrr_lost_server_hello(int idx);

}  // namespace d13
