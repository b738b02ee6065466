// Epoch tests of the DTLS 1.3 internals program (dtls13_core_epochs.cc).
#pragma once

namespace d13 {

int test_dtls13_epoch0_app_data(void);
int test_dtls13_increment_epoch_max(void);
int test_dtls13_buffered_app_data_across_epochs(int idx);
int test_dtls_prev_epoch_allows_type(void);
int test_dtls_record_from_retained_epoch(void);
int test_dtls13_out_of_seq_retained_epoch(int idx);
int test_dtls13_retained_epoch_seq_match(void);
int test_dtls13_retained_epoch_app_data_rejected(void);
int test_dtls13_retained_epoch_ack_authority(void);
int test_dtls13_prev_epoch_rl_buffer_freed(void);

}  // namespace d13

// Application data behind post-handshake messages (dtls13_core_behind.cc).
namespace d13 {

int test_dtls13_client_keyupdate_app_data_classification(void);
int test_dtls13_reciprocal_keyupdate_app_data_classification(void);
int test_dtls13_reciprocal_keyupdate_no_app_data_classification(int idx);
int test_dtls13_simultaneous_keyupdate_app_data_classification(int idx);
int test_dtls13_ticket_app_data_classification(void);
int test_dtls13_pha_response_app_data_classification(void);

}  // namespace d13

// Post-handshake authentication (dtls13_core_pha.cc).
namespace d13 {

int test_dtls13_cert_req_preserves_flight(void);
int test_dtls13_cert_req_explicit_ack_preserves_ticket(void);
int test_dtls13_cert_req_finished_preserves_ticket(void);
int test_dtls13_pha_interleaved_app_data(int idx);
int test_dtls13_pha_second_request_survives_buffered_dispatch(void);
int test_dtls13_pha_defer_waits_for_write_key_install(void);
int test_dtls13_pha_completion_eviction_blocks_new_actions(void);
int test_dtls13_pha_install_failure(void);

}  // namespace d13

// Sent messages and the write layer they went out under (dtls13_core_wrl.cc).
namespace d13 {

int test_dtls13_active_epoch2_app_data(void);
int test_dtls13_pha_keyupdate_shared_wrl(int idx);

}  // namespace d13
