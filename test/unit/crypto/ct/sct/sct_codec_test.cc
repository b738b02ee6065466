// The SCT encodings of RFC 6962 section 3.3: single SCTs, lists with their
// 2-byte lengths, the DER OCTET STRING wrapper, the length and version
// rules, and the text form of a list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ct_test_util.h"
#include "tessarn/crypto.h"
#include "tessarn/objects.h"

namespace {

using namespace ct_test;

// The 32-byte id of the P-256 test log. TextFromCertificate-style expectations further down spell
// the same bytes as 26:79:5C and so on, so changing one means changing the other.
const Bytes kLogId = unhex("26795cfdbe151f5ae61ef8bf0f2cac3f54de0d4d1c716be5642515ac32036e97");
// A DER SEQUENCE of two INTEGERs, both 1. It has the shape of an ECDSA signature, which is enough
// here because these tests decode, encode and print but do not verify.
const Bytes kEcSig = unhex("3006020101020101");

// Copies the pointers only: the SCTs still belong to list, so the result must not be used after
// SCT_LIST_free.
std::vector<SCT *> list_items(TESSARN_STACK *list)
{
    std::vector<SCT *> out;
    for (int i = 0; i < TESSARN_sk_num(list); i++)
        out.push_back(static_cast<SCT *>(TESSARN_sk_value(list, i)));
    return out;
}

// Returns the list's TLS encoding, or an empty vector when the encoder refuses. The two cannot be
// confused, since even an empty list encodes to two bytes.
Bytes encode_list(const TESSARN_STACK *list)
{
    // Starting from null makes the encoder allocate the buffer, which is then released with
    // TSRN_free once its bytes are copied.
    unsigned char *der = nullptr;
    const int n = i2o_SCT_LIST(list, &der);
    Bytes out;
    if (n > 0)
        out.assign(der, der + n);
    TSRN_free(der);
    return out;
}

// One decoder input with the result it must give. The errors are compared as a whole, so an
// accepted input must leave the queue empty.
struct ListCase {
    const char *name;
    Bytes input;
    int count;                        // SCTs decoded, or -1 for a refusal
    std::vector<std::string> errors;  // "lib/reason", oldest first
};

// The length and version rules, one case each.
TEST(SctCodec, LengthAndVersionRules)
{
    // 55 bytes: version at 0, log id at 1 to 32, timestamp at 33 to 40, extension length at 41 and
    // 42, the two algorithm bytes at 43 and 44, signature length at 45 and 46, and 8 signature
    // bytes from 47. The edits below rely on these offsets; cutting at 42, for example, leaves
    // only half of the extension length.
    const Bytes v1 = sct_v1(kLogId, 1700000000123, {}, 4, 3, kEcSig);
    Bytes unknown(47, 0x5a);
    unknown[0] = 1;
    Bytes short_v1(v1.begin(), v1.begin() + 42);
    Bytes long_sig = v1;
    long_sig[45] = 0x00;
    long_sig[46] = 0x09;  // one byte more than is left
    const Bytes trailing = cat({v1, {0xee, 0xff}});
    // The first refusals break the list framing: 0005 promises five bytes where two follow, and
    // 0004 0009 0000 has a correct total but an entry of nine bytes with two left. The later ones
    // keep the framing right and break the SCT inside; those that fail in the signature part queue
    // two errors, the inner one first.
    const std::vector<ListCase> cases = {
        {"empty list", unhex("0000"), 0, {}},
        {"total disagrees with the buffer", unhex("00050000"), -1, {"50/105"}},
        {"zero-length entry", unhex("00020000"), -1, {"50/105"}},
        {"entry longer than the rest", cat({unhex("0004"), be(9, 2), unhex("0000")}), -1,
         {"50/105"}},
        {"one byte only", unhex("00"), -1, {"50/105"}},
        {"42-byte version-1 SCT", sct_list({short_v1}), -1, {"50/104"}},
        {"signature longer than the bytes left", sct_list({long_sig}), -1, {"50/107", "50/104"}},
        {"hash algorithm 2", sct_list({sct_v1(kLogId, 1, {}, 2, 3, kEcSig)}), -1,
         {"50/107", "50/104"}},
        {"signature algorithm 2", sct_list({sct_v1(kLogId, 1, {}, 4, 2, kEcSig)}), -1,
         {"50/107", "50/104"}},
        {"empty signature with bytes after it",
         sct_list({cat({sct_v1(kLogId, 1, {}, 4, 3, {}), {0xee, 0xff}})}), -1,
         {"50/107", "50/104"}},
        {"unknown version kept raw", sct_list({unknown}), 1, {}},
        {"bytes after the signature ignored", sct_list({trailing}), 1, {}},
        {"two SCTs", sct_list({v1, unknown}), 2, {}},
    };
    for (const ListCase &c : cases) {
        // Drops anything queued earlier, so that the comparison below sees the errors of this
        // decode alone.
        ERR_clear_error();
        const unsigned char *p = c.input.data();
        TESSARN_STACK *list = o2i_SCT_LIST(nullptr, &p, c.input.size());
        EXPECT_EQ(drain_errors(), c.errors) << c.name;
        if (c.count < 0) {
            EXPECT_EQ(list, nullptr) << c.name;
            // A refused input must leave the caller's pointer at the start, even when the fault
            // lies deep inside an entry.
            EXPECT_EQ(p, c.input.data()) << c.name << ": the cursor moved";
            continue;
        }
        ASSERT_NE(list, nullptr) << c.name;
        EXPECT_EQ(TESSARN_sk_num(list), c.count) << c.name;
        EXPECT_EQ(p, c.input.data() + c.input.size()) << c.name;
        SCT_LIST_free(list);
    }
    // Above 65535 bytes a list is refused before anything is read.
    Bytes big(65536, 0);
    // 0xfffe is 65534, exactly the number of bytes after the prefix, so the total agrees with the
    // buffer and is not itself a reason to refuse.
    big[0] = 0xff;
    big[1] = 0xfe;
    const unsigned char *p = big.data();
    EXPECT_EQ(o2i_SCT_LIST(nullptr, &p, big.size()), nullptr);
    EXPECT_EQ(drain_errors(), std::vector<std::string>{"50/105"});
}

TEST(SctCodec, RoundTripsAndFields)
{
    const Bytes ext = unhex("abcd");
    // 65 bytes: 47 of fixed fields, 2 of extensions and 16 of signature. With the 47-byte unknown
    // SCT the list comes to 2 + (2 + 65) + (2 + 47) = 118 bytes.
    const Bytes v1 = sct_v1(kLogId, 1700000014536, ext, 4, 1, Bytes(16, 0xab));
    Bytes unknown(47, 0x5a);
    unknown[0] = 1;
    const Bytes in = sct_list({v1, unknown});
    const unsigned char *p = in.data();
    TESSARN_STACK *list = o2i_SCT_LIST(nullptr, &p, in.size());
    ASSERT_NE(list, nullptr);
    const std::vector<SCT *> scts = list_items(list);
    ASSERT_EQ(scts.size(), 2u);

    SCT *a = scts[0];
    EXPECT_EQ(SCT_get_version(a), SCT_VERSION_V1);
    // The get0 calls below point this into the SCT's own storage, so it is never freed here and is
    // valid only while the list lives.
    unsigned char *field = nullptr;
    ASSERT_EQ(SCT_get0_log_id(a, &field), kLogId.size());
    EXPECT_EQ(Bytes(field, field + kLogId.size()), kLogId);
    EXPECT_EQ(SCT_get_timestamp(a), 1700000014536u);
    ASSERT_EQ(SCT_get0_extensions(a, &field), 2u);
    EXPECT_EQ(Bytes(field, field + 2), ext);
    ASSERT_EQ(SCT_get0_signature(a, &field), 16u);
    EXPECT_EQ(SCT_get_signature_nid(a), OBJ_txt2nid("sha256WithRSAEncryption"));
    // The encoding does not say where an SCT came from, so the entry type stays unset after
    // decoding until a source is set.
    EXPECT_EQ(SCT_get_log_entry_type(a), CT_ENTRY_NOT_SET);
    EXPECT_EQ(SCT_get_validation_status(a), SCT_STATUS_NOT_SET);
    EXPECT_TRUE(SCT_is_complete(a));

    SCT *b = scts[1];
    EXPECT_EQ(SCT_get_version(b), 1);
    // The bytes of an unknown version are not parsed into fields, so there is no signature
    // algorithm to report, yet the SCT counts as complete because its raw bytes can be written
    // back.
    EXPECT_EQ(SCT_get_signature_nid(b), NID_undef);
    EXPECT_TRUE(SCT_is_complete(b));

    // Each SCT and the list encode back to the same bytes.
    unsigned char *one = nullptr;
    ASSERT_EQ(i2o_SCT(a, &one), static_cast<int>(v1.size()));
    EXPECT_EQ(Bytes(one, one + v1.size()), v1);
    TSRN_free(one);
    // Back to null so that the next call allocates afresh; a non-null pointer means a caller's
    // buffer to write into, and this one has just been freed.
    one = nullptr;
    ASSERT_EQ(i2o_SCT(b, &one), 47);
    EXPECT_EQ(Bytes(one, one + 47), unknown);
    TSRN_free(one);
    // With no output pointer the encoder only reports the length.
    EXPECT_EQ(i2o_SCT_LIST(list, nullptr), static_cast<int>(in.size()));
    EXPECT_EQ(encode_list(list), in);

    // A caller's buffer is written in place and its pointer advanced.
    Bytes buf(in.size() + 4, 0);
    // A separate pointer, because the call moves it past the bytes written while buf must still be
    // read from its start.
    unsigned char *w = buf.data();
    EXPECT_EQ(i2o_SCT_LIST(list, &w), static_cast<int>(in.size()));
    EXPECT_EQ(w, buf.data() + in.size());
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + static_cast<long>(in.size())), in);

    // The DER wrapper is an OCTET STRING around the same bytes.
    unsigned char *der = nullptr;
    const int dn = i2d_SCT_LIST(list, &der);
    ASSERT_GT(dn, 0);
    // The single length byte holds only because the list is 118 bytes long; from 128 on DER needs
    // the long form, and this expected value would no longer be right.
    EXPECT_EQ(Bytes(der, der + dn), cat({{0x04, static_cast<unsigned char>(in.size())}, in}));
    const unsigned char *q = der;
    TESSARN_STACK *again = d2i_SCT_LIST(nullptr, &q, dn);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(q, der + dn);
    EXPECT_EQ(encode_list(again), in);
    TSRN_free(der);
    SCT_LIST_free(again);

    // An empty list is the two bytes 00 00.
    TESSARN_STACK *empty = TESSARN_sk_new_null();
    EXPECT_EQ(encode_list(empty), unhex("0000"));
    SCT_LIST_free(empty);
    SCT_LIST_free(list);
}

TEST(SctCodec, CallersListIsRefilledAndKeptOnFailure)
{
    const Bytes v1 = sct_v1(kLogId, 5, {}, 4, 3, kEcSig);
    const Bytes two = sct_list({v1, v1});
    const unsigned char *p = two.data();
    TESSARN_STACK *list = nullptr;
    // gtest takes its operands by reference, so list is compared after the call has stored the new
    // stack in it.
    ASSERT_EQ(o2i_SCT_LIST(&list, &p, two.size()), list);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(TESSARN_sk_num(list), 2);
    // A later decode empties the caller's list first and reuses it.
    const Bytes one = sct_list({v1});
    p = one.data();
    EXPECT_EQ(o2i_SCT_LIST(&list, &p, one.size()), list);
    EXPECT_EQ(TESSARN_sk_num(list), 1);
    // A failure in the second entry leaves the caller's list with the first.
    const Bytes bad = sct_list({v1, Bytes(10, 0)});
    p = bad.data();
    // A null return does not mean that the caller's list is gone: it has been emptied and refilled
    // up to the bad entry, and still has to be freed by the caller.
    EXPECT_EQ(o2i_SCT_LIST(&list, &p, bad.size()), nullptr);
    EXPECT_EQ(TESSARN_sk_num(list), 1);
    EXPECT_EQ(p, bad.data());
    drain_errors();
    SCT_LIST_free(list);

    // A single SCT replaces the caller's.
    SCT *sct = SCT_new();
    // Kept for its address only; it must not be dereferenced once the decode has replaced sct.
    SCT *old = sct;
    p = v1.data();
    ASSERT_NE(o2i_SCT(&sct, &p, v1.size()), nullptr);
    EXPECT_NE(sct, old);  // the old one was freed
    EXPECT_EQ(SCT_get_timestamp(sct), 5u);
    SCT_free(sct);
}

TEST(SctCodec, EncodingNeedsACompleteSctAndAListWithin65535Bytes)
{
    SCT *sct = SCT_new();
    EXPECT_EQ(i2o_SCT(sct, nullptr), -1);  // version not set
    EXPECT_EQ(drain_errors(), std::vector<std::string>{"50/106"});
    // From here the SCT is filled in field by field, and completeness is checked before and after
    // the signature arrives.
    ASSERT_TRUE(SCT_set_version(sct, SCT_VERSION_V1));
    ASSERT_TRUE(SCT_set1_log_id(sct, kLogId.data(), kLogId.size()));
    SCT_set_timestamp(sct, 1);
    EXPECT_FALSE(SCT_is_complete(sct));  // no signature yet
    ASSERT_TRUE(SCT_set_signature_algorithms(sct, 4, 3));
    Bytes sig(30000, 0x11);
    ASSERT_TRUE(SCT_set1_signature(sct, sig.data(), sig.size()));
    EXPECT_TRUE(SCT_is_complete(sct));
    // Clearing the signature succeeds as a call but makes the SCT incomplete again, so it is set
    // once more before the size checks.
    EXPECT_TRUE(SCT_set1_signature(sct, nullptr, 0));
    EXPECT_FALSE(SCT_signature_is_complete(sct));
    ASSERT_TRUE(SCT_set1_signature(sct, sig.data(), sig.size()));

    // Two SCTs of 30047 bytes fit; a third takes the list past 65535.
    TESSARN_STACK *list = TESSARN_sk_new_null();
    TESSARN_sk_push(list, sct);
    // The same SCT is pushed repeatedly to reach the size limit cheaply: two entries give 60100
    // bytes, three would give 90149.
    TESSARN_sk_push(list, sct);
    EXPECT_EQ(i2o_SCT_LIST(list, nullptr), 2 + 2 * (2 + 30047));
    TESSARN_sk_push(list, sct);
    EXPECT_EQ(i2o_SCT_LIST(list, nullptr), -1);
    unsigned char *out = nullptr;
    // Refusal must also hold when a buffer is asked for, and must hand none back.
    EXPECT_EQ(i2o_SCT_LIST(list, &out), -1);
    EXPECT_EQ(out, nullptr);
    drain_errors();
    // Frees the stack alone. SCT_LIST_free would free the one shared SCT once for each time it was
    // pushed.
    TESSARN_sk_free(list);
    SCT_free(sct);
}

TEST(SctCodec, SourceSetsTheEntryType)
{
    SCT *sct = SCT_new();
    EXPECT_EQ(SCT_get_log_entry_type(sct), CT_ENTRY_NOT_SET);
    // The rows run in order on one SCT. Certificate rows sit between the others so that both the
    // TLS and the OCSP row have to change the type, and the last row shows X509 left over from the
    // row before it.
    const struct {
        int source, entry;
    } cases[] = {
        {SCT_FROM_CERTIFICATE, CT_ENTRY_PRECERT},
        {SCT_FROM_TLS_EXTENSION, CT_ENTRY_X509},
        {SCT_FROM_CERTIFICATE, CT_ENTRY_PRECERT},
        {SCT_FROM_OCSP_RESPONSE, CT_ENTRY_X509},
        {SCT_FROM_UNKNOWN, CT_ENTRY_X509},  // unchanged
    };
    for (const auto &c : cases) {
        EXPECT_EQ(SCT_set_source(sct, c.source), 1);
        EXPECT_EQ(SCT_get_source(sct), c.source);
        EXPECT_EQ(SCT_get_log_entry_type(sct), c.entry) << c.source;
    }
    SCT_free(sct);
}

// ---- Text ----

std::string printed(const TESSARN_STACK *list, int indent, const CTLOG_STORE *store)
{
    BIO *b = BIO_new(BIO_s_mem());
    SCT_LIST_print_text(list, b, indent, "\n", store);
    // The text is copied out before BIO_free, because the memory belongs to the BIO.
    std::string s = bio_text(b);
    BIO_free(b);
    return s;
}

// Returns a list the caller frees with SCT_LIST_free, or null on refusal. Callers pass temporaries
// and read the list afterwards, so they rely on the SCTs not pointing into the input.
TESSARN_STACK *decode(const Bytes &in)
{
    const unsigned char *p = in.data();
    return o2i_SCT_LIST(nullptr, &p, in.size());
}

// The two-SCT list certtool embedded in the final certificate, printed with
// and without a log store naming the logs.
TEST(SctText, ListFromTheCertificate)
{
    // The first 256 hex digits are the 128 bytes of the extension value. Two of them are the OCTET
    // STRING header, which is skipped below to leave a 126-byte TLS list.
    const Bytes ext = unhex(read_text("final_sct_ext.hex").substr(0, 2 * 128));
    TESSARN_STACK *list = decode(Bytes(ext.begin() + 2, ext.end()));
    ASSERT_NE(list, nullptr);
    // Hex continuation lines start 16 columns after the indent, here 4 + 16 = 20, with 16 bytes to
    // a line.
    const std::string pad(20, ' ');
    const std::string first_no_log =
        "    Signed Certificate Timestamp:\n"
        "        Version   : v1 (0x0)\n"
        "        Log ID    : 26:79:5C:FD:BE:15:1F:5A:E6:1E:F8:BF:0F:2C:AC:3F:\n"
        + pad + "54:DE:0D:4D:1C:71:6B:E5:64:25:15:AC:32:03:6E:97\n"
        "        Timestamp : Nov 14 22:13:20.123 2023 GMT\n"
        "        Extensions: none\n"
        "        Signature : ecdsa-with-SHA256\n"
        "                    30:06:02:01:01:02:01:01";
    // Starts at the log id rather than the heading, so that the store case can put the log's name
    // between head and this part.
    const std::string second_tail =
        "        Log ID    : D6:F0:0E:97:EC:07:C1:D1:7F:EB:21:33:3E:05:36:1C:\n"
        + pad + "1C:44:13:AD:B6:94:43:66:9B:F2:C9:F2:6E:0F:2A:23\n"
        "        Timestamp : Nov 14 22:13:34.536 2023 GMT\n"
        "        Extensions: AB:CD\n"
        "        Signature : sha256WithRSAEncryption\n"
        "                    AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB";
    const std::string head = "    Signed Certificate Timestamp:\n        Version   : v1 (0x0)\n";
    // The separator comes between the SCTs only; nothing follows the last one.
    EXPECT_EQ(printed(list, 4, nullptr), first_no_log + "\n" + head + second_tail);

    CTLOG_STORE *store = CTLOG_STORE_new();
    ASSERT_EQ(CTLOG_STORE_load_file(store, TESSARN_TEST_VECTORS_DIR "/ct/log_list.cnf"), 1);
    std::string with_logs = printed(list, 4, store);
    // With a store the log's name is an extra line before the id, and everything from the id on
    // must be unchanged.
    const std::string first_with_log =
        "    Signed Certificate Timestamp:\n"
        "        Version   : v1 (0x0)\n"
        "        Log       : Test log p256\n"
        + first_no_log.substr(first_no_log.find("        Log ID"));
    EXPECT_EQ(with_logs, first_with_log + "\n" + head + "        Log       : Test log rsa\n" +
                             second_tail);
    CTLOG_STORE_free(store);
    SCT_LIST_free(list);

    EXPECT_EQ(printed(nullptr, 0, nullptr), "");
}

TEST(SctText, UnknownVersionAndSignatureNames)
{
    // 20 bytes, so that the raw dump fills one line of 16 and wraps 4 onto a second.
    Bytes unknown(20, 0x5a);
    unknown[0] = 7;
    TESSARN_STACK *list = decode(sct_list({unknown}));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(printed(list, 2, nullptr),
              "  Signed Certificate Timestamp:\n"
              "      Version   : unknown\n"
              "                  07:5A:5A:5A:5A:5A:5A:5A:5A:5A:5A:5A:5A:5A:5A:5A:\n"
              "                  5A:5A:5A:5A");
    SCT_LIST_free(list);

    // Hash 2 with ECDSA has no name: the two bytes are printed instead. Such
    // an SCT cannot be decoded, so it is built field by field.
    SCT *sct = SCT_new();
    ASSERT_TRUE(SCT_set_version(sct, SCT_VERSION_V1));
    ASSERT_TRUE(SCT_set1_log_id(sct, kLogId.data(), kLogId.size()));
    ASSERT_TRUE(SCT_set_signature_algorithms(sct, 2, 3));
    // One signature byte, 0x30, keeps the expected text short; the setter takes it although it is
    // no whole DER value.
    ASSERT_TRUE(SCT_set1_signature(sct, kEcSig.data(), 1));
    BIO *b = BIO_new(BIO_s_mem());
    SCT_print(sct, b, 0, nullptr);
    const std::string text = bio_text(b);
    EXPECT_NE(text.find("    Signature : 0203\n                30"), std::string::npos) << text;
    BIO_free(b);
    SCT_free(sct);
}

// Timestamps print through GeneralizedTime up to the end of year 9999 and
// not at all beyond it.
TEST(SctText, TimestampRange)
{
    // 253402300799999 is the last millisecond of year 9999, and the next one must print nothing.
    // The two largest values would turn negative if they were read as signed 64-bit numbers.
    const struct {
        uint64_t ms;
        const char *text;
    } cases[] = {
        {0, "Jan  1 00:00:00.000 1970 GMT"},
        {1700000000123, "Nov 14 22:13:20.123 2023 GMT"},
        {253402300799999, "Dec 31 23:59:59.999 9999 GMT"},
        {253402300800000, ""},
        {UINT64_MAX, ""},
        {(uint64_t)1 << 63, ""},
    };
    for (const auto &c : cases) {
        TESSARN_STACK *list = decode(sct_list({sct_v1(kLogId, c.ms, {}, 4, 3, kEcSig)}));
        ASSERT_NE(list, nullptr);
        const std::string text = printed(list, 0, nullptr);
        // Including the start of the next line makes the empty cases meaningful: without it,
        // "Timestamp : " would match whatever date was printed.
        const std::string want = std::string("Timestamp : ") + c.text + "\n    Extensions";
        EXPECT_NE(text.find(want), std::string::npos) << c.ms << "\n" << text;
        SCT_LIST_free(list);
    }
}

}  // namespace
