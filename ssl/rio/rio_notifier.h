// The wake-up notifier: a connected socket pair whose read side is readable
// exactly while the notifier is signalled, so that a thread waiting for
// network readiness can be woken through the same wait.
#ifndef TESSARN_SSL_RIO_NOTIFIER_H
#define TESSARN_SSL_RIO_NOTIFIER_H

struct RIO_NOTIFIER {
    int rfd;  // read side: poll it for readability
    int wfd;  // write side: signals are written here
};

extern "C" {

// Creates the socket pair. On failure one error is recorded and both sides
// stay -1.
int tsrn_rio_notifier_init(RIO_NOTIFIER *nfy);
// Closes both sides (a notifier that is not set up is left alone).
void tsrn_rio_notifier_cleanup(RIO_NOTIFIER *nfy);
// Queues one zero byte: the read side becomes readable.
int tsrn_rio_notifier_signal(RIO_NOTIFIER *nfy);
// Drains every queued byte: the read side is no longer readable.
int tsrn_rio_notifier_unsignal(RIO_NOTIFIER *nfy);
// The read side, the descriptor to wait on.
int tsrn_rio_notifier_as_fd(const RIO_NOTIFIER *nfy);

}  // extern "C"

#endif
