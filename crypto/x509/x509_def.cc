// Default locations of the certificate area.
#include "internal/init.h"
#include "tessarn/x509.h"

const char *X509_get_default_cert_area(void)
{
    return tsrn_default_config_dir();
}
