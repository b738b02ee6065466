// Verification parameters: the named sets, the inheritance rules and the
// host list with its name check.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tessarn/err.h"
#include "tessarn/objects.h"
#include "tessarn/x509_vfy.h"

namespace {

// Checks verification parameter records through the library calls: finding built-in and added sets
// by name, merging one record into another under the inheritance bits, and storing host names
// after the name check. Param owns a record for one scope, so an ASSERT that returns early still
// frees it; it must not be copied, as both copies would free the same record. Records given to the
// set table are held by plain pointer instead, because the table takes them over. That table is
// shared by the whole process, so a test that adds sets has to clean it up before the built-in
// count of 7 holds again.
struct Param {
    X509_VERIFY_PARAM *p = X509_VERIFY_PARAM_new();
    ~Param() { X509_VERIFY_PARAM_free(p); }
};

TEST(VerifyParam, NamedSets)
{
    // Rows give what a lookup must return. A depth of -1 and a purpose or trust of 0 mean the set
    // leaves that field unset; "default" is the one row with a flag and a depth, and it sets
    // neither purpose nor trust.
    struct Row {
        const char *name;
        unsigned long flags;
        int purpose, trust, depth;
    } rows[] = {
        {"code_sign", 0, 10, 5, -1},  {"default", X509_V_FLAG_TRUSTED_FIRST, 0, 0, 100},
        {"pkcs7", 0, 4, 4, -1},       {"smime_encrypt", 0, 5, 4, -1},
        {"smime_sign", 0, 4, 4, -1},  {"ssl_client", 0, 1, 2, -1},
        {"ssl_server", 0, 2, 3, -1},
    };
    for (const Row &r : rows) {
        const X509_VERIFY_PARAM *p = X509_VERIFY_PARAM_lookup(r.name);
        ASSERT_NE(p, nullptr) << r.name;
        EXPECT_STREQ(X509_VERIFY_PARAM_get0_name(p), r.name);
        EXPECT_EQ(X509_VERIFY_PARAM_get_flags(p), r.flags) << r.name;
        EXPECT_EQ(X509_VERIFY_PARAM_get_purpose(p), r.purpose) << r.name;
        EXPECT_EQ(X509_VERIFY_PARAM_get_trust(p), r.trust) << r.name;
        EXPECT_EQ(X509_VERIFY_PARAM_get_depth(p), r.depth) << r.name;
        // No built-in set chooses an auth level, so the unset value -1 is checked here without a
        // column of its own.
        EXPECT_EQ(X509_VERIFY_PARAM_get_auth_level(p), -1) << r.name;
    }
    // Lookup needs the exact name: these probe the empty name, a different case, a mere prefix, an
    // extra trailing letter and a name sorting after the last set.
    for (const char *missing : {"", "Default", "ssl", "ssl_serverx", "zzz"})
        EXPECT_EQ(X509_VERIFY_PARAM_lookup(missing), nullptr) << missing;
    EXPECT_EQ(X509_VERIFY_PARAM_lookup(nullptr), nullptr);
    // Holds only while no added sets are in the table, whichever test ran before.
    EXPECT_EQ(X509_VERIFY_PARAM_get_count(), 7);
}

// Added sets are found before the built-in ones; the table stays sorted
// whatever the insertion order, also while other threads look up.
TEST(VerifyParam, AddedSetsSortedOnInsertion)
{
    // The readers only count wrong answers; the main thread judges the count after joining them.
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; t++)
        readers.emplace_back([&] {
            while (!stop.load()) {
                // "ssl_client" is built in and not among the names added below, so each lookup has
                // to find purpose 1 whatever the table is going through at that moment.
                const X509_VERIFY_PARAM *p = X509_VERIFY_PARAM_lookup("ssl_client");
                if (p == nullptr || X509_VERIFY_PARAM_get_purpose(p) != 1)
                    wrong++;
            }
        });
    // Deliberately unsorted: "alpha" has to go in front of "zeta", and "mid" between the two.
    const char *names[] = {"zeta", "alpha", "mid", "beta", "omega", "gamma"};
    // The first round inserts the six names and the other 19 replace them, so the readers run
    // against both kinds of change.
    for (int round = 0; round < 20; round++)
        for (size_t i = 0; i < sizeof(names) / sizeof(names[0]); i++) {
            // add0_table takes the record over, so nothing here frees it afterwards.
            X509_VERIFY_PARAM *p = X509_VERIFY_PARAM_new();
            ASSERT_EQ(X509_VERIFY_PARAM_set1_name(p, names[i]), 1);
            // The depth tells both name and round: "beta" has index 3, so its record from round 19
            // carries 22.
            X509_VERIFY_PARAM_set_depth(p, static_cast<int>(i) + round);
            ASSERT_EQ(X509_VERIFY_PARAM_add0_table(p), 1);
        }
    // Stops the readers only after the last change; they must be joined before the captured locals
    // go away.
    stop = true;
    for (auto &t : readers)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    // 120 records were added, but only six distinct names, so the count grows by 6.
    EXPECT_EQ(X509_VERIFY_PARAM_get_count(), 7 + 6);
    for (size_t i = 0; i < sizeof(names) / sizeof(names[0]); i++) {
        const X509_VERIFY_PARAM *p = X509_VERIFY_PARAM_lookup(names[i]);
        ASSERT_NE(p, nullptr) << names[i];
        // The last one added under a name replaced the earlier ones.
        EXPECT_EQ(X509_VERIFY_PARAM_get_depth(p), static_cast<int>(i) + 19);
    }
    // Ids 0 to 6 are the built-in sets and added ones follow from 7. The empty string sorts before
    // each name, and the strict comparison also catches a name stored twice.
    std::string prev;
    for (int id = 7; id < X509_VERIFY_PARAM_get_count(); id++) {
        const std::string name = X509_VERIFY_PARAM_get0_name(X509_VERIFY_PARAM_get0(id));
        EXPECT_LT(prev, name);
        prev = name;
    }
    // An added set shadows the built-in one of its name.
    X509_VERIFY_PARAM *mine = X509_VERIFY_PARAM_new();
    X509_VERIFY_PARAM_set1_name(mine, "default");
    X509_VERIFY_PARAM_set_depth(mine, 3);
    ASSERT_EQ(X509_VERIFY_PARAM_add0_table(mine), 1);
    EXPECT_EQ(X509_VERIFY_PARAM_get_depth(X509_VERIFY_PARAM_lookup("default")), 3);
    // Removes the added sets only: "default" answers with its built-in depth of 100 again, and the
    // count returns to 7 for other tests.
    X509_VERIFY_PARAM_table_cleanup();
    EXPECT_EQ(X509_VERIFY_PARAM_get_depth(X509_VERIFY_PARAM_lookup("default")), 100);
    EXPECT_EQ(X509_VERIFY_PARAM_lookup("alpha"), nullptr);
    EXPECT_EQ(X509_VERIFY_PARAM_get_count(), 7);
}

// Inheritance: what a destination takes from a source, as a table of the
// two records' fields and the inheritance bits.
TEST(VerifyParam, InheritanceRules)
{
    // The source is always a copy of "ssl_server": purpose 2, trust 3, depth unset. The
    // destination's trust starts at 0 in each row, so a wanted trust of 3 shows that the merge
    // took place and 0 that the record was locked.
    struct Case {
        const char *what;
        int dest_purpose, dest_depth;
        uint32_t dest_inh, src_inh;
        int want_purpose, want_trust, want_depth;
        uint32_t want_inh;
    } cases[] = {
        {"fresh record", 0, -1, 0, 0, 2, 3, -1, 0},
        {"set purpose kept", 1, -1, 0, 0, 1, 3, -1, 0},
        {"default bit takes set values", 1, 7, X509_VP_FLAG_DEFAULT, 0, 2, 3, 7,
         X509_VP_FLAG_DEFAULT},
        {"default bit from the source", 1, -1, 0, X509_VP_FLAG_DEFAULT, 2, 3, -1, 0},
        {"overwrite takes unset values too", 1, 7, X509_VP_FLAG_OVERWRITE, 0, 2, 3, -1,
         X509_VP_FLAG_OVERWRITE},
        {"locked takes nothing", 0, -1, X509_VP_FLAG_LOCKED, 0, 0, 0, -1, X509_VP_FLAG_LOCKED},
        {"once clears the bits", 0, -1, X509_VP_FLAG_ONCE | X509_VP_FLAG_DEFAULT, 0, 2, 3, -1,
         0},
        {"once and locked", 1, -1, X509_VP_FLAG_ONCE | X509_VP_FLAG_LOCKED, 0, 1, 0, -1, 0},
    };
    for (const Case &c : cases) {
        Param dest, src;
        // A lookup returns a const record, so its values are first inherited into a fresh one. The
        // source's own bits are set after this, or they would take part in the fill.
        ASSERT_EQ(X509_VERIFY_PARAM_inherit(src.p, X509_VERIFY_PARAM_lookup("ssl_server")), 1);
        X509_VERIFY_PARAM_set_inh_flags(src.p, c.src_inh);
        X509_VERIFY_PARAM_set_purpose(dest.p, c.dest_purpose);
        X509_VERIFY_PARAM_set_depth(dest.p, c.dest_depth);
        X509_VERIFY_PARAM_set_inh_flags(dest.p, c.dest_inh);
        // With the default bit, purpose 1 becomes 2, but depth 7 stays because the source has no
        // depth to give. With the overwrite bit the same depth becomes -1, as unset values are
        // copied too.
        ASSERT_EQ(X509_VERIFY_PARAM_inherit(dest.p, src.p), 1) << c.what;
        EXPECT_EQ(X509_VERIFY_PARAM_get_purpose(dest.p), c.want_purpose) << c.what;
        EXPECT_EQ(X509_VERIFY_PARAM_get_trust(dest.p), c.want_trust) << c.what;
        EXPECT_EQ(X509_VERIFY_PARAM_get_depth(dest.p), c.want_depth) << c.what;
        // The once bit clears all inheritance bits, itself included, even when the locked bit kept
        // the merge from taking anything.
        EXPECT_EQ(X509_VERIFY_PARAM_get_inh_flags(dest.p), c.want_inh) << c.what;
    }
    Param dest;
    // A null source is a success with nothing to take.
    EXPECT_EQ(X509_VERIFY_PARAM_inherit(dest.p, nullptr), 1);
    // Emptied first, so that the error seen below can only come from the null destination.
    ERR_clear_error();
    EXPECT_EQ(X509_VERIFY_PARAM_set1(nullptr, dest.p), 0);
    EXPECT_NE(ERR_peek_error(), 0UL);
    ERR_clear_error();
}

TEST(VerifyParam, FlagsTimeAndLists)
{
    // set1 acts with the default bit and restores the destination's bits.
    {
        Param to, from;
        X509_VERIFY_PARAM_set_purpose(to.p, 1);
        X509_VERIFY_PARAM_set_purpose(from.p, 2);
        ASSERT_EQ(X509_VERIFY_PARAM_set1(to.p, from.p), 1);
        // A plain inherit would have kept purpose 1, as the row "set purpose kept" shows.
        EXPECT_EQ(X509_VERIFY_PARAM_get_purpose(to.p), 2);
        EXPECT_EQ(X509_VERIFY_PARAM_get_inh_flags(to.p), 0u);
    }
    // The check time passes only to a record without its own.
    for (bool own_time : {false, true}) {
        // The destination keeps its own time of 5 and otherwise takes 1000; in both runs it must
        // end with the flag that says a check time is set.
        Param dest, src;
        X509_VERIFY_PARAM_set_time(src.p, 1000);
        if (own_time)
            X509_VERIFY_PARAM_set_time(dest.p, 5);
        ASSERT_EQ(X509_VERIFY_PARAM_inherit(dest.p, src.p), 1);
        EXPECT_EQ(X509_VERIFY_PARAM_get_time(dest.p), own_time ? 5 : 1000);
        EXPECT_NE(X509_VERIFY_PARAM_get_flags(dest.p) & X509_V_FLAG_USE_CHECK_TIME, 0u);
    }
    // Flags: or-ed in, or reset first.
    {
        Param dest, src;
        X509_VERIFY_PARAM_set_flags(dest.p, X509_V_FLAG_CRL_CHECK);
        X509_VERIFY_PARAM_set_flags(src.p, X509_V_FLAG_X509_STRICT);
        ASSERT_EQ(X509_VERIFY_PARAM_inherit(dest.p, src.p), 1);
        EXPECT_EQ(X509_VERIFY_PARAM_get_flags(dest.p),
                  static_cast<unsigned long>(X509_V_FLAG_CRL_CHECK | X509_V_FLAG_X509_STRICT));
        // The destination holds CRL_CHECK and X509_STRICT by now. With the reset bit both are
        // dropped before the source's flags come in, so CRL_CHECK must be gone from the result.
        X509_VERIFY_PARAM_set_inh_flags(dest.p, X509_VP_FLAG_RESET_FLAGS);
        // set_flags adds to what is there: the source now has X509_STRICT and PARTIAL_CHAIN, which
        // is why both are expected.
        X509_VERIFY_PARAM_set_flags(src.p, X509_V_FLAG_PARTIAL_CHAIN);
        ASSERT_EQ(X509_VERIFY_PARAM_inherit(dest.p, src.p), 1);
        EXPECT_EQ(X509_VERIFY_PARAM_get_flags(dest.p),
                  static_cast<unsigned long>(X509_V_FLAG_X509_STRICT | X509_V_FLAG_PARTIAL_CHAIN));
    }
    // A policy flag brings the policy check with it.
    {
        Param p;
        X509_VERIFY_PARAM_set_flags(p.p, X509_V_FLAG_EXPLICIT_POLICY);
        EXPECT_EQ(X509_VERIFY_PARAM_get_flags(p.p),
                  static_cast<unsigned long>(X509_V_FLAG_EXPLICIT_POLICY | X509_V_FLAG_POLICY_CHECK));
        // The link works only when flags are set: clearing the policy check later leaves
        // EXPLICIT_POLICY standing alone.
        X509_VERIFY_PARAM_clear_flags(p.p, X509_V_FLAG_POLICY_CHECK);
        EXPECT_EQ(X509_VERIFY_PARAM_get_flags(p.p),
                  static_cast<unsigned long>(X509_V_FLAG_EXPLICIT_POLICY));
    }
    // Lists and policies are deep copies; inherited policies set the check.
    {
        Param dest, src;
        // A length of 0 means the name is a C string to be measured. set1 starts the list and add1
        // appends to it.
        ASSERT_EQ(X509_VERIFY_PARAM_set1_host(src.p, "a.example", 0), 1);
        ASSERT_EQ(X509_VERIFY_PARAM_add1_host(src.p, "b.example", 0), 1);
        const unsigned char ip[4] = {192, 0, 2, 1};
        ASSERT_EQ(X509_VERIFY_PARAM_set1_ip(src.p, ip, 4), 1);
        EXPECT_EQ(X509_VERIFY_PARAM_set1_ip(src.p, ip, 3), 0);
        ASSERT_EQ(X509_VERIFY_PARAM_set1_email(src.p, "x@a.example", 0), 1);
        TESSARN_STACK *pol = TESSARN_sk_new_null();
        // This OID is anyPolicy; the 1 has the text read as dotted numbers only.
        ASN1_OBJECT *any = OBJ_txt2obj("2.5.29.32.0", 1);
        TESSARN_sk_push(pol, any);
        ASSERT_EQ(X509_VERIFY_PARAM_set1_policies(src.p, pol), 1);
        // The source holds its own copies by now, so the object and the stack are both released
        // here.
        ASN1_OBJECT_free(any);
        TESSARN_sk_free(pol);
        // Without this the check flag could reach the destination through the or-ing of flags.
        // Cleared in the source, it can only come from inheriting the policies.
        X509_VERIFY_PARAM_clear_flags(src.p, X509_V_FLAG_POLICY_CHECK);
        X509_VERIFY_PARAM_set_hostflags(src.p, 4);
        ASSERT_EQ(X509_VERIFY_PARAM_inherit(dest.p, src.p), 1);
        // Emptying the source's list after the merge shows whether the destination has names of
        // its own: a shared list would now count 0.
        X509_VERIFY_PARAM_set1_host(src.p, nullptr, 0);
        ASSERT_EQ(X509_VERIFY_PARAM_get_host_count(dest.p), 2);
        EXPECT_STREQ(X509_VERIFY_PARAM_get0_host(dest.p, 0), "a.example");
        EXPECT_STREQ(X509_VERIFY_PARAM_get0_host(dest.p, 1), "b.example");
        EXPECT_EQ(X509_VERIFY_PARAM_get_host_count(src.p), 0);
        EXPECT_EQ(X509_VERIFY_PARAM_get_hostflags(dest.p), 4u);
        EXPECT_NE(X509_VERIFY_PARAM_get_flags(dest.p) & X509_V_FLAG_POLICY_CHECK, 0u);
    }
}

TEST(VerifyParam, HostNames)
{
    // 63 bytes is the longest label DNS allows, so these two lie on either side of the limit.
    const std::string label63(63, 'a'), label64(64, 'a');
    // A single letter is refused but two pass. One leading dot is accepted and two are not, while
    // a trailing dot is refused. A hyphen may not begin or end any label, not just the first or
    // last one.
    struct Case {
        std::string name;
        bool valid;
    } cases[] = {
        {"a", false},
        {"ab", true},
        {"www.example.com", true},
        {".example.com", true},
        {"..example.com", false},
        {"a..b", false},
        {"example.com.", false},
        {"example-", false},
        {"-example.com", false},
        {"a.-b.com", false},
        {"a-.b.com", false},
        {"123.456", true},
        {"_srv.example.com", true},
        {"a b.com", false},
        {"caf\xc3\xa9.com", false},
        {label63 + ".com", true},
        {label64 + ".com", false},
    };
    for (const Case &c : cases) {
        Param p;
        EXPECT_EQ(X509_VERIFY_PARAM_set1_host(p.p, c.name.data(), c.name.size()),
                  c.valid ? 1 : 0)
            << c.name;
        // A refused name must not be stored either.
        EXPECT_EQ(X509_VERIFY_PARAM_get_host_count(p.p), c.valid ? 1 : 0) << c.name;
    }
    // Modes: 0 also takes bytes above 0x7f, 1 any ASCII byte.
    EXPECT_EQ(tsrn_x509_host_name_valid("caf\xc3\xa9.com", 9, 0), 1);
    EXPECT_EQ(tsrn_x509_host_name_valid("a b.com", 7, 1), 1);
    // Mode 2 gives the answers set1_host gave in the table, where "a b.com" was refused as well.
    EXPECT_EQ(tsrn_x509_host_name_valid("a b.com", 7, 2), 0);
    EXPECT_EQ(tsrn_x509_host_name_valid(std::string(257, 'a').c_str(), 257, 0), 0);

    Param p;
    // A counted terminator is dropped; an embedded zero is refused and
    // leaves the list empty.
    ASSERT_EQ(X509_VERIFY_PARAM_set1_host(p.p, "a.example", 10), 1);
    // The name has 9 characters, so the length of 10 included its terminator.
    EXPECT_STREQ(X509_VERIFY_PARAM_get0_host(p.p, 0), "a.example");
    // Of the 11 bytes the last is the terminator; the zero after "a.ex" remains and causes the
    // refusal. The earlier "a.example" is gone afterwards, as set1_host gives up the old list even
    // when it fails.
    EXPECT_EQ(X509_VERIFY_PARAM_set1_host(p.p, "a.ex\0ample", 11), 0);
    EXPECT_EQ(X509_VERIFY_PARAM_get_host_count(p.p), 0);
    // An empty or null name is no error: it simply leaves the list empty.
    EXPECT_EQ(X509_VERIFY_PARAM_set1_host(p.p, "", 0), 1);
    EXPECT_EQ(X509_VERIFY_PARAM_set1_host(p.p, nullptr, 0), 1);
    EXPECT_EQ(X509_VERIFY_PARAM_get_host_count(p.p), 0);
    // A validator of the caller replaces the built-in check.
    X509_VERIFY_PARAM_set_host_validator(p.p, [](const char *, size_t len) { return len == 1 ? 1 : 0; });
    // Both answers are the reverse of the built-in check, which refuses one letter and takes two.
    // The validator sees the measured length 1, not the 0 passed in.
    EXPECT_EQ(X509_VERIFY_PARAM_set1_host(p.p, "x", 0), 1);
    EXPECT_EQ(X509_VERIFY_PARAM_set1_host(p.p, "ab", 0), 0);
}

// append_host keeps the names already there and leaves the list alone when
// it refuses one; replace_host starts the list again.
TEST(VerifyParam, AppendAndReplaceHost)
{
    Param p;
    ASSERT_EQ(X509_VERIFY_PARAM_append_host(p.p, "a.example", 0), 1);
    ASSERT_EQ(X509_VERIFY_PARAM_append_host(p.p, "b.example", 10), 1);  // counted NUL
    EXPECT_EQ(X509_VERIFY_PARAM_append_host(p.p, "c.ex\0ample", 11), 0);
    EXPECT_EQ(X509_VERIFY_PARAM_append_host(p.p, "-bad.example", 0), 0);
    // Appending a null name succeeds and changes nothing, whereas set1_host would clear the list.
    EXPECT_EQ(X509_VERIFY_PARAM_append_host(p.p, nullptr, 0), 1);
    // Two names remain after two refusals and a null.
    ASSERT_EQ(X509_VERIFY_PARAM_get_host_count(p.p), 2);
    EXPECT_STREQ(X509_VERIFY_PARAM_get0_host(p.p, 0), "a.example");
    EXPECT_STREQ(X509_VERIFY_PARAM_get0_host(p.p, 1), "b.example");
    ASSERT_EQ(X509_VERIFY_PARAM_replace_host(p.p, "d.example", 0), 1);
    ASSERT_EQ(X509_VERIFY_PARAM_get_host_count(p.p), 1);
    EXPECT_STREQ(X509_VERIFY_PARAM_get0_host(p.p, 0), "d.example");
}

}  // namespace
