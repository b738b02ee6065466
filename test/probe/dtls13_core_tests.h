// The connection tests of the DTLS 1.3 internals program, registered by
// its set-up: ACK content, history and loss recovery (dtls13_core_ack.cc),
// late and plaintext ACKs and the server's flights (dtls13_core_flight.cc).
#pragma once

namespace d13 {

// The parameter list decides how a test is registered. ADD_TEST takes a function without
// arguments, while one with an idx needs the indexed form, which calls it once for each value from
// 0 up to the count given. Changing a signature here therefore means changing the registration
// too.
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

// Key updates and the deferred install of write keys (dtls13_core_keyupdate.cc).
int test_dtls13_keyupdate_ack_defers_write_keys_ticket_ack_lost(void);
// These are plain declarations, so the compiler can't tell when a definition drifts from them. A
// definition with another parameter list, or outside namespace d13, counts as a different
// function, and the mismatch shows up only as an unresolved symbol at link time.
int test_dtls13_keyupdate_ack_defers_write_keys(void);
int test_dtls13_server_idle_waits_for_write_key_install(void);
int test_dtls13_requested_key_update_waits_for_write_key_install(void);
int test_dtls13_client_idle_waits_for_write_key_install(void);
int test_dtls13_keyupdate_ack_survives_entry_eviction(void);
int test_dtls13_keyupdate_ack_survives_pha_completion_eviction(void);
int test_dtls13_keyupdate_install_on_pha_cert_req_retirement(void);
int test_dtls13_server_keyupdate_preserves_ack(void);
int test_dtls13_server_keyupdate_preserves_pha(void);
int test_dtls13_server_keyupdate_preserves_pha_ticket(void);
int test_dtls13_server_keyupdate_pha_ticket_survives_retransmit(void);
int test_dtls13_server_keyupdate_pha_ticket_waits_for_earlier_ack(void);
int test_dtls13_keyupdate_ack_loss_recovers(int idx);
int test_dtls13_keyupdate_ack_history(int idx);
int test_dtls13_keyupdate_preserves_flight(int idx);
int test_dtls13_scheduled_keyupdate_shutdown(int idx);
int test_dtls13_reciprocal_keyupdate_waits_for_pending_install(int idx);
int test_dtls13_pending_write_completes_before_reciprocal_keyupdate(int idx);
int test_dtls13_overlapping_keyupdate_before_app_data(int idx);

}  // namespace d13
