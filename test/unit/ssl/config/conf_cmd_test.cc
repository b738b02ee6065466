// Configuration commands: the command table with its name forms and roles,
// switches, value lists, version bounds, padding, missing values, the
// certificate commands with finish, and ssl_do_config with the ssl_conf
// module's sections.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "config_fixtures.h"
#include "tessarn/conf.h"
#include "temp_path.h"

namespace {

using cfgtest::cert_path;
using cfgtest::Pair;

// One row of the command table. The result is 2 when command and value were used, 1 for a switch
// that takes no value, 0 for a refused value, -2 for a command unknown to this name form or role,
// and -3 for a missing value.
struct ConfCase {
    unsigned int flags;
    const char *cmd;
    const char *value;
    int result;
    uint64_t options_set;    // bits that must be on afterwards
    uint64_t options_clear;  // bits that must be off afterwards
};

// Owns a command context for one test. Copying is disabled because two copies would free the same
// pointer. Declared after the Pair it configures, it is destroyed first, while the attached
// context or connection still exists.
struct CmdCtx {
    SSL_CONF_CTX *cctx = SSL_CONF_CTX_new();
    explicit CmdCtx(unsigned int flags) { SSL_CONF_CTX_set_flags(cctx, flags); }
    ~CmdCtx() { SSL_CONF_CTX_free(cctx); }
    CmdCtx(const CmdCtx &) = delete;
    CmdCtx &operator=(const CmdCtx &) = delete;
};

// Each set of flags joins a name form with a role. Command-line names need the leading dash and
// exact case, while file names have no dash and ignore case. The role decides which commands and
// list entries are known.
constexpr unsigned int kCmdServer = SSL_CONF_FLAG_CMDLINE | SSL_CONF_FLAG_SERVER;
constexpr unsigned int kFileClient = SSL_CONF_FLAG_FILE | SSL_CONF_FLAG_CLIENT;
constexpr unsigned int kFileServer = SSL_CONF_FLAG_FILE | SSL_CONF_FLAG_SERVER;

// Runs each row on a context of its own and checks the return value, the option bits and the error
// queue. The certificate command is answered with -2 here because the flags lack the certificate
// permission.
TEST(ConfCmd, CommandsOnAContext)
{
    // Protocol bits switch versions off. For "ALL,-TLSv1,-TLSv1.1", ALL first clears them, then
    // the two removals set 0x4000000 and 0x10000000, leaving the other three clear. SessionTicket
    // is inverted the same way: the minus sign turns 0x4000 on. "Bugsy" shows that an entry must
    // match a whole name, and ServerPreference is refused for a client because it is a server
    // entry.
    const ConfCase cases[] = {
        {kCmdServer, "-cipher", "HIGH", 2, 0, 0},
        {kCmdServer, "cipher", "HIGH", -2, 0, 0},
        {kCmdServer, "-", "HIGH", -2, 0, 0},
        {kCmdServer, "-no_tls1", nullptr, 1, 0x4000000, 0},
        {kCmdServer, "-no_tls1", "ignored", 1, 0x4000000, 0},
        {kCmdServer, "-cert", "certs/rsa-leaf.pem", -2, 0, 0},
        {kCmdServer, "-serverpref", nullptr, 1, 0x400000, 0},
        {kCmdServer, "-legacy_server_connect", nullptr, -2, 0, 0},  // client only
        {kCmdServer, "-no_middlebox", nullptr, 1, 0, 0x100000},
        {kCmdServer, "-Cipher", "HIGH", -2, 0, 0},  // command-line names keep their case
        {kFileClient, "ciphersuites", "TLS_AES_128_GCM_SHA256", 2, 0, 0},
        {kFileClient, "CIPHERSUITES", "TLS_AES_128_GCM_SHA256", 2, 0, 0},
        {kFileClient, "Options", "ServerPreference", 0, 0, 0x400000},
        {kFileClient, "Options", "-SessionTicket,Bugs", 2, 0x4000 | 0x80000840, 0},
        {kFileClient, "Options", "SessionTicket", 2, 0, 0x4000},
        {kFileClient, "Options", "Bugs,NoSuchOption", 0, 0, 0},
        {kFileClient, "Options", "Bugsy", 0, 0, 0},
        {kFileClient, "Options", nullptr, -3, 0, 0},
        {kFileClient, "Protocol", "ALL,-TLSv1,-TLSv1.1", 2, 0x4000000 | 0x10000000,
         0x2000000 | 0x8000000 | 0x20000000},
        {kFileClient, "Protocol", "-TLSv1.3", 2, 0x20000000, 0},
        {kFileClient, "MinProtocol", "TLSv1.2", 2, 0, 0},
        {kFileClient, "MinProtocol", "tlsv1.2", 0, 0, 0},
        {kFileClient, "MinProtocol", "SSLv3", 0, 0, 0},
        {kFileClient, "MaxProtocol", "None", 2, 0, 0},
        {kFileClient, "RecordPadding", "16,32", 2, 0, 0},
        {kFileClient, "RecordPadding", "16,", 0, 0, 0},
        {kFileClient, "RecordPadding", "0x20", 2, 0, 0},
        {kFileClient, "RecordPadding", "-1", 0, 0, 0},
        {kFileClient, "NumTickets", "3", -2, 0, 0},  // server only
        {kFileServer, "NumTickets", "3", 2, 0, 0},
        {kFileServer, "NumTickets", "+3", 0, 0, 0},
        {kFileServer, "NumTickets", "99999999999", 0, 0, 0},
        {kFileClient, "Groups", "X25519:secp256r1", 2, 0, 0},
        {kFileClient, "Groups", "X25519::secp256r1", 0, 0, 0},
        {kFileClient, "SignatureAlgorithms", "ed25519:ECDSA+SHA256", 2, 0, 0},
        {kFileClient, "SignatureAlgorithms", "nosuch", 0, 0, 0},
        {kFileServer, "ECDHParameters", "automatic", 2, 0, 0},
        {kFileServer, "ECDHParameters", "X25519:X448", 0, 0, 0},
        {kFileServer, "ECDHParameters", "secp384r1", 2, 0, 0},
        {kFileClient, "NoSuchCommand", "x", -2, 0, 0},
    };
    for (const ConfCase &c : cases) {
        SCOPED_TRACE(std::string(c.cmd) + " = " + (c.value != nullptr ? c.value : "(none)"));
        // A new context for each row keeps options set by one command from satisfying the check of
        // the next.
        Pair p(TLS_method());
        CmdCtx cc(c.flags);
        SSL_CONF_CTX_set_ssl_ctx(cc.cctx, p.ctx);
        const uint64_t before = SSL_CTX_get_options(p.ctx);
        EXPECT_EQ(SSL_CONF_cmd(cc.cctx, c.cmd, c.value), c.result);
        const uint64_t after = SSL_CTX_get_options(p.ctx);
        EXPECT_EQ(after & c.options_set, c.options_set);
        EXPECT_EQ(after & c.options_clear, 0u);
        // Rows without bits to look at and with a result other than 2 compare the whole options
        // word, so that even an unlisted bit is noticed.
        if (c.options_set == 0 && c.options_clear == 0 && c.result != 2) {
            EXPECT_EQ(after, before) << "a refused command changes no option";
        }
        // An error may be left behind only by a refused value or an unknown command. A success,
        // and also the missing value of -3, must leave the queue empty, as these flags do not ask
        // for errors to be shown.
        EXPECT_EQ(ERR_peek_error() == 0 || c.result == 0 || c.result == -2, true);
        ERR_clear_error();
    }
}

// Follows accepted values into the fields they set, first on the context and then through a second
// command context on the connection.
TEST(ConfCmd, ValuesReachTheirFields)
{
    Pair p(TLS_method());
    CmdCtx cc(kFileServer);
    SSL_CONF_CTX_set_ssl_ctx(cc.cctx, p.ctx);
    ASSERT_EQ(SSL_CONF_cmd(cc.cctx, "MinProtocol", "TLSv1.2"), 2);
    EXPECT_EQ(p.ctx->min_proto_version, 0x0303);
    // A DTLS bound on a TLS method counts as accepted, with result 2, but must not overwrite the
    // TLS 1.2 bound (0x0303) set before.
    ASSERT_EQ(SSL_CONF_cmd(cc.cctx, "MinProtocol", "DTLSv1.2"), 2) << "another family: no effect";
    EXPECT_EQ(p.ctx->min_proto_version, 0x0303);
    // The first number pads ordinary records and the second handshake records, so 16 and 32 must
    // not be swapped.
    ASSERT_EQ(SSL_CONF_cmd(cc.cctx, "RecordPadding", "16,32"), 2);
    EXPECT_EQ(p.ctx->block_padding, 16u);
    EXPECT_EQ(p.ctx->hs_padding, 32u);
    // The command itself is known to a server, so the answer is 0 for a bad value, not -2.
    EXPECT_EQ(SSL_CONF_cmd(cc.cctx, "VerifyMode", "Peer"), 0) << "Peer is a client entry";
    ASSERT_EQ(SSL_CONF_cmd(cc.cctx, "VerifyMode", "Require"), 2);
    EXPECT_EQ(p.ctx->verify_mode, 3);
    // This entry belongs to the Options command but is kept in the certificate flags, not in the
    // options word.
    ASSERT_EQ(SSL_CONF_cmd(cc.cctx, "Options", "StrictCertCheck"), 2);
    EXPECT_EQ(p.ctx->cert->cert_flags & SSL_CERT_FLAG_TLS_STRICT, SSL_CERT_FLAG_TLS_STRICT);
    ASSERT_EQ(SSL_CONF_cmd(cc.cctx, "NumTickets", "5"), 2);
    EXPECT_EQ(p.ctx->num_tickets, 5u);
    ASSERT_EQ(SSL_CONF_cmd(cc.cctx, "Groups", "X448/X25519"), 2);
    EXPECT_EQ(p.ctx->ext.groups_len, 2u);
    // On a connection the connection's fields change, not the context's.
    CmdCtx cs(kFileServer);
    SSL_CONF_CTX_set_ssl(cs.cctx, p.ssl);
    // The minus sign switches tickets off, which means setting the negative bit SSL_OP_NO_TICKET.
    ASSERT_EQ(SSL_CONF_cmd(cs.cctx, "Options", "-SessionTicket"), 2);
    EXPECT_NE(p.sc()->options & SSL_OP_NO_TICKET, 0u);
    // Nothing earlier in this test touched tickets on the context, so a bit found here could only
    // have leaked from the connection command.
    EXPECT_EQ(p.ctx->options & SSL_OP_NO_TICKET, 0u);
    ASSERT_EQ(SSL_CONF_cmd(cs.cctx, "CipherString", "ECDHE+AESGCM"), 2);
    EXPECT_NE(p.sc()->cipher_list, nullptr);
}

TEST(ConfCmd, ErrorsOnlyWithShowErrors)
{
    CmdCtx quiet(kFileClient);
    ERR_clear_error();
    // An unknown name is found out before a target is needed, so no context has to be attached.
    EXPECT_EQ(SSL_CONF_cmd(quiet.cctx, "NoSuchCommand", "x"), -2);
    EXPECT_EQ(ERR_peek_error(), 0u);
    // A null name is a misuse of the call and not a bad setting. It gives 0, and its error is
    // recorded even without the show-errors flag.
    EXPECT_EQ(SSL_CONF_cmd(quiet.cctx, nullptr, "x"), 0);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_SSL, ERR_GET_REASON(SSL_R_INVALID_NULL_CMD_NAME)));
    Pair p(TLS_method());
    CmdCtx loud(kFileClient | SSL_CONF_FLAG_SHOW_ERRORS);
    SSL_CONF_CTX_set_ssl_ctx(loud.cctx, p.ctx);
    EXPECT_EQ(SSL_CONF_cmd(loud.cctx, "Options", nullptr), -3);
    int reason = 0;
    // A null value is printed as <EMPTY>. Reading the text also empties the queue, so the next
    // check sees only the error of its own command.
    EXPECT_EQ(cfgtest::take_error_text(&reason), "cmd=Options, value=<EMPTY>");
    EXPECT_EQ(reason, ERR_GET_REASON(SSL_R_BAD_VALUE));
    EXPECT_EQ(SSL_CONF_cmd(loud.cctx, "NoSuchCommand", "x"), -2);
    EXPECT_EQ(cfgtest::take_error_text(&reason), "cmd=NoSuchCommand");
    EXPECT_EQ(reason, ERR_GET_REASON(SSL_R_UNKNOWN_CMD_NAME));
}

TEST(ConfCmd, PrefixesAndNameKinds)
{
    CmdCtx cc(SSL_CONF_FLAG_CMDLINE);
    // The prefix takes the place of the single dash: "--tls-no_tls1" is looked up as "no_tls1",
    // while "-no_tls1" no longer matches. The prefix alone leaves an empty name, which is unknown.
    ASSERT_EQ(SSL_CONF_CTX_set1_prefix(cc.cctx, "--tls-"), 1);
    EXPECT_EQ(SSL_CONF_cmd(cc.cctx, "--tls-no_tls1", nullptr), 1);
    EXPECT_EQ(SSL_CONF_cmd(cc.cctx, "-no_tls1", nullptr), -2);
    EXPECT_EQ(SSL_CONF_cmd(cc.cctx, "--tls-", nullptr), -2);
    // Once command-line names are chosen, file names cannot be added.
    EXPECT_EQ(SSL_CONF_CTX_set_flags(cc.cctx, SSL_CONF_FLAG_FILE) & SSL_CONF_FLAG_FILE, 0u);
    CmdCtx fc(SSL_CONF_FLAG_FILE | SSL_CONF_FLAG_CLIENT);
    ASSERT_EQ(SSL_CONF_CTX_set1_prefix(fc.cctx, "TLS."), 1);
    EXPECT_EQ(SSL_CONF_cmd(fc.cctx, "tls.Options", "Bugs"), 2) << "file prefixes ignore case";
    // Nothing attached: switches succeed, group lists are refused, scheme
    // lists are only checked.
    EXPECT_EQ(SSL_CONF_cmd(fc.cctx, "TLS.Groups", "X25519"), 0);
    // With no target there is nothing to store the list in, yet its names are still parsed: 2 here
    // and 0 for the unknown name that follows.
    EXPECT_EQ(SSL_CONF_cmd(fc.cctx, "TLS.SignatureAlgorithms", "ed25519"), 2);
    EXPECT_EQ(SSL_CONF_cmd(fc.cctx, "TLS.SignatureAlgorithms", "nosuch"), 0);
    ERR_clear_error();
}

// Loads a certificate first and lets finish fetch its key. The order matters: the key must still
// be missing before finish and present after it.
TEST(ConfCmd, CertificateCommandsAndFinish)
{
    Pair p(TLS_method());
    // The certificate flag makes the file commands available; the require-private flag has finish
    // look for a key for each certificate that was loaded without one.
    CmdCtx cc(SSL_CONF_FLAG_FILE | SSL_CONF_FLAG_SERVER | SSL_CONF_FLAG_CERTIFICATE
              | SSL_CONF_FLAG_REQUIRE_PRIVATE);
    SSL_CONF_CTX_set_ssl_ctx(cc.cctx, p.ctx);
    // A file holding both the certificate and its key.
    const std::string both_path = temp_template("certkey");
    std::string path = both_path;
    // mkstemp fills in the template in place and creates the file, so path holds the real name
    // from here on. The descriptor is not needed, since the file is reopened by name for writing.
    const int fd = mkstemp(path.data());
    ASSERT_GE(fd, 0);
    close(fd);
    {
        std::string text;
        // Joins the two PEM files into one, certificate first. A PEM reader skips blocks of other
        // types, so the same file can serve once for the certificate and once for the key.
        for (const char *f : {"p256-leaf.pem", "p256-leaf.key"}) {
            FILE *in = fopen(cert_path(f).c_str(), "r");
            char buf[4096];
            size_t n;
            while ((n = fread(buf, 1, sizeof(buf), in)) > 0)
                text.append(buf, n);
            fclose(in);
        }
        FILE *out = fopen(path.c_str(), "w");
        fwrite(text.data(), 1, text.size(), out);
        fclose(out);
    }
    ASSERT_EQ(SSL_CONF_cmd(cc.cctx, "Certificate", path.c_str()), 2);
    // The certificate command does not load the key, even though it lies in the same file. Finish
    // does that later from the file name remembered here.
    EXPECT_EQ(p.ctx->cert->pkeys[SSL_PKEY_ECC].privatekey, nullptr);
    // The names from this file reach the context's list only with finish, so their count is
    // checked after it.
    ASSERT_EQ(SSL_CONF_cmd(cc.cctx, "ClientCAFile", cert_path("rsa-chain.pem").c_str()), 2);
    ASSERT_EQ(SSL_CONF_cmd(cc.cctx, "VerifyCAFile", cert_path("root-ca.pem").c_str()), 2);
    EXPECT_NE(p.ctx->cert->verify_store, nullptr);
    ASSERT_EQ(SSL_CONF_cmd(cc.cctx, "DHParameters", cert_path("ffdhe2048.pem").c_str()), 2);
    EXPECT_NE(p.ctx->cert->dh_tmp, nullptr);
    // A readable PEM file without DH parameters must be refused; being able to open the file is
    // not enough.
    EXPECT_EQ(SSL_CONF_cmd(cc.cctx, "DHParameters", cert_path("rsa-leaf.pem").c_str()), 0);
    ERR_clear_error();
    ASSERT_EQ(SSL_CONF_CTX_finish(cc.cctx), 1);
    EXPECT_NE(p.ctx->cert->pkeys[SSL_PKEY_ECC].privatekey, nullptr) << "the key from the same file";
    // The chain file holds two certificates with different subjects, which gives two CA names.
    EXPECT_EQ(TESSARN_sk_num(p.ctx->ca_names), 2);
    remove(path.c_str());
}

// Writes a temporary configuration file and returns its name; the caller removes it. The check on
// the descriptor is an EXPECT, since a fatal assertion cannot be used in a function that returns a
// value.
std::string write_config(const std::string &text)
{
    std::string path = temp_template("sslconf");
    const int fd = mkstemp(path.data());
    EXPECT_GE(fd, 0);
    // The stream takes over the descriptor, so fclose closes both.
    FILE *f = fdopen(fd, "w");
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    return path;
}

TEST(DoConfig, SystemDefaultAndNamedSections)
{
    // The file is a chain of references: the top line names section m, its ssl_conf entry names
    // section ssl, and that one maps each configuration name to a section of commands. So "mine"
    // leads to [my] and system_default to [sysdef].
    const std::string path = write_config(
        "tessarn_conf = m\n[m]\nssl_conf = ssl\n[ssl]\nsystem_default = sysdef\n"
        "mine = my\n[sysdef]\nOptions = -SessionTicket\n[my]\nMinProtocol = TLSv1.2\n"
        "CipherString = NOSUCHSUITE\n");
    // A library context of its own keeps this configuration away from the other tests, which use
    // the default one.
    TSRN_LIB_CTX *lc = TSRN_LIB_CTX_new();
    ASSERT_NE(lc, nullptr);
    ASSERT_EQ(TSRN_LIB_CTX_load_config(lc, path.c_str()), 1);
    // Creating the context already applies system_default; no call to ssl_do_config is needed for
    // the ticket option checked next.
    SSL_CTX *ctx = SSL_CTX_new_ex(lc, nullptr, TLS_method());
    ASSERT_NE(ctx, nullptr);
    EXPECT_NE(SSL_CTX_get_options(ctx) & SSL_OP_NO_TICKET, 0u) << "system_default applied";
    ERR_clear_error();
    // The commands of [my] run in file order. MinProtocol succeeds, then the unknown suite fails
    // the call, and nothing is rolled back.
    EXPECT_EQ(ssl_do_config(nullptr, ctx, "mine", 0), 0);
    EXPECT_EQ(ctx->min_proto_version, 0x0303) << "earlier commands stay applied";
    EXPECT_NE(ERR_peek_error(), 0u) << "the errors are kept";
    ERR_clear_error();
    EXPECT_EQ(ssl_do_config(nullptr, ctx, "absent", 0), 0);
    EXPECT_EQ(cfgtest::take_error_text(), "name=absent");
    // The last argument 1 makes a missing section acceptable: the same name that failed above now
    // gives 1 and leaves no error.
    EXPECT_EQ(ssl_do_config(nullptr, ctx, "absent", 1), 1);
    EXPECT_EQ(ERR_peek_error(), 0u);
    EXPECT_EQ(ssl_do_config(nullptr, ctx, nullptr, 0), 0);
    EXPECT_EQ(cfgtest::take_error_text(), "name not specified (name == NULL)");
    // The context was made from lc and is therefore freed before it.
    SSL_CTX_free(ctx);
    TSRN_LIB_CTX_free(lc);
    remove(path.c_str());
}

TEST(DoConfig, NoSystemDefaultSectionLeavesNoError)
{
    Pair p(TLS_method());
    ERR_clear_error();
    // With the last argument 1 a null name asks for the system default. Without such a section
    // that is a success, as most installations do not have one to apply.
    EXPECT_EQ(ssl_do_config(nullptr, p.ctx, nullptr, 1), 1);
    EXPECT_EQ(ERR_peek_error(), 0u);
    // With neither a connection nor a context to configure, the tolerant form still gives 1.
    EXPECT_EQ(ssl_do_config(nullptr, nullptr, nullptr, 1), 1);
    EXPECT_EQ(ERR_peek_error(), 0u);
}

}  // namespace
