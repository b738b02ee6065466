// Configuration commands: the command context, the 61-row command table,
// the command lookup with its prefixes, the switches and SSL_CONF_cmd.
#include <cstring>

#include "conf_local.h"
#include "../ssl_later.h"
#include "tessarn/err.h"
#include "tessarn/str.h"

namespace {

// Turns a textual command name and value into a change on a connection or context. SSL_CONF_cmd
// strips the prefix, looks the rest up in kCommands, and then either applies a switch through the
// pointers held in the command context or hands the row and value to ssl_conf_action. Those
// pointers are set by aim, which the two target setters call, so a target has to be chosen before
// commands can change anything. The flags decide which rows are visible and whether names are
// matched in command-line or file form, so they too must be set before the first command.
constexpr uint32_t kClient = SSL_CONF_FLAG_CLIENT, kServer = SSL_CONF_FLAG_SERVER,
                   kCert = SSL_CONF_FLAG_CERTIFICATE;
enum ValueType { kText = 1, kFile = 2, kDir = 3, kNone = 4, kStore = 5 };

// A null name means the command cannot be reached in that form. The switches have no file name, so
// they match only under SSL_CONF_FLAG_CMDLINE, while "Protocol" has no command-line name and
// matches only under SSL_CONF_FLAG_FILE.
struct CmdRow {
    const char *file_name;
    const char *cmd_name;
    // Every bit set here must also be set in the context, so "DHParameters" with kServer | kCert
    // needs both the server and the certificate flag.
    uint32_t flags;
    ValueType type;
};

// Rows 0-30 are the switches, in the order of kSwitches.
constexpr CmdRow kCommands[] = {
    {nullptr, "no_ssl3", 0, kNone},
    {nullptr, "no_tls1", 0, kNone},
    {nullptr, "no_tls1_1", 0, kNone},
    {nullptr, "no_tls1_2", 0, kNone},
    {nullptr, "no_tls1_3", 0, kNone},
    {nullptr, "bugs", 0, kNone},
    {nullptr, "no_comp", 0, kNone},
    {nullptr, "comp", 0, kNone},
    {nullptr, "no_tx_cert_comp", 0, kNone},
    {nullptr, "tx_cert_comp", 0, kNone},
    {nullptr, "no_rx_cert_comp", 0, kNone},
    {nullptr, "rx_cert_comp", 0, kNone},
    {nullptr, "ecdh_single", kServer, kNone},
    {nullptr, "no_ticket", 0, kNone},
    {nullptr, "serverpref", kServer, kNone},
    {nullptr, "legacy_renegotiation", 0, kNone},
    {nullptr, "client_renegotiation", kServer, kNone},
    {nullptr, "legacy_server_connect", kClient, kNone},
    {nullptr, "no_renegotiation", 0, kNone},
    {nullptr, "no_resumption_on_reneg", kServer, kNone},
    {nullptr, "no_legacy_server_connect", kClient, kNone},
    {nullptr, "allow_no_dhe_kex", 0, kNone},
    {nullptr, "prefer_no_dhe_kex", 0, kNone},
    {nullptr, "prioritize_chacha", kServer, kNone},
    {nullptr, "strict", 0, kNone},
    {nullptr, "no_middlebox", 0, kNone},
    {nullptr, "anti_replay", kServer, kNone},
    {nullptr, "no_anti_replay", kServer, kNone},
    {nullptr, "no_etm", 0, kNone},
    {nullptr, "no_ems", 0, kNone},
    {nullptr, "legacy_ec_point_formats", 0, kNone},
    {"SignatureAlgorithms", "sigalgs", 0, kText},
    {"ClientSignatureAlgorithms", "client_sigalgs", 0, kText},
    {"Curves", "curves", 0, kText},
    {"Groups", "groups", 0, kText},
    {"ECDHParameters", "named_curve", kServer, kText},
    {"CipherString", "cipher", 0, kText},
    {"Ciphersuites", "ciphersuites", 0, kText},
    {"Protocol", nullptr, 0, kText},
    {"MinProtocol", "min_protocol", 0, kText},
    {"MaxProtocol", "max_protocol", 0, kText},
    {"Options", nullptr, 0, kText},
    {"VerifyMode", nullptr, 0, kText},
    {"Certificate", "cert", kCert, kFile},
    {"PrivateKey", "key", kCert, kFile},
    {"ServerInfoFile", nullptr, kServer | kCert, kFile},
    {"ChainCAPath", "chainCApath", kCert, kDir},
    {"ChainCAFile", "chainCAfile", kCert, kFile},
    {"ChainCAStore", "chainCAstore", kCert, kStore},
    {"VerifyCAPath", "verifyCApath", kCert, kDir},
    {"VerifyCAFile", "verifyCAfile", kCert, kFile},
    {"VerifyCAStore", "verifyCAstore", kCert, kStore},
    {"RequestCAFile", "requestCAFile", kCert, kFile},
    {"ClientCAFile", nullptr, kServer | kCert, kFile},
    {"RequestCAPath", nullptr, kCert, kDir},
    {"ClientCAPath", nullptr, kServer | kCert, kDir},
    {"RequestCAStore", "requestCAStore", kCert, kStore},
    {"ClientCAStore", nullptr, kServer | kCert, kStore},
    {"DHParameters", "dhparam", kServer | kCert, kFile},
    {"RecordPadding", "record_padding", 0, kText},
    {"NumTickets", "num_tickets", kServer, kText},
};
constexpr int kCommandCount = sizeof(kCommands) / sizeof(kCommands[0]);
// Rows are passed to ssl_conf_action by index, so adding, removing or moving one changes what the
// later numbers mean. The assertion catches a changed count but not a changed order.
static_assert(kCommandCount == 61);
constexpr int kSwitchCount = 31;

enum SwitchKind { kSetOption, kClearOption, kSetCertFlag };
struct Switch {
    // 64 bits wide because some options lie above bit 31, such as 0x1000000000.
    uint64_t value;
    SwitchKind kind;
};
// Indexed by the row number in kCommands, so both tables must change together. Opposite commands
// share one bit: row 6, "no_comp", sets 0x20000 and row 7, "comp", clears it. Row 12,
// "ecdh_single", has the value 0, so it is accepted but changes no option.
constexpr Switch kSwitches[kSwitchCount] = {
    {0x2000000, kSetOption},    {0x4000000, kSetOption},    {0x10000000, kSetOption},
    {0x8000000, kSetOption},    {0x20000000, kSetOption},   {0x80000840, kSetOption},
    {0x20000, kSetOption},      {0x20000, kClearOption},    {0x100000000, kSetOption},
    {0x100000000, kClearOption}, {0x200000000, kSetOption}, {0x200000000, kClearOption},
    {0, kSetOption},            {0x4000, kSetOption},       {0x400000, kSetOption},
    {0x40000, kSetOption},      {0x100, kSetOption},        {0x4, kSetOption},
    {0x40000000, kSetOption},   {0x10000, kSetOption},      {0x4, kClearOption},
    {0x400, kSetOption},        {0x800000000, kSetOption},  {0x200000, kSetOption},
    {0x1, kSetCertFlag},        {0x100000, kClearOption},   {0x1000000, kClearOption},
    {0x1000000, kSetOption},    {0x80000, kSetOption},      {0x1, kSetOption},
    {0x1000000000, kSetOption},
};

// Compares at most n bytes, folding only A to Z, so the result does not depend on the locale: 'S'
// (83) becomes 115 and equals 's'.
int ascii_ncasecmp(const char *a, const char *b, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        // The cast keeps bytes above 127 from turning negative where char is signed.
        int ca = (unsigned char)a[i], cb = (unsigned char)b[i];
        ca = ca >= 'A' && ca <= 'Z' ? ca + 32 : ca;
        cb = cb >= 'A' && cb <= 'Z' ? cb + 32 : cb;
        // The zero test also stops at a terminator common to both strings, so nothing is read past
        // their ends when they are shorter than n.
        if (ca != cb || ca == 0)
            return ca - cb;
    }
    return 0;
}

// A skipped row is treated as if it did not exist, so a server command given to a client-only
// context ends as an unknown command (-2), not as a bad value.
bool skipped(const SSL_CONF_CTX *cctx, const CmdRow &row)
{
    return ((row.flags & kClient) != 0 && (cctx->flags & kClient) == 0)
           || ((row.flags & kServer) != 0 && (cctx->flags & kServer) == 0)
           || ((row.flags & kCert) != 0 && (cctx->flags & kCert) == 0);
}

// The row of a command, or -1. The name has passed the prefix check.
int lookup(const SSL_CONF_CTX *cctx, const char *name)
{
    // The first visible match wins. With both name flags set, each row is tried in its
    // command-line form and then in its file form.
    for (int i = 0; i < kCommandCount; i++) {
        const CmdRow &row = kCommands[i];
        if (skipped(cctx, row))
            continue;
        if ((cctx->flags & SSL_CONF_FLAG_CMDLINE) != 0) {
            // Command-line names are case-sensitive, unlike file names: "CERT" does not match
            // "cert", but "certificate" matches "Certificate".
            if (row.cmd_name != nullptr && strcmp(row.cmd_name, name) == 0)
                return i;
        }
        if ((cctx->flags & SSL_CONF_FLAG_FILE) != 0) {
            if (row.file_name != nullptr && TESSARN_ascii_casecmp(row.file_name, name) == 0)
                return i;
        }
    }
    return -1;
}

// Strips the prefix (or the command line's dash); null when the name does
// not carry it.
const char *strip_prefix(const SSL_CONF_CTX *cctx, const char *cmd)
{
    const size_t len = strlen(cmd);
    if (cctx->prefix != nullptr) {
        // The name must be longer than the prefix, so a prefix on its own is rejected. This also
        // ensures that the comparison below has prefixlen bytes to look at.
        if (len <= cctx->prefixlen)
            return nullptr;
        // The prefix follows the same case rule as the names in lookup. When a prefix is set, the
        // dash is not stripped separately, so a command-line prefix has to include it if users
        // type one: with "-ssl_", "-ssl_cipher" becomes "cipher".
        const bool cmdline = (cctx->flags & SSL_CONF_FLAG_CMDLINE) != 0;
        const bool match = cmdline ? strncmp(cmd, cctx->prefix, cctx->prefixlen) == 0
                                   : ascii_ncasecmp(cmd, cctx->prefix, cctx->prefixlen) == 0;
        return match ? cmd + cctx->prefixlen : nullptr;
    }
    if ((cctx->flags & SSL_CONF_FLAG_CMDLINE) != 0) {
        // A lone "-" holds no name and is refused. Only one dash is removed, so "--cipher" becomes
        // "-cipher" and finds no row.
        if (cmd[0] != '-' || cmd[1] == '\0')
            return nullptr;
        return cmd + 1;
    }
    return cmd;
}

int apply_switch(SSL_CONF_CTX *cctx, int row)
{
    // The row indexes kSwitches directly, so it is checked here as well as in the caller.
    if (row < 0 || row >= kSwitchCount) {
        ERR_raise_data(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR, "ctrl_switch_option");
        return 0;
    }
    const Switch &sw = kSwitches[row];
    switch (sw.kind) {
    // A missing target field is not an error: the switch counts as accepted and nothing is
    // written.
    case kSetOption:
        if (cctx->poptions != nullptr)
            *cctx->poptions |= sw.value;
        break;
    case kClearOption:
        // The complement is taken on the 64-bit value, so the options in the upper half survive
        // the mask.
        if (cctx->poptions != nullptr)
            *cctx->poptions &= ~sw.value;
        break;
    case kSetCertFlag:
        if (cctx->pcert_flags != nullptr)
            *cctx->pcert_flags |= (uint32_t)sw.value;
        break;
    }
    return 1;
}

// Leaves the array null and the count zero, so it can run again before new slots are allocated.
// Both aim and SSL_CONF_CTX_free rely on it.
void forget_files(SSL_CONF_CTX *cctx)
{
    for (size_t i = 0; i < cctx->num_cert_filename; i++)
        TSRN_free(cctx->cert_filename[i]);
    TSRN_free(cctx->cert_filename);
    cctx->cert_filename = nullptr;
    cctx->num_cert_filename = 0;
}

// The context borrows addresses inside the target, so commands write straight into its fields. It
// owns neither the target nor those fields, and the target must stay alive until the context is
// aimed elsewhere or is no longer used for commands.
void aim(SSL_CONF_CTX *cctx, SSL_CTX *ctx, SSL *ssl, SSL_CONNECTION *sc)
{
    // The recorded file names belong to the old target's key slots, whose number may differ, so
    // they go before the new target is installed.
    forget_files(cctx);
    cctx->ctx = ctx;
    cctx->ssl = ssl;
    size_t slots = 0;
    if (sc != nullptr) {
        cctx->poptions = &sc->options;
        cctx->min_version = &sc->min_proto_version;
        cctx->max_version = &sc->max_proto_version;
        cctx->pcert_flags = &sc->cert->cert_flags;
        cctx->pvfy_flags = &sc->verify_mode;
        slots = sc->ssl_pkey_num;
    } else if (ctx != nullptr) {
        cctx->poptions = &ctx->options;
        cctx->min_version = &ctx->min_proto_version;
        cctx->max_version = &ctx->max_proto_version;
        cctx->pcert_flags = &ctx->cert->cert_flags;
        cctx->pvfy_flags = &ctx->verify_mode;
        slots = ctx->ssl_pkey_num;
    } else {
        // Without a target the pointers are cleared, so that no later command writes into the
        // previous one.
        cctx->poptions = nullptr;
        cctx->min_version = cctx->max_version = nullptr;
        cctx->pcert_flags = nullptr;
        cctx->pvfy_flags = nullptr;
    }
    if (slots != 0) {
        cctx->cert_filename = static_cast<char **>(TSRN_zalloc(slots * sizeof(char *)));
        // The count is set only once the array exists. After a failed allocation it stays 0, and
        // aim has no return value to report that.
        if (cctx->cert_filename != nullptr)
            cctx->num_cert_filename = slots;
    }
}

}  // namespace

extern "C" {

// Zeroed memory is the valid starting state: no flags, no prefix, no target and no file names.
// Returns null when the allocation fails.
SSL_CONF_CTX *SSL_CONF_CTX_new(void)
{
    return static_cast<SSL_CONF_CTX *>(TSRN_zalloc(sizeof(SSL_CONF_CTX)));
}

// Releases what the context owns, which is the file names, the prefix and the collected CA names.
// The target is left alone.
void SSL_CONF_CTX_free(SSL_CONF_CTX *cctx)
{
    if (cctx == nullptr)
        return;
    forget_files(cctx);
    TSRN_free(cctx->prefix);
    TESSARN_sk_pop_free(cctx->canames, reinterpret_cast<TESSARN_sk_freefunc>(X509_NAME_free));
    TSRN_free(cctx);
}

// Flags only accumulate, and the merged set is returned. If SSL_CONF_FLAG_FILE is already set,
// passing SSL_CONF_FLAG_CMDLINE | SSL_CONF_FLAG_CLIENT adds only the client flag.
unsigned int SSL_CONF_CTX_set_flags(SSL_CONF_CTX *cctx, unsigned int flags)
{
    const uint32_t names = SSL_CONF_FLAG_CMDLINE | SSL_CONF_FLAG_FILE;
    if ((cctx->flags & names) != 0)
        flags &= ~names;  // the kind of names, once chosen, stays
    cctx->flags |= flags;
    return cctx->flags;
}

int SSL_CONF_CTX_set1_prefix(SSL_CONF_CTX *cctx, const char *pre)
{
    char *copy = nullptr;
    // The copy is made before the old prefix is freed, so a failed allocation leaves the old one
    // in force. A null argument removes the prefix and returns 1.
    if (pre != nullptr && (copy = TSRN_strdup(pre)) == nullptr)
        return 0;
    TSRN_free(cctx->prefix);
    cctx->prefix = copy;
    cctx->prefixlen = copy != nullptr ? strlen(copy) : 0;
    return 1;
}

void SSL_CONF_CTX_set_ssl_ctx(SSL_CONF_CTX *cctx, SSL_CTX *ctx) { aim(cctx, ctx, nullptr, nullptr); }

void SSL_CONF_CTX_set_ssl(SSL_CONF_CTX *cctx, SSL *s)
{
    if (s == nullptr) {
        aim(cctx, nullptr, nullptr, nullptr);
        return;
    }
    SSL_CONNECTION *sc = ssl_connection_of(s);
    if (sc == nullptr)
        return;  // other handle kinds leave the target as it was
    aim(cctx, nullptr, s, sc);
}

// Returns 2 when the command used its value, 1 for a switch, 0 on failure, -2 for an unknown
// command and -3 for a missing value. Callers can therefore treat anything above 0 as success.
int SSL_CONF_cmd(SSL_CONF_CTX *cctx, const char *cmd, const char *value)
{
    if (cmd == nullptr) {
        ERR_raise(ERR_LIB_SSL, SSL_R_INVALID_NULL_CMD_NAME);
        return 0;
    }
    const char *name = strip_prefix(cctx, cmd);
    // A missing prefix and an unknown name end the same way. The error quotes cmd as it was given,
    // not the stripped name.
    const int row = name != nullptr ? lookup(cctx, name) : -1;
    if (row < 0) {
        if ((cctx->flags & SSL_CONF_FLAG_SHOW_ERRORS) != 0)
            ERR_raise_data(ERR_LIB_SSL, SSL_R_UNKNOWN_CMD_NAME, "cmd=%s", cmd);
        return -2;
    }
    if (kCommands[row].type == kNone) {
        if (row >= kSwitchCount) {
            ERR_raise_data(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR, "ctrl_switch_option");
            return 0;
        }
        // aim sets these two pointers together or clears both, so this is the case without a
        // target: a known switch is accepted with no effect. The value argument is not looked at
        // for switches.
        if (cctx->poptions == nullptr && cctx->pcert_flags == nullptr)
            return 1;
        return apply_switch(cctx, row);
    }
    int result;
    if (value == nullptr) {
        result = -3;
    } else {
        const int rv = ssl_conf_action(cctx, row, value);
        // Any positive result becomes 2 and -2 is kept. Every other result, negative ones
        // included, becomes 0.
        result = rv > 0 ? 2 : rv == -2 ? -2 : 0;
    }
    // This covers -3 and a -2 from the action too, so with SSL_CONF_FLAG_SHOW_ERRORS those are
    // reported as a bad value.
    if (result != 2 && (cctx->flags & SSL_CONF_FLAG_SHOW_ERRORS) != 0)
        ERR_raise_data(ERR_LIB_SSL, SSL_R_BAD_VALUE, "cmd=%s, value=%s", cmd,
                       value != nullptr ? value : "<EMPTY>");
    return result;
}

}  // extern "C"
