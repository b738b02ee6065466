// Internal calls of the server's extension code.
#pragma once

#include "../ext/ext_local.h"

// Takes group id with the client's share value as the key exchange: the
// chosen group and the peer's key. 1, or 0 after the alert.
int tls_accept_ksgroup(SSL_CONNECTION *s, uint16_t id, const PACKET *val);
// The group of the candidate list (in its order) that stands earliest in
// the preference list and is usable for TLS 1.3; *group 0 when none.
void tls_pick_hrr_candidate(SSL_CONNECTION *s, const uint16_t *pref, size_t npref,
                            const uint16_t *cand, size_t ncand, size_t *pref_idx,
                            size_t *cand_idx, uint16_t *group);
