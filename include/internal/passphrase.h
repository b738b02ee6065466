/*
 * Pass-phrase sources embedded in decoder, encoder and store contexts: an
 * explicit phrase, a PEM password callback, a provider callback or a prompt
 * method, turned into the one provider callback shape, with an optional
 * cache that serves every codec of one operation.
 */
#ifndef TESSARN_INTERNAL_PASSPHRASE_H
#define TESSARN_INTERNAL_PASSPHRASE_H

#include <stddef.h>
#include <tessarn/passphrase.h>
#include <tessarn/ui.h>

#ifdef __cplusplus
extern "C" {
#endif

enum tsrn_passphrase_source {
    is_expl_passphrase = 1,
    is_pem_password = 2,
    is_tsrn_passphrase = 3,
    is_ui_method = 4
};

struct tsrn_passphrase_data_st {
    int type;
    union {
        struct {
            char *passphrase_copy;
            size_t passphrase_len;
        } expl_passphrase;
        struct {
            pem_password_cb *password_cb;
            void *password_cbarg;
        } pem_password;
        struct {
            TSRN_PASSPHRASE_CALLBACK *passphrase_cb;
            void *passphrase_cbarg;
        } tsrn_passphrase;
        struct {
            const UI_METHOD *ui_method;
            void *ui_method_data;
        } ui_method;
    } _;
    unsigned int flags;
    char *cached_passphrase;
    size_t cached_passphrase_len;
};
typedef struct tsrn_passphrase_data_st tsrn_passphrase_data;

#define TSRN_PW_FLAG_CACHE 0x1

void tsrn_pw_clear_passphrase_data(tsrn_passphrase_data *data);
void tsrn_pw_clear_passphrase_cache(tsrn_passphrase_data *data);
/* Stores a copy of an explicit phrase (wiped when cleared); 1 or 0. */
int tsrn_pw_set_passphrase(tsrn_passphrase_data *data, const unsigned char *passphrase,
                           size_t passphrase_len);
int tsrn_pw_set_pem_password_cb(tsrn_passphrase_data *data, pem_password_cb *cb, void *cbarg);
int tsrn_pw_set_tsrn_passphrase_cb(tsrn_passphrase_data *data, TSRN_PASSPHRASE_CALLBACK *cb,
                                   void *cbarg);
int tsrn_pw_set_ui_method(tsrn_passphrase_data *data, const UI_METHOD *ui_method,
                          void *ui_data);
int tsrn_pw_enable_passphrase_caching(tsrn_passphrase_data *data);
int tsrn_pw_disable_passphrase_caching(tsrn_passphrase_data *data);

int tsrn_pw_get_passphrase(char *pass, size_t pass_size, size_t *pass_len,
                           const TSRN_PARAM params[], int verify, tsrn_passphrase_data *data);
/* Provider callback shapes over a record (arg): without and with verification. */
int tsrn_pw_passphrase_callback_dec(char *pass, size_t pass_size, size_t *pass_len,
                                    const TSRN_PARAM params[], void *arg);
int tsrn_pw_passphrase_callback_enc(char *pass, size_t pass_size, size_t *pass_len,
                                    const TSRN_PARAM params[], void *arg);
/* PEM callback shapes over a record (userdata), prompt info "PEM" and "PVK". */
int tsrn_pw_pem_password(char *buf, int size, int rwflag, void *userdata);
int tsrn_pw_pvk_password(char *buf, int size, int rwflag, void *userdata);

#ifdef __cplusplus
}
#endif
#endif
