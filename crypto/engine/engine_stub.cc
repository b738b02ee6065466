// The former engine interface and the engine accessors of other objects:
// names with fixed results only (see tessarn/engine.h). No engine object can
// exist, since ENGINE_new gives NULL.
#include "tessarn/engine.h"

extern "C" {

// A walk that starts here ends before its first step, as NULL is also what ENGINE_get_next gives
// at the end of a list.
ENGINE *ENGINE_get_first(void)
{
    return nullptr;
}

ENGINE *ENGINE_get_last(void)
{
    return nullptr;
}

ENGINE *ENGINE_get_next(ENGINE *)
{
    return nullptr;
}

ENGINE *ENGINE_get_prev(ENGINE *)
{
    return nullptr;
}

// The argument is not looked at and no reference is taken, so a caller that owns something still
// owns it after the 0.
int ENGINE_add(ENGINE *)
{
    return 0;
}

int ENGINE_remove(ENGINE *)
{
    return 0;
}

// The id is not read and no error is put on the error queue: the NULL is the caller's only sign
// that the lookup failed.
ENGINE *ENGINE_by_id(const char *)
{
    return nullptr;
}

unsigned int ENGINE_get_table_flags(void)
{
    return 0;
}

// This and the other register functions store nothing, so a later lookup such as
// ENGINE_get_default_RSA still gives NULL.
int ENGINE_register_RSA(ENGINE *)
{
    return 0;
}

int ENGINE_register_DSA(ENGINE *)
{
    return 0;
}

int ENGINE_register_EC(ENGINE *)
{
    return 0;
}

int ENGINE_register_DH(ENGINE *)
{
    return 0;
}

int ENGINE_register_RAND(ENGINE *)
{
    return 0;
}

int ENGINE_register_ciphers(ENGINE *)
{
    return 0;
}

int ENGINE_register_digests(ENGINE *)
{
    return 0;
}

int ENGINE_register_pkey_meths(ENGINE *)
{
    return 0;
}

int ENGINE_register_pkey_asn1_meths(ENGINE *)
{
    return 0;
}

int ENGINE_register_complete(ENGINE *)
{
    return 0;
}

int ENGINE_register_all_complete(void)
{
    return 0;
}

// The data pointer and the callback are ignored: nothing is written through the first and the
// second is not called.
int ENGINE_ctrl(ENGINE *, int, long, void *, void (*)(void))
{
    return 0;
}

int ENGINE_cmd_is_executable(ENGINE *, int)
{
    return 0;
}

// The last int makes no difference here. Whatever is passed for it, an unsupported command gives
// 0, so callers must be ready for failure on each command.
int ENGINE_ctrl_cmd(ENGINE *, const char *, long, void *, void (*)(void), int)
{
    return 0;
}

int ENGINE_ctrl_cmd_string(ENGINE *, const char *, const char *, int)
{
    return 0;
}

// With NULL here and from the lookups, the setters and getters below have no object to work on,
// which is why they can ignore their arguments.
ENGINE *ENGINE_new(void)
{
    return nullptr;
}

// The result is 0 for a NULL argument too, so clean-up code should not treat the result as an
// error.
int ENGINE_free(ENGINE *)
{
    return 0;
}

int ENGINE_up_ref(ENGINE *)
{
    return 0;
}

// The string is neither copied nor kept, so the caller may release it at once.
int ENGINE_set_id(ENGINE *, const char *)
{
    return 0;
}

int ENGINE_set_name(ENGINE *, const char *)
{
    return 0;
}

int ENGINE_set_RSA(ENGINE *, const struct rsa_meth_st *)
{
    return 0;
}

int ENGINE_set_DSA(ENGINE *, const struct dsa_method *)
{
    return 0;
}

int ENGINE_set_EC(ENGINE *, const struct ec_key_method_st *)
{
    return 0;
}

int ENGINE_set_DH(ENGINE *, const struct dh_method *)
{
    return 0;
}

int ENGINE_set_RAND(ENGINE *, const RAND_METHOD *)
{
    return 0;
}

// The function passed in is dropped, so neither this one nor those given to the next setters will
// be called through this interface.
int ENGINE_set_destroy_function(ENGINE *, ENGINE_GEN_INT_FUNC_PTR)
{
    return 0;
}

int ENGINE_set_init_function(ENGINE *, ENGINE_GEN_INT_FUNC_PTR)
{
    return 0;
}

int ENGINE_set_finish_function(ENGINE *, ENGINE_GEN_INT_FUNC_PTR)
{
    return 0;
}

int ENGINE_set_ctrl_function(ENGINE *, ENGINE_CTRL_FUNC_PTR)
{
    return 0;
}

int ENGINE_set_load_privkey_function(ENGINE *, ENGINE_LOAD_KEY_PTR)
{
    return 0;
}

int ENGINE_set_load_pubkey_function(ENGINE *, ENGINE_LOAD_KEY_PTR)
{
    return 0;
}

int ENGINE_set_load_ssl_client_cert_function(ENGINE *, ENGINE_SSL_CLIENT_CERT_PTR)
{
    return 0;
}

// A selector callback given here is not kept; ENGINE_get_ciphers returns NULL afterwards, not the
// pointer just set.
int ENGINE_set_ciphers(ENGINE *, ENGINE_CIPHERS_PTR)
{
    return 0;
}

int ENGINE_set_digests(ENGINE *, ENGINE_DIGESTS_PTR)
{
    return 0;
}

int ENGINE_set_pkey_meths(ENGINE *, ENGINE_PKEY_METHS_PTR)
{
    return 0;
}

int ENGINE_set_pkey_asn1_meths(ENGINE *, ENGINE_PKEY_ASN1_METHS_PTR)
{
    return 0;
}

int ENGINE_set_flags(ENGINE *, int)
{
    return 0;
}

int ENGINE_set_cmd_defns(ENGINE *, const ENGINE_CMD_DEFN *)
{
    return 0;
}

// Each call gives the same index 0 and none of the three callbacks is kept. ENGINE_set_ex_data
// stores nothing under that index and ENGINE_get_ex_data reads NULL from it.
int ENGINE_get_ex_new_index(long, void *, CRYPTO_EX_new *, CRYPTO_EX_dup *, CRYPTO_EX_free *)
{
    return 0;
}

int ENGINE_set_ex_data(ENGINE *, int, void *)
{
    return 0;
}

void *ENGINE_get_ex_data(const ENGINE *, int)
{
    return nullptr;
}

// Code that prints the id or name must check for NULL first, since there is no empty string in its
// place.
const char *ENGINE_get_id(const ENGINE *)
{
    return nullptr;
}

const char *ENGINE_get_name(const ENGINE *)
{
    return nullptr;
}

// NULL means that no method table is on offer; callers have to test it before they read a member.
const struct rsa_meth_st *ENGINE_get_RSA(const ENGINE *)
{
    return nullptr;
}

const struct dsa_method *ENGINE_get_DSA(const ENGINE *)
{
    return nullptr;
}

const struct ec_key_method_st *ENGINE_get_EC(const ENGINE *)
{
    return nullptr;
}

const struct dh_method *ENGINE_get_DH(const ENGINE *)
{
    return nullptr;
}

const RAND_METHOD *ENGINE_get_RAND(const ENGINE *)
{
    return nullptr;
}

// The result is a function pointer, so calling it without a NULL check would crash. The same holds
// for the other function getters here.
ENGINE_GEN_INT_FUNC_PTR ENGINE_get_destroy_function(const ENGINE *)
{
    return nullptr;
}

ENGINE_GEN_INT_FUNC_PTR ENGINE_get_init_function(const ENGINE *)
{
    return nullptr;
}

ENGINE_GEN_INT_FUNC_PTR ENGINE_get_finish_function(const ENGINE *)
{
    return nullptr;
}

ENGINE_CTRL_FUNC_PTR ENGINE_get_ctrl_function(const ENGINE *)
{
    return nullptr;
}

ENGINE_LOAD_KEY_PTR ENGINE_get_load_privkey_function(const ENGINE *)
{
    return nullptr;
}

ENGINE_LOAD_KEY_PTR ENGINE_get_load_pubkey_function(const ENGINE *)
{
    return nullptr;
}

ENGINE_SSL_CLIENT_CERT_PTR ENGINE_get_ssl_client_cert_function(const ENGINE *)
{
    return nullptr;
}

ENGINE_CIPHERS_PTR ENGINE_get_ciphers(const ENGINE *)
{
    return nullptr;
}

ENGINE_DIGESTS_PTR ENGINE_get_digests(const ENGINE *)
{
    return nullptr;
}

ENGINE_PKEY_METHS_PTR ENGINE_get_pkey_meths(const ENGINE *)
{
    return nullptr;
}

ENGINE_PKEY_ASN1_METHS_PTR ENGINE_get_pkey_asn1_meths(const ENGINE *)
{
    return nullptr;
}

// NULL is given for every cipher number, so the caller has to get its cipher from somewhere else.
const EVP_CIPHER *ENGINE_get_cipher(ENGINE *, int)
{
    return nullptr;
}

const EVP_MD *ENGINE_get_digest(ENGINE *, int)
{
    return nullptr;
}

const struct evp_pkey_method_st *ENGINE_get_pkey_meth(ENGINE *, int)
{
    return nullptr;
}

const struct evp_pkey_asn1_method_st *ENGINE_get_pkey_asn1_meth(ENGINE *, int)
{
    return nullptr;
}

const struct evp_pkey_asn1_method_st *ENGINE_get_pkey_asn1_meth_str(ENGINE *, const char *, int)
{
    return nullptr;
}

// The ENGINE pointer behind the first argument is not written, so the caller must have set it to
// NULL itself before reading it.
const struct evp_pkey_asn1_method_st *ENGINE_pkey_asn1_find_str(ENGINE **, const char *, int)
{
    return nullptr;
}

const ENGINE_CMD_DEFN *ENGINE_get_cmd_defns(const ENGINE *)
{
    return nullptr;
}

// Zero here cannot be told from a flag word with no bits set.
int ENGINE_get_flags(const ENGINE *)
{
    return 0;
}

// No functional reference is gained, so there is none to give back with ENGINE_finish.
int ENGINE_init(ENGINE *)
{
    return 0;
}

int ENGINE_finish(ENGINE *)
{
    return 0;
}

// The key id is not read and the UI method is not used, so no prompt appears before the NULL comes
// back.
EVP_PKEY *ENGINE_load_private_key(ENGINE *, const char *, UI_METHOD *, void *)
{
    return nullptr;
}

EVP_PKEY *ENGINE_load_public_key(ENGINE *, const char *, UI_METHOD *, void *)
{
    return nullptr;
}

// None of the output pointers is written on this failure; a caller that frees them afterwards must
// have set them to NULL beforehand.
int ENGINE_load_ssl_client_cert(ENGINE *, struct ssl_st *, STACK_OF(X509_NAME) *, X509 **, EVP_PKEY **, STACK_OF(X509) **, UI_METHOD *, void *)
{
    return 0;
}

// NULL tells the caller that no engine is the default, so it can go on with its ordinary
// implementation.
ENGINE *ENGINE_get_default_RSA(void)
{
    return nullptr;
}

ENGINE *ENGINE_get_default_DSA(void)
{
    return nullptr;
}

ENGINE *ENGINE_get_default_EC(void)
{
    return nullptr;
}

ENGINE *ENGINE_get_default_DH(void)
{
    return nullptr;
}

ENGINE *ENGINE_get_default_RAND(void)
{
    return nullptr;
}

ENGINE *ENGINE_get_cipher_engine(int)
{
    return nullptr;
}

ENGINE *ENGINE_get_digest_engine(int)
{
    return nullptr;
}

ENGINE *ENGINE_get_pkey_meth_engine(int)
{
    return nullptr;
}

ENGINE *ENGINE_get_pkey_asn1_meth_engine(int)
{
    return nullptr;
}

int ENGINE_set_default_RSA(ENGINE *)
{
    return 0;
}

int ENGINE_set_default_string(ENGINE *, const char *)
{
    return 0;
}

int ENGINE_set_default_DSA(ENGINE *)
{
    return 0;
}

int ENGINE_set_default_EC(ENGINE *)
{
    return 0;
}

int ENGINE_set_default_DH(ENGINE *)
{
    return 0;
}

int ENGINE_set_default_RAND(ENGINE *)
{
    return 0;
}

int ENGINE_set_default_ciphers(ENGINE *)
{
    return 0;
}

int ENGINE_set_default_digests(ENGINE *)
{
    return 0;
}

int ENGINE_set_default_pkey_meths(ENGINE *)
{
    return 0;
}

int ENGINE_set_default_pkey_asn1_meths(ENGINE *)
{
    return 0;
}

// The flag word is not examined: 0 comes back even when no bit is set.
int ENGINE_set_default(ENGINE *, unsigned int)
{
    return 0;
}

void *ENGINE_get_static_state(void)
{
    return nullptr;
}

int ENGINE_load_tessarn(void)
{
    return 0;
}

int ENGINE_load_dynamic(void)
{
    return 0;
}

int ENGINE_load_cryptodev(void)
{
    return 0;
}

int ENGINE_load_rdrand(void)
{
    return 0;
}

// The one function here that reports success: there are no strings to load, so start-up code that
// checks the result can carry on.
int ERR_load_ENGINE_strings(void)
{
    return 1;
}

// The key is left as it was, and the result is 0 even when the engine passed is NULL.
int EVP_PKEY_set1_engine(EVP_PKEY *, ENGINE *)
{
    return 0;
}

ENGINE *EVP_PKEY_get0_engine(const EVP_PKEY *)
{
    return nullptr;
}

ENGINE *DH_get0_engine(DH *)
{
    return nullptr;
}

ENGINE *RSA_get0_engine(const RSA *)
{
    return nullptr;
}

ENGINE *DSA_get0_engine(DSA *)
{
    return nullptr;
}

ENGINE *EC_KEY_get0_engine(const EC_KEY *)
{
    return nullptr;
}

const ENGINE *TSRN_STORE_LOADER_get0_engine(const TSRN_STORE_LOADER *)
{
    return nullptr;
}

// The random generator in use is not changed by this call, whatever the argument.
int RAND_set_rand_engine(ENGINE *)
{
    return 0;
}

// Neither the configuration nor the section and device strings are read, so a device named there
// has no effect and the caller sees 0.
int TS_CONF_set_crypto_device(CONF *, const char *, const char *)
{
    return 0;
}

int TS_CONF_set_default_engine(const char *)
{
    return 0;
}

}  // extern "C"
