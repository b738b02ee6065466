// Configuration modules: selection of the module section, module lookup,
// load flags, diagnostics, file loading and the object/algorithm modules.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "internal/conf.h"
#include "internal/evp_fetch.h"
#include "internal/libctx.h"
#include "internal/libctx_slots.h"
#include "tessarn/bio.h"
#include "tessarn/conf.h"
#include "tessarn/x509.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/x509v3.h"
#include "tessarn/evperr.h"
#include "tessarn/properr.h"
#include "tessarn/conferr.h"
#include "tessarn/asn1.h"
#include "tessarn/asn1err.h"
#include "tessarn/libctx.h"
#include "tessarn/objects.h"
#include "tessarn/provider.h"
#include "conf_test_util.h"
#include "temp_path.h"

namespace {

// Feeds configuration text to the module loader and judges the outcome by the runs recorded here,
// the error queue and the state of a library context. The fixture makes a new context for each
// test, binds the parsed text to it and loads the modules; the provider tests build on the same
// fixture. This list is global because the init callbacks receive no argument of the test's own,
// so it is cleared before each test. Further tests call the list, boolean and string mask helpers
// directly, and one initialises the library in a separate process.
std::vector<std::string> g_runs;

// Records the name and value as "name=value" and reports success, so the list shows which modules
// ran, in what order and with which section or value.
int record_init(CONF_IMODULE *md, const CONF *)
{
    g_runs.push_back(std::string(CONF_imodule_get_name(md)) + "=" + CONF_imodule_get_value(md));
    return 1;
}

// Records the run before failing, so that a module that ran and failed can be told from one that
// was never reached.
int failing_init(CONF_IMODULE *md, const CONF *)
{
    g_runs.push_back(std::string("fail:") + CONF_imodule_get_name(md));
    return 0;
}

class ConfModules : public ::testing::Test {
protected:
    // Runs once per suite, not per test, so the registrations have to survive the TearDown of each
    // test. ProviderModule inherits it, so both names are registered again for that suite and the
    // calls must still return 1.
    static void SetUpTestSuite()
    {
        ASSERT_EQ(CONF_module_register("test_record", record_init, nullptr), 1);
        ASSERT_EQ(CONF_module_register("test_fail", failing_init, nullptr), 1);
    }
    void SetUp() override
    {
        ctx_ = TSRN_LIB_CTX_new();
        ASSERT_NE(ctx_, nullptr);
        g_runs.clear();
        ERR_clear_error();
    }
    void TearDown() override
    {
        // Modules are unloaded while the context they were loaded into still exists. The argument
        // 0 leaves the registered test modules in place, which the next test of the suite depends
        // on.
        CONF_modules_unload(0);
        TSRN_LIB_CTX_free(ctx_);
        ERR_clear_error();
    }
    // Binds the CONF to ctx_. CONF_modules_load takes no context parameter, so this is what makes
    // a load act on the test's own context.
    ConfPtr parse(const std::string &text)
    {
        ConfPtr conf(NCONF_new_ex(ctx_, nullptr));
        BIO *in = BIO_new_mem_buf(text.data(), (int)text.size());
        EXPECT_EQ(NCONF_load_bio(conf.get(), in, nullptr), 1);
        BIO_free(in);
        return conf;
    }
    // The CONF is gone when this returns, so callers look at what outlives it: g_runs, the error
    // queue and ctx_.
    int run(const std::string &text, const char *app = nullptr, unsigned long flags = 0)
    {
        ConfPtr conf = parse(text);
        return CONF_modules_load(conf.get(), app, flags);
    }
    TSRN_LIB_CTX *ctx_ = nullptr;
};

TEST_F(ConfModules, SectionSelection)
{
    // Without a tessarn_conf entry there is nothing to load, which is a success and not an error.
    EXPECT_EQ(run("a = 1\n"), 1);
    EXPECT_TRUE(g_runs.empty());
    EXPECT_EQ(ERR_peek_error(), 0u);

    EXPECT_EQ(run("tessarn_conf = nowhere\n"), 0);
    EXPECT_EQ(last_reason(), CONF_R_TESSARN_CONF_REFERENCES_MISSING_SECTION);
    ERR_clear_error();
    // The silent flag keeps the error out of the queue, but the load still returns 0.
    EXPECT_EQ(run("tessarn_conf = nowhere\n", nullptr, CONF_MFLAGS_SILENT), 0);
    EXPECT_EQ(ERR_peek_error(), 0u);

    const std::string text = "tessarn_conf = main\napp = appsect\n"
                             "[main]\ntest_record = m\n[appsect]\ntest_record = a\n";
    EXPECT_EQ(run(text, "app"), 1);
    // An application name that the file lacks succeeds without running anything; with the
    // default-section flag the load falls back to main. The four loads therefore leave three
    // records: a, m and m.
    EXPECT_EQ(run(text, "absent"), 1);
    EXPECT_EQ(run(text, "absent", CONF_MFLAGS_DEFAULT_SECTION), 1);
    EXPECT_EQ(run(text), 1);
    EXPECT_EQ(g_runs, (std::vector<std::string>{"test_record=a", "test_record=m",
                                                "test_record=m"}));
}

TEST_F(ConfModules, SuffixedNamesAndFailures)
{
    // The part from the dot on is ignored when the module is looked up, so one module can appear
    // twice in a section. The init callback still sees the full name.
    EXPECT_EQ(run("tessarn_conf = m\n[m]\ntest_record.a = x\ntest_record.b = y\n"), 1);
    EXPECT_EQ(g_runs, (std::vector<std::string>{"test_record.a=x", "test_record.b=y"}));

    g_runs.clear();
    // The failing module comes first on purpose: a plain load stops there and never reaches
    // test_record, while ignoring errors carries on to it and returns 1.
    const std::string failing = "tessarn_conf = m\n[m]\ntest_fail = x\ntest_record = y\n";
    EXPECT_LE(run(failing), 0);
    EXPECT_EQ(last_reason(), CONF_R_MODULE_INITIALIZATION_ERROR);
    EXPECT_EQ(g_runs, (std::vector<std::string>{"fail:test_fail"}));
    ERR_clear_error();
    g_runs.clear();
    EXPECT_EQ(run(failing, nullptr, CONF_MFLAGS_IGNORE_ERRORS), 1);
    EXPECT_EQ(g_runs, (std::vector<std::string>{"fail:test_fail", "test_record=y"}));

    ERR_clear_error();
    // With shared libraries ruled out by the flag, an unregistered name is simply unknown.
    EXPECT_LE(run("tessarn_conf = m\n[m]\nno_such_module = x\n", nullptr, CONF_MFLAGS_NO_DSO), 0);
    EXPECT_EQ(last_reason(), CONF_R_UNKNOWN_MODULE_NAME);
}

TEST_F(ConfModules, DiagnosticsOverrideFlags)
{
    const std::string body = "tessarn_conf = m\n[m]\ntest_fail = x\ntest_record = y\n";
    // The setting in the file wins over the flag of the call: the same body with the same flag
    // fails here and succeeds once diagnostics are 0. The value is kept in the context, and the
    // second load sets it back.
    EXPECT_LE(run("config_diagnostics = 1\n" + body, nullptr, CONF_MFLAGS_IGNORE_ERRORS), 0);
    EXPECT_EQ(TSRN_LIB_CTX_get_conf_diagnostics(ctx_), 1);
    EXPECT_EQ(g_runs, (std::vector<std::string>{"fail:test_fail"}));
    EXPECT_EQ(run("config_diagnostics = 0\n" + body, nullptr, CONF_MFLAGS_IGNORE_ERRORS), 1);
    EXPECT_EQ(TSRN_LIB_CTX_get_conf_diagnostics(ctx_), 0);
}

TEST_F(ConfModules, LoadFile)
{
    std::string tmpl = temp_template("tsrn_confmod_");
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    std::string dir = tmpl;
    std::string missing = dir + "/missing.cnf";
    // With this flag a missing file is a success and leaves no error behind; the same call without
    // it fails.
    EXPECT_EQ(CONF_modules_load_file_ex(ctx_, missing.c_str(), nullptr,
                                        CONF_MFLAGS_IGNORE_MISSING_FILE),
              1);
    EXPECT_EQ(ERR_peek_error(), 0u);
    EXPECT_EQ(CONF_modules_load_file_ex(ctx_, missing.c_str(), nullptr, 0), 0);
    EXPECT_EQ(last_reason(), CONF_R_NO_SUCH_FILE);
    ERR_clear_error();

    std::string bad = dir + "/bad.cnf";
    std::ofstream(bad) << "tessarn_conf = m\n[m]\ntest_fail = x\n";
    // The module does fail here, yet the flag turns the result into 1, and the queue must be empty
    // as well.
    EXPECT_EQ(CONF_modules_load_file_ex(ctx_, bad.c_str(), nullptr,
                                        CONF_MFLAGS_IGNORE_RETURN_CODES),
              1);
    EXPECT_EQ(ERR_peek_error(), 0u);

    std::string good = dir + "/good.cnf";
    std::ofstream(good) << "tessarn_conf = m\n[m]\ntest_record = ok\n";
    EXPECT_EQ(TSRN_LIB_CTX_load_config(ctx_, good.c_str()), 1);
    // The last entry is read because the failing file above has already left one of its own in the
    // list.
    EXPECT_EQ(g_runs.back(), "test_record=ok");

    // The default file name comes from the environment when it is set.
    setenv("TESSARN_CONF", good.c_str(), 1);
    char *name = CONF_get1_default_config_file();
    EXPECT_EQ(std::string(name), good);
    // The name is the caller's to free, also when it comes from the environment.
    TSRN_free(name);
    g_runs.clear();
    // A null file name asks for the default one, which the environment still sets to good.cnf.
    EXPECT_EQ(CONF_modules_load_file_ex(ctx_, nullptr, nullptr, 0), 1);
    EXPECT_EQ(g_runs, (std::vector<std::string>{"test_record=ok"}));
    unsetenv("TESSARN_CONF");
    // Otherwise it is tessarn.cnf in the default certificate area.
    name = CONF_get1_default_config_file();
    ASSERT_NE(X509_get_default_cert_area(), nullptr);
    EXPECT_EQ(std::string(name), std::string(X509_get_default_cert_area()) + "/tessarn.cnf");
    TSRN_free(name);
    std::filesystem::remove_all(dir);
}

TEST_F(ConfModules, OidSection)
{
    // Three forms of a value: a bare identifier, whose short name then serves as the long name
    // too; a long name before a comma, trimmed of blanks; and an empty long name before the comma,
    // which is accepted.
    EXPECT_EQ(run("tessarn_conf = m\n[m]\noid_section = oids\n[oids]\n"
                  "tsrnConfOidA = 1.3.6.1.4.1.55555.1\n"
                  "tsrnConfOidB = Long Name B , 1.3.6.1.4.1.55555.2\n"
                  "tsrnConfOidC = ,1.3.6.1.4.1.55555.3\n"),
              1);
    int a = OBJ_sn2nid("tsrnConfOidA");
    ASSERT_NE(a, 0);
    EXPECT_STREQ(OBJ_nid2ln(a), "tsrnConfOidA");
    int b = OBJ_sn2nid("tsrnConfOidB");
    ASSERT_NE(b, 0);
    EXPECT_STREQ(OBJ_nid2ln(b), "Long Name B");
    // Looked up by dotted text and by short name, the object must be the same one.
    EXPECT_EQ(OBJ_txt2nid("1.3.6.1.4.1.55555.3"), OBJ_sn2nid("tsrnConfOidC"));

    // A long name with nothing after its comma leaves no identifier to add, so the module fails.
    EXPECT_LE(run("tessarn_conf = m\n[m]\noid_section = oids\n[oids]\n"
                  "tsrnConfOidD = Long D,\n"),
              0);
    // Looks at the oldest error because the cause is queued first and the loader adds its own
    // error after it.
    EXPECT_TRUE(ERR_GET_LIB(ERR_peek_error()) == ERR_LIB_ASN1
                && ERR_GET_REASON(ERR_peek_error()) == ASN1_R_ADDING_OBJECT);
}

TEST_F(ConfModules, AlgSection)
{
    EXPECT_EQ(run("tessarn_conf = m\n[m]\nalg_section = algs\n[algs]\n"
                  "default_properties = tsrn.test=yes\n"),
              1);
    EXPECT_EQ(run("tessarn_conf = m\n[m]\nalg_section = algs\n[algs]\nfips_mode = n\n"), 1);
    // A reason of 0 marks a row whose reason is not compared. Note that "1" is refused for
    // fips_mode although tsrn_conf_parse_bool accepts it (see ParseListAndBool), so the two do not
    // read booleans alike.
    const std::vector<std::pair<std::string, int>> bad = {
        {"fips_mode = perhaps\n", 0},
        {"fips_mode = 1\n", X509V3_R_INVALID_BOOLEAN_STRING},
        {"colour = blue\n", EVP_R_UNKNOWN_OPTION},
    };
    for (const auto &[line, reason] : bad) {
        SCOPED_TRACE(line);
        ERR_clear_error();
        EXPECT_LE(run("tessarn_conf = m\n[m]\nalg_section = algs\n[algs]\n" + line), 0);
        if (reason != 0) {
            EXPECT_EQ(ERR_GET_REASON(ERR_peek_error()), reason);
        }
    }
    ERR_clear_error();
    EXPECT_LE(run("tessarn_conf = m\n[m]\nalg_section = nothere\n"), 0);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_error()), EVP_R_ERROR_LOADING_SECTION);
}

TEST_F(ConfModules, MalformedDefaultPropertiesFailTheModule)
{
    // The first half, fips=yes, is well formed and the rest is not, so a query installed in part
    // would show up in the checks below.
    const std::string body = "tessarn_conf = m\n[m]\nalg_section = algs\n[algs]\n"
                             "default_properties = fips=yes garbage\n";
    // Empties the queue, oldest error first, into library and reason pairs. After a call the queue
    // holds nothing, so the next call reports later errors only.
    auto reasons = [] {
        std::vector<std::pair<int, int>> seen;
        unsigned long e;
        while ((e = ERR_get_error()) != 0)
            seen.emplace_back(ERR_GET_LIB(e), ERR_GET_REASON(e));
        return seen;
    };
    auto has = [](const std::vector<std::pair<int, int>> &seen, int lib, int reason) {
        return std::find(seen.begin(), seen.end(), std::make_pair(lib, reason)) != seen.end();
    };
    // The returned string is a copy that is freed here. Null is turned into "<null>" so that it
    // cannot pass for an empty query.
    auto global_query = [this] {
        char *q = evp_get_global_properties_str(ctx_, 0);
        std::string text = q != nullptr ? q : "<null>";
        TSRN_free(q);
        return text;
    };

    // A module error, with the parser's reason: the query is not installed,
    // not even in part.
    EXPECT_LE(run(body), 0);
    auto seen = reasons();
    // The failure leaves an error at each step on its way up: the property parser, two from the
    // EVP library, and last the module loader.
    EXPECT_TRUE(has(seen, ERR_LIB_PROP, PROP_R_TRAILING_CHARACTERS));
    EXPECT_TRUE(has(seen, ERR_LIB_EVP, EVP_R_DEFAULT_QUERY_PARSE_ERROR));
    EXPECT_TRUE(has(seen, ERR_LIB_EVP, EVP_R_SET_DEFAULT_PROPERTY_FAILURE));
    EXPECT_TRUE(has(seen, ERR_LIB_CONF, CONF_R_MODULE_INITIALIZATION_ERROR));
    EXPECT_EQ(global_query(), "");

    // Ignoring module errors skips the line; diagnostics make it fail the
    // load all the same.
    EXPECT_EQ(run(body, nullptr, CONF_MFLAGS_IGNORE_ERRORS), 1);
    EXPECT_EQ(global_query(), "");
    ERR_clear_error();
    EXPECT_LE(run("config_diagnostics = 1\n" + body, nullptr, CONF_MFLAGS_IGNORE_ERRORS), 0);
    seen = reasons();
    EXPECT_TRUE(has(seen, ERR_LIB_PROP, PROP_R_TRAILING_CHARACTERS));
    EXPECT_TRUE(has(seen, ERR_LIB_EVP, EVP_R_SET_DEFAULT_PROPERTY_FAILURE));

    // An empty value is malformed too, and a query installed before stays.
    ASSERT_EQ(run("tessarn_conf = m\n[m]\nalg_section = algs\n[algs]\n"
                  "default_properties = fips=no\n"),
              1);
    EXPECT_LE(run("tessarn_conf = m\n[m]\nalg_section = algs\n[algs]\n"
                  "default_properties = fips=,provider=default\n"),
              0);
    // The first item has no value after its equal sign, so the whole text is refused, including
    // the well-formed item behind it.
    EXPECT_TRUE(has(reasons(), ERR_LIB_PROP, PROP_R_NO_VALUE));
    EXPECT_EQ(global_query(), "fips=no");
}

// List callback that copies each element into the vector passed as arg. The element is bounded by
// len, not by a terminator, and a null pointer stands for an empty element.
int collect(const char *elem, int len, void *arg)
{
    auto *out = static_cast<std::vector<std::string> *>(arg);
    out->push_back(elem == nullptr ? "<null>" : std::string(elem, (size_t)len));
    return 1;
}

TEST(ConfHelpers, ParseListAndBool)
{
    std::vector<std::string> out;
    // With the fourth argument 1, blanks around an element are removed, so the lone blank between
    // the commas becomes an empty element, reported as null. An empty list gives one such element.
    // With 0, " x y " keeps its blanks.
    EXPECT_EQ(CONF_parse_list("a, ,b", ',', 1, collect, &out), 1);
    EXPECT_EQ(out, (std::vector<std::string>{"a", "<null>", "b"}));
    out.clear();
    EXPECT_EQ(CONF_parse_list("", ',', 1, collect, &out), 1);
    EXPECT_EQ(out, (std::vector<std::string>{"<null>"}));
    out.clear();
    EXPECT_EQ(CONF_parse_list(" x y ,z", ',', 0, collect, &out), 1);
    EXPECT_EQ(out, (std::vector<std::string>{" x y ", "z"}));
    ERR_clear_error();
    // A null list is an error and never reaches the callback, whereas the empty list above is
    // valid.
    EXPECT_EQ(CONF_parse_list(nullptr, ',', 1, collect, &out), 0);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_error()), CONF_R_LIST_CANNOT_BE_NULL);
    ERR_clear_error();

    // Words are accepted in the spellings listed, but the mixed-case "True" is not.
    struct {
        const char *text;
        int ok;
        int value;
    } cases[] = {{"TRUE", 1, 1}, {"true", 1, 1}, {"on", 1, 1}, {"1", 1, 1}, {"OFF", 1, 0},
                 {"no", 1, 0},   {"True", 0, 7}, {"", 0, 7},   {nullptr, 0, 7}};
    for (const auto &c : cases) {
        // 7 is neither result, so the rows that fail also prove that the output is left untouched.
        int v = 7;
        EXPECT_EQ(tsrn_conf_parse_bool(c.text, &v), c.ok) << (c.text ? c.text : "NULL");
        EXPECT_EQ(v, c.value);
    }
}

}  // namespace

namespace {

// Extends the module fixture with text that configures one provider, named fake, whose own section
// is supplied by each test.
class ProviderModule : public ConfModules {
protected:
    // The text ends inside [fake_sect], so prov_section can add lines to it and then open further
    // sections, as the recursion case does with [A] and [B].
    std::string body(const std::string &prov_section)
    {
        return "tessarn_conf = m\n[m]\nproviders = provs\n[provs]\nfake = fake_sect\n"
               "[fake_sect]\n" + prov_section;
    }
    const std::string module_line =
        std::string("module = ") + TSRN_TEST_MODULES_DIR + "/fake_module.so\n";
};

TEST_F(ProviderModule, ActivatesOnce)
{
    // Checked before the load, so that finding the provider afterwards can be put down to the
    // configuration.
    EXPECT_EQ(TSRN_PROVIDER_available(ctx_, "fake"), 0);
    const std::string text = body(module_line + "activate = yes\nsetting = 5\n");
    EXPECT_EQ(run(text), 1);
    EXPECT_EQ(TSRN_PROVIDER_available(ctx_, "fake"), 1);
    // The second load of the same text into the same context must succeed too and leave the
    // provider available.
    EXPECT_EQ(run(text), 1);
    EXPECT_EQ(TSRN_PROVIDER_available(ctx_, "fake"), 1);
}

TEST_F(ProviderModule, Failures)
{
    EXPECT_LE(run(body(module_line + "activate = perhaps\n")), 0);
    bool found = false;
    const char *data = nullptr;
    int flags = 0;
    unsigned long e;
    // The message can lie anywhere in the queue, so it is searched for. The loop runs until the
    // queue is empty instead of stopping at a match, so the next load starts with no old errors.
    while ((e = ERR_get_error_all(nullptr, nullptr, nullptr, &data, &flags)) != 0)
        if (ERR_GET_LIB(e) == ERR_LIB_CRYPTO && data != nullptr
            && std::string(data) == "directive activate set to unrecognized value")
            found = true;
    EXPECT_TRUE(found);

    // The provider section leads to A, its x to B, and the y of B back to A. This cycle has to be
    // reported instead of followed.
    EXPECT_LE(run(body(module_line + "activate = 1\np = A\n[A]\nx = B\n[B]\ny = A\n")), 0);
    found = false;
    while ((e = ERR_get_error()) != 0)
        if (ERR_GET_LIB(e) == ERR_LIB_CONF
            && ERR_GET_REASON(e) == CONF_R_RECURSIVE_SECTION_REFERENCE)
            found = true;
    EXPECT_TRUE(found);

    EXPECT_LE(run("tessarn_conf = m\n[m]\nproviders = provs\n[provs]\nfake = nothere\n"), 0);
    ERR_clear_error();
}

TEST_F(ProviderModule, SoftLoadOfMissingModule)
{
    std::string tmpl = temp_template("tsrn_confprov_");
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    std::string file = tmpl + "/p.cnf";
    // The module path does not exist. With soft_load set this is no failure: the load returns 1
    // with an empty queue, and the provider is merely unavailable.
    std::ofstream(file) << body("module = /nonexistent/none.so\nsoft_load = 1\nactivate = 1\n");
    EXPECT_EQ(CONF_modules_load_file_ex(ctx_, file.c_str(), nullptr, 0), 1);
    EXPECT_EQ(ERR_peek_error(), 0u);
    EXPECT_EQ(TSRN_PROVIDER_available(ctx_, "fake"), 0);
    std::filesystem::remove_all(tmpl);
}

}  // namespace

namespace {

// Initialisation with the configuration bit reads the file TESSARN_CONF names
// and applies its modules to the default context; it runs in a fresh process.
void init_with_config_file(const std::string &file)
{
    setenv("TESSARN_CONF", file.c_str(), 1);
    // The exit status tells the parent what happened: 2 when initialisation fails, 3 when the
    // object is unknown afterwards, 0 when both steps worked.
    if (TESSARN_init_crypto(TESSARN_INIT_CONFIG, nullptr) != 1)
        _exit(2);
    _exit(OBJ_sn2nid("tsrnInitConfOid") != 0 ? 0 : 3);
}

TEST(ConfInit, LoadsFileNamedByEnvironment)
{
    // In this style the child process starts the test program afresh, so the library has not yet
    // been initialised there by earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string tmpl = temp_template("tsrn_confinit_");
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    std::string file = tmpl + "/init.cnf";
    std::ofstream(file) << "tessarn_conf = m\n[m]\noid_section = oids\n"
                           "[oids]\ntsrnInitConfOid = 1.3.6.1.4.1.55555.9\n";
    // The object name occurs in this file alone, so status 0 shows that the file was read and its
    // oid_section applied.
    EXPECT_EXIT(init_with_config_file(file), ::testing::ExitedWithCode(0), "");
    std::filesystem::remove_all(tmpl);
}

}  // namespace

namespace {

TEST_F(ConfModules, SslConfCommandLists)
{
    const std::string text = "tessarn_conf = m\n[m]\nssl_conf = ssl\n[ssl]\nserver = srv\n"
                             "client = cli\n[srv]\nMinProtocol = TLSv1.2\n"
                             "a.Options = X\nb.Options = Y\n[cli]\nCipherString = HIGH\n";
    // Kept in a local instead of going through run, so the CONF stays alive while the command
    // lists are read.
    ConfPtr conf = parse(text);
    ASSERT_EQ(CONF_modules_load(conf.get(), nullptr, 0), 1);
    auto *md = static_cast<const CONF_IMODULE *>(
        tsrn_lib_ctx_get_data(ctx_, TSRN_LIB_CTX_SSL_CONF_IMODULE));
    ASSERT_NE(md, nullptr);
    size_t idx = 99, cnt = 0;
    const char *name = nullptr;
    ASSERT_EQ(conf_ssl_name_find(md, "server", &idx), 1);
    EXPECT_EQ(idx, 0u);
    // Section names match by exact case.
    EXPECT_EQ(conf_ssl_name_find(md, "Server", &idx), 0);
    struct ssl_conf_cmd_st *cmds = conf_ssl_get(md, 0, &name, &cnt);
    ASSERT_NE(cmds, nullptr);
    EXPECT_STREQ(name, "server");
    std::vector<std::string> got;
    for (size_t i = 0; i < cnt; i++) {
        char *c = nullptr, *a = nullptr;
        conf_ssl_get_command(cmds, i, &c, &a);
        got.push_back(std::string(c) + "=" + a);
    }
    // The prefix up to the dot is dropped, so a.Options and b.Options both arrive as Options, in
    // the order of the file.
    EXPECT_EQ(got, (std::vector<std::string>{"MinProtocol=TLSv1.2", "Options=X", "Options=Y"}));

    // A second instance finds the slot taken and stays unattached.
    ConfPtr again = parse(text);
    ASSERT_EQ(CONF_modules_load(again.get(), nullptr, 0), 1);
    EXPECT_EQ(tsrn_lib_ctx_get_data(ctx_, TSRN_LIB_CTX_SSL_CONF_IMODULE), md);

    // These loads use the same context, whose slot is still taken by md, and each must be refused
    // for its own reason all the same.
    const std::vector<std::pair<std::string, int>> bad = {
        {"ssl_conf = nosect\n", CONF_R_SSL_SECTION_NOT_FOUND},
        {"ssl_conf = empty\n[empty]\n", CONF_R_SSL_SECTION_EMPTY},
        {"ssl_conf = s\n[s]\nx = nocmds\n", CONF_R_SSL_COMMAND_SECTION_NOT_FOUND},
        {"ssl_conf = s\n[s]\nx = e\n[e]\n", CONF_R_SSL_COMMAND_SECTION_EMPTY},
    };
    for (const auto &[line, reason] : bad) {
        SCOPED_TRACE(line);
        ERR_clear_error();
        EXPECT_LE(run("tessarn_conf = m\n[m]\n" + line), 0);
        EXPECT_EQ(ERR_GET_REASON(ERR_peek_error()), reason);
    }
    ERR_clear_error();
}

}  // namespace

namespace {

TEST(ConfHelpers, StringMask)
{
    struct {
        const char *text;
        int ok;
        unsigned long mask;
    } cases[] = {{"PRINTABLE|UTF8", 1, 0x2002}, {"DIR", 1, 0x2906}, {"SEQ", 1, 0x10000},
                 {"EXP", 0, 0},               {"nosuch", 0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Compared only for accepted text; 99 matches none of the expected masks, so a success
        // that leaves it unwritten is noticed.
        unsigned long mask = 99;
        EXPECT_EQ(ASN1_str2mask(c.text, &mask), c.ok);
        if (c.ok) {
            EXPECT_EQ(mask, c.mask);
        }
    }
    unsigned long m = 0;
    // Names are accepted in lower case and with blanks around the bar, and the result is both tag
    // bits combined.
    ASSERT_EQ(ASN1_str2mask(" ia5 | BMP ", &m), 1);
    EXPECT_EQ(m, ASN1_tag_mask_bit(22) | ASN1_tag_mask_bit(30));
}

TEST_F(ConfModules, StringTableSection)
{
    const int nid = OBJ_sn2nid("CN");
    ASSERT_NE(nid, 0);
    EXPECT_EQ(run("tessarn_conf = m\n[m]\nstbl_section = st\n[st]\n"
                  "CN = min:2, max:0x10, mask:UTF8|PRINTABLE, flags:nomask\n"),
              1);
    // The row is looked up by object number, without ctx_, so the change is not confined to this
    // test's context.
    ASN1_STRING_TABLE *row = ASN1_STRING_TABLE_get(nid);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->minsize, 2);
    // The limits may be given in hexadecimal: 0x10 is stored as 16.
    EXPECT_EQ(row->maxsize, 16);
    // The same mask as for "PRINTABLE|UTF8" in the StringMask test, so the order of the names does
    // not matter.
    EXPECT_EQ((unsigned long)row->mask, 0x2002u);
    EXPECT_NE(row->flags & STRING_TABLE_FLAG_NO_MASK, 0);

    // The second string is the full error text. A bad field is reported as field and value, while
    // an unknown object or an empty field value is reported as the whole line. A field without a
    // colon has no value to show, so "min:1, max" gives field=max with the entire list as its
    // value.
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"noSuchObjectName = min:1\n", "name=noSuchObjectName, value=min:1"},
        {"CN = colour:red\n", "field=colour, value=red"},
        {"CN = min:1x\n", "field=min, value=1x"},
        {"CN = mask:EXP\n", "field=mask, value=EXP"},
        {"CN = min:1, max\n", "field=max, value=min:1, max"},
        {"CN = min:\n", "name=CN, value=min:"},
    };
    for (const auto &[line, data] : bad) {
        SCOPED_TRACE(line);
        ERR_clear_error();
        EXPECT_LE(run("tessarn_conf = m\n[m]\nstbl_section = st\n[st]\n" + line), 0);
        bool found = false;
        const char *d = nullptr;
        int flags = 0;
        unsigned long e;
        // The loader may queue errors of its own after this one, so the whole queue is searched
        // for the expected text.
        while ((e = ERR_get_error_all(nullptr, nullptr, nullptr, &d, &flags)) != 0)
            if (ERR_GET_REASON(e) == ASN1_R_INVALID_STRING_TABLE_VALUE && d != nullptr
                && data == d)
                found = true;
        EXPECT_TRUE(found);
    }
}

}  // namespace
