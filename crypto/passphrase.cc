// Pass-phrase records: every source turned into the provider callback
// shape, one prompt per operation through the cache, and every copy wiped.
#include <string.h>

#include "internal/passphrase.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/params.h"

namespace {

// Prompts through the UI method (NULL: the default one); 1 or 0.
int do_ui_passphrase(char *pass, size_t pass_size, size_t *pass_len, const char *prompt_info,
                     int verify, const UI_METHOD *ui_method, void *ui_data)
{
    if (pass == nullptr || pass_size == 0 || pass_len == nullptr) {
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // UI lengths are ints and the prompt buffers hold one byte more than pass_size; this cap keeps
    // pass_size + 1 at 0x7fffffff or less, which still fits.
    if (pass_size > 0x7ffffffe)
        pass_size = 0x7ffffffe;
    int ret = 0;
    // What the exit path frees is declared before the first goto end, because C++ forbids a jump
    // past an initialised declaration that is still in scope at the label.
    char *prompt = nullptr;
    char *ipass = nullptr;
    char *vpass = nullptr;
    int prompt_idx;
    int res;
    unsigned long before = 0;
    UI *ui = UI_new();
    if (ui == nullptr) {
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_UI_LIB);
        return 0;
    }
    if (ui_method != nullptr) {
        UI_set_method(ui, ui_method);
        if (ui_data != nullptr)
            UI_add_user_data(ui, ui_data);
    }
    if ((prompt = UI_construct_prompt(ui, "pass phrase", prompt_info)) == nullptr) {
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_UI_LIB);
        goto end;
    }
    // The user types into a zeroed private buffer instead of pass, so pass is written only once
    // the whole dialogue has succeeded. The extra byte leaves room for a terminating NUL.
    if ((ipass = static_cast<char *>(TSRN_zalloc(pass_size + 1))) == nullptr)
        goto end;
    // A positive result is the number of strings held so far, so subtracting one gives this
    // string's index: the first returns 1 and gets index 0. A failing result of 0 or less turns
    // negative and is refused below.
    prompt_idx = UI_add_input_string(ui, prompt, UI_INPUT_FLAG_DEFAULT_PWD, ipass, 0,
                                     static_cast<int>(pass_size)) - 1;
    if (prompt_idx < 0) {
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_UI_LIB);
        goto end;
    }
    if (verify) {
        if ((vpass = static_cast<char *>(TSRN_zalloc(pass_size + 1))) == nullptr)
            goto end;
        // ipass is handed over as the text to compare with, so both buffers must stay alive until
        // UI_process has returned.
        if (UI_add_verify_string(ui, prompt, UI_INPUT_FLAG_DEFAULT_PWD, vpass, 0,
                                 static_cast<int>(pass_size), ipass) <= 0) {
            ERR_raise(ERR_LIB_CRYPTO, ERR_R_UI_LIB);
            goto end;
        }
    }
    // Taken right before UI_process, so that the -2 case can tell an error raised during the
    // dialogue from one that was already queued.
    before = ERR_peek_last_error();
    switch (UI_process(ui)) {
    case -2:
        // A pass-phrase source nested in this one (a caller's callback
        // wrapped twice) has said so already: the cancellation is one.
        if (const unsigned long last = ERR_peek_last_error();
            last != before && ERR_GET_LIB(last) == ERR_LIB_CRYPTO
            && ERR_GET_REASON(last) == ERR_GET_REASON(ERR_R_INTERRUPTED_OR_CANCELLED))
            break;
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_INTERRUPTED_OR_CANCELLED);
        break;
    case -1:
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_UI_LIB);
        break;
    default:
        res = UI_get_result_length(ui, prompt_idx);
        if (res < 0) {
            ERR_raise(ERR_LIB_CRYPTO, ERR_R_UI_LIB);
            break;
        }
        *pass_len = static_cast<size_t>(res);
        memcpy(pass, ipass, *pass_len);
        ret = 1;
        break;
    }
// Success and failure both leave through here. The typed copies are wiped over their full
// pass_size + 1 bytes, not just over the length entered.
end:
    TSRN_clear_free(vpass, pass_size + 1);
    TSRN_clear_free(ipass, pass_size + 1);
    TSRN_free(prompt);
    UI_free(ui);
    return ret;
}

// Adapts the record to the pem_password_cb convention: the length on success, -1 on failure.
// rwflag is passed on as verify, so a writer's non-zero flag makes a UI prompt ask twice. userdata
// must point to a tsrn_passphrase_data, since the cast cannot check it.
int pem_shape(char *buf, int size, int rwflag, void *userdata, const char *info)
{
    size_t len = 0;
    TSRN_PARAM params[] = {TSRN_PARAM_construct_utf8_string(TSRN_PASSPHRASE_PARAM_INFO,
                                                           const_cast<char *>(info), 0),
                           TSRN_PARAM_construct_end()};
    // A negative size would become a huge size_t in the cast below.
    if (size < 0)
        return -1;
    if (!tsrn_pw_get_passphrase(buf, static_cast<size_t>(size), &len, params, rwflag,
                                static_cast<tsrn_passphrase_data *>(userdata)))
        return -1;
    return static_cast<int>(len);
}

// Every setter: both pointers given, then a cleared record of the new type.
bool begin_source(tsrn_passphrase_data *data, const void *source, int type)
{
    // Checked before anything is cleared, so a call refused for a null pointer leaves the previous
    // source in place.
    if (data == nullptr || source == nullptr) {
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER);
        return false;
    }
    // Clearing also zeroes the flags and drops a phrase cached from the former source, so caching
    // has to be enabled after the source is set, not before.
    tsrn_pw_clear_passphrase_data(data);
    data->type = type;
    return true;
}

}  // namespace

extern "C" {

// Only the explicit source owns memory; callbacks, their arguments and UI methods are borrowed and
// merely forgotten. The type must be read before the memset, as it tells whether there is a copy
// to wipe.
void tsrn_pw_clear_passphrase_data(tsrn_passphrase_data *data)
{
    if (data == nullptr)
        return;
    if (data->type == is_expl_passphrase)
        TSRN_clear_free(data->_.expl_passphrase.passphrase_copy,
                        data->_.expl_passphrase.passphrase_len);
    tsrn_pw_clear_passphrase_cache(data);
    memset(data, 0, sizeof(*data));
}

// The recorded length is left as it was, so the pointer is what says whether a cached phrase
// exists and must be tested before the length is used. data must not be null here.
void tsrn_pw_clear_passphrase_cache(tsrn_passphrase_data *data)
{
    TSRN_clear_free(data->cached_passphrase, data->cached_passphrase_len);
    data->cached_passphrase = nullptr;
}

int tsrn_pw_set_passphrase(tsrn_passphrase_data *data, const unsigned char *passphrase,
                           size_t passphrase_len)
{
    if (!begin_source(data, passphrase, is_expl_passphrase))
        return 0;
    // An empty phrase still gets a one-byte block. Its pointer is then non-null, and
    // tsrn_pw_get_passphrase takes it for a phrase of length 0 instead of a missing one.
    char *copy = static_cast<char *>(TSRN_malloc(passphrase_len == 0 ? 1 : passphrase_len));
    if (copy == nullptr) {
        // The former source is already gone at this point; resetting the type keeps the record
        // from claiming an explicit phrase it does not hold.
        data->type = 0;
        return 0;
    }
    memcpy(copy, passphrase, passphrase_len);
    data->_.expl_passphrase.passphrase_copy = copy;
    data->_.expl_passphrase.passphrase_len = passphrase_len;
    return 1;
}

// cb and cbarg are kept as plain pointers, so whatever they refer to must stay valid while the
// record is in use. Only cb is checked; cbarg may be null.
int tsrn_pw_set_pem_password_cb(tsrn_passphrase_data *data, pem_password_cb *cb, void *cbarg)
{
    if (!begin_source(data, reinterpret_cast<const void *>(cb), is_pem_password))
        return 0;
    data->_.pem_password.password_cb = cb;
    data->_.pem_password.password_cbarg = cbarg;
    return 1;
}

int tsrn_pw_set_tsrn_passphrase_cb(tsrn_passphrase_data *data, TSRN_PASSPHRASE_CALLBACK *cb,
                                   void *cbarg)
{
    if (!begin_source(data, reinterpret_cast<const void *>(cb), is_tsrn_passphrase))
        return 0;
    data->_.tsrn_passphrase.passphrase_cb = cb;
    data->_.tsrn_passphrase.passphrase_cbarg = cbarg;
    return 1;
}

// A null ui_data is accepted; do_ui_passphrase then attaches no user data to the UI.
int tsrn_pw_set_ui_method(tsrn_passphrase_data *data, const UI_METHOD *ui_method, void *ui_data)
{
    if (!begin_source(data, ui_method, is_ui_method))
        return 0;
    data->_.ui_method.ui_method = ui_method;
    data->_.ui_method.ui_method_data = ui_data;
    return 1;
}

int tsrn_pw_enable_passphrase_caching(tsrn_passphrase_data *data)
{
    data->flags |= TSRN_PW_FLAG_CACHE;
    return 1;
}

// A phrase already stored stays in memory and is answered again if caching is switched back on;
// tsrn_pw_clear_passphrase_cache is what removes it.
int tsrn_pw_disable_passphrase_caching(tsrn_passphrase_data *data)
{
    data->flags &= ~TSRN_PW_FLAG_CACHE;
    return 1;
}

// Sources are tried in a fixed order: the explicit copy, the cache, then the configured callback
// or UI. The first two never prompt, so verify has no effect on them.
int tsrn_pw_get_passphrase(char *pass, size_t pass_size, size_t *pass_len,
                           const TSRN_PARAM params[], int verify, tsrn_passphrase_data *data)
{
    if (data == nullptr || pass == nullptr || pass_len == nullptr) {
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (data->type == is_expl_passphrase && data->_.expl_passphrase.passphrase_copy != nullptr) {
        // A buffer that is too small gets a truncated phrase and the call still succeeds: 12 bytes
        // stored and a pass_size of 8 give *pass_len = 8.
        size_t n = data->_.expl_passphrase.passphrase_len;
        *pass_len = n < pass_size ? n : pass_size;
        memcpy(pass, data->_.expl_passphrase.passphrase_copy, *pass_len);
        return 1;
    }
    if ((data->flags & TSRN_PW_FLAG_CACHE) != 0 && data->cached_passphrase != nullptr) {
        size_t n = data->cached_passphrase_len;
        *pass_len = n < pass_size ? n : pass_size;
        memcpy(pass, data->cached_passphrase, *pass_len);
        return 1;
    }

    int ret = 0;
    // This callback already has the provider shape and receives params untouched; for the other
    // sources only the prompt info is taken from them.
    if (data->type == is_tsrn_passphrase) {
        ret = data->_.tsrn_passphrase.passphrase_cb(pass, pass_size, pass_len, params,
                                                    data->_.tsrn_passphrase.passphrase_cbarg);
    } else {
        const char *prompt_info = nullptr;
        const TSRN_PARAM *p = params == nullptr
                                  ? nullptr
                                  : TSRN_PARAM_locate_const(params, TSRN_PASSPHRASE_PARAM_INFO);
        if (p != nullptr) {
            // p->data is used as text below, so a parameter of another type is refused before any
            // prompt appears.
            if (p->data_type != TSRN_PARAM_UTF8_STRING) {
                ERR_raise_data(ERR_LIB_CRYPTO, ERR_R_PASSED_INVALID_ARGUMENT,
                               "Prompt info data type incorrect");
                return 0;
            }
            prompt_info = static_cast<const char *>(p->data);
        }
        UI_METHOD *allocated = nullptr;
        const UI_METHOD *ui_method = nullptr;
        void *ui_data = nullptr;
        if (data->type == is_pem_password) {
            // Turns the PEM callback into a UI method so that both remaining sources share
            // do_ui_passphrase. The wrapper is a new object owned here and has to be destroyed
            // after the prompt, whatever its result.
            allocated = UI_UTIL_wrap_read_pem_callback(data->_.pem_password.password_cb, verify);
            if (allocated == nullptr) {
                ERR_raise(ERR_LIB_CRYPTO, ERR_R_UI_LIB);
                return 0;
            }
            ui_method = allocated;
            ui_data = data->_.pem_password.password_cbarg;
        } else if (data->type == is_ui_method) {
            ui_method = data->_.ui_method.ui_method;
            ui_data = data->_.ui_method.ui_method_data;
        } else {
            ERR_raise_data(ERR_LIB_CRYPTO, ERR_R_PASSED_INVALID_ARGUMENT,
                           "No password method specified");
            return 0;
        }
        ret = do_ui_passphrase(pass, pass_size, pass_len, prompt_info, verify, ui_method,
                               ui_data);
        UI_destroy_method(allocated);
    }

    // Only a phrase that was really obtained is stored; a failed or cancelled prompt leaves the
    // cache as it was, so the next call asks again.
    if (ret && (data->flags & TSRN_PW_FLAG_CACHE) != 0) {
        if (data->cached_passphrase == nullptr || *pass_len > data->cached_passphrase_len) {
            // One byte is added for the NUL written below: a 6-byte phrase takes 7 bytes, while
            // the recorded length stays 6.
            void *grown = TSRN_clear_realloc(data->cached_passphrase,
                                             data->cached_passphrase == nullptr
                                                 ? 0
                                                 : data->cached_passphrase_len,
                                             *pass_len + 1);
            if (grown == nullptr) {
                // If the phrase cannot be cached the call fails as a whole, and the caller's
                // buffer is wiped so that no phrase is left behind a failure result.
                TESSARN_wipe(pass, *pass_len);
                return 0;
            }
            data->cached_passphrase = static_cast<char *>(grown);
        }
        memcpy(data->cached_passphrase, pass, *pass_len);
        data->cached_passphrase[*pass_len] = '\0';
        data->cached_passphrase_len = *pass_len;
    }
    return ret;
}

// arg must be the tsrn_passphrase_data record. Decryption passes verify as 0, so a phrase is typed
// once.
int tsrn_pw_passphrase_callback_dec(char *pass, size_t pass_size, size_t *pass_len,
                                    const TSRN_PARAM params[], void *arg)
{
    return tsrn_pw_get_passphrase(pass, pass_size, pass_len, params, 0,
                                  static_cast<tsrn_passphrase_data *>(arg));
}

// Encryption passes verify as 1: a mistyped phrase would otherwise go unnoticed until the data had
// to be decrypted.
int tsrn_pw_passphrase_callback_enc(char *pass, size_t pass_size, size_t *pass_len,
                                    const TSRN_PARAM params[], void *arg)
{
    return tsrn_pw_get_passphrase(pass, pass_size, pass_len, params, 1,
                                  static_cast<tsrn_passphrase_data *>(arg));
}

// Differs from tsrn_pw_pvk_password only in the info text shown in the prompt.
int tsrn_pw_pem_password(char *buf, int size, int rwflag, void *userdata)
{
    return pem_shape(buf, size, rwflag, userdata, "PEM");
}

int tsrn_pw_pvk_password(char *buf, int size, int rwflag, void *userdata)
{
    return pem_shape(buf, size, rwflag, userdata, "PVK");
}

}  // extern "C"
