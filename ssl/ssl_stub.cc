// The transport library: its sources arrive with the TLS subsystems.
#include "tessarn/crypto.h"
