// The providers' one parameter reader: what each kind of key takes, the
// refusals with their reasons, shared slots, the index by first character
// agreeing with the plain walk, and the reading by name lists with a name
// whose repeats are ignored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../../providers/common/param_reader.h"
#include "err_queue.h"
#include "tessarn/proverr.h"

namespace {

using tsrn_prov::Key;

// Checks that a parameter array is sorted into the right slots, or refused with the right reason,
// by comparing the reader with a simple search written out in the test. One key table feeds both
// the plain walk and the compile-time index, and the same arrays go through both, so a difference
// between the two shows up as a failure. Results are compared by address, since the reader hands
// back pointers into the caller's array. The last test covers the variant that takes a bare list
// of names.
enum ReaderSlot { kRdSalt, kRdInfo, kRdDigest, kRdCount };

// Keys without a kind may appear once per slot. The keys marked refused or first carry kRdCount,
// one past the last real slot, as they have no place in the record.
constexpr Key kReaderKeys[] = {{"salt", kRdSalt},
                           {"info", kRdInfo, tsrn_prov::kMulti},
                           {"digest", kRdDigest},
                           {"md", kRdDigest},  // shares the slot of "digest"
                           {"engine", kRdCount, tsrn_prov::kRefused},
                           {"size", kRdCount, tsrn_prov::kFirst}};
constexpr auto kReaderIndex = tsrn_prov::key_index(kReaderKeys);

TSRN_PARAM rd_int(const char *key, int *v)
{
    return TSRN_PARAM_construct_int(key, v);
}

struct ReaderCase {
    const char *what;
    std::vector<const char *> keys;
    int reason;  // 0: read
};

TEST(ParamReader, KindsRefusalsAndSharedSlots)
{
    // "digestx" and "dig" begin like "digest", so matching on the first character alone or on a
    // prefix would wrongly accept them. The limit passed below is 3, so three "info" entries fit
    // and the fourth is refused.
    const ReaderCase cases[] = {
        {"nothing known", {"other", "digestx", "dig"}, 0},
        {"one of each", {"salt", "info", "digest", "size"}, 0},
        {"multi up to the limit", {"info", "info", "info"}, 0},
        {"multi over the limit", {"info", "info", "info", "info"}, PROV_R_TOO_MANY_RECORDS},
        {"single repeated", {"salt", "other", "salt"}, PROV_R_REPEATED_PARAMETER},
        {"shared slot by two names", {"digest", "md"}, PROV_R_REPEATED_PARAMETER},
        {"refused key", {"salt", "engine"}, ERR_R_UNSUPPORTED},
        {"first wins", {"size", "size", "size"}, 0},
    };
    for (const ReaderCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Sized before the loop because the parameters take the addresses of its elements; growing
        // it later would move them.
        std::vector<int> values(c.keys.size());
        std::vector<TSRN_PARAM> params;
        for (size_t i = 0; i < c.keys.size(); i++) {
            values[i] = static_cast<int>(i);
            params.push_back(rd_int(c.keys[i], &values[i]));
        }
        params.push_back(TSRN_PARAM_construct_end());
        for (bool indexed : {false, true}) {
            tsrn_prov::Decoded d{};
            // Emptied every round so that the reason read below belongs to this call.
            ERR_clear_error();
            const bool ok = indexed ? tsrn_prov::decode(params.data(), kReaderIndex, &d, 3)
                                    : tsrn_prov::decode(params.data(), kReaderKeys, &d, 3);
            if (c.reason != 0) {
                EXPECT_FALSE(ok) << indexed;
                EXPECT_EQ(tsrn_test::last_error().second, c.reason) << indexed;
                // After a refusal the record is not looked at.
                continue;
            }
            ASSERT_TRUE(ok) << indexed;
            // Each slot holds the first entry of its keys; "size" is no slot
            // of the record here, the multi-valued key keeps its order.
            for (int slot : {kRdSalt, kRdInfo, kRdDigest}) {
                const TSRN_PARAM *want = nullptr;
                // The parameters form the outer loop so that array order decides, not table order.
                // The null test skips the end marker, whose key cannot be made into a string. With
                // no match, want stays null and the slot must be null too.
                for (const TSRN_PARAM &p : params)
                    for (const Key &k : kReaderKeys)
                        if (want == nullptr && p.key != nullptr && k.slot == slot &&
                            std::string(p.key) == k.key)
                            want = &p;
                EXPECT_EQ(d.p[slot], want) << slot << " " << indexed;
            }
            size_t infos = 0;
            for (const TSRN_PARAM &p : params) {
                if (p.key != nullptr && std::string(p.key) == "info") {
                    // For three "info" entries, multi[0] to multi[2] must be the addresses of
                    // params[0] to params[2].
                    EXPECT_EQ(d.multi[infos], &p);
                    infos++;
                }
            }
            EXPECT_EQ(d.nmulti, infos);
        }
    }
    // A null array reads to empty slots.
    tsrn_prov::Decoded empty;
    // A non-null filler, so that the null found afterwards shows that the reader cleared the slot.
    empty.p[kRdSalt] = reinterpret_cast<const TSRN_PARAM *>(&empty);
    ASSERT_TRUE(tsrn_prov::decode(nullptr, kReaderKeys, &empty));
    EXPECT_EQ(empty.p[kRdSalt], nullptr);
    EXPECT_EQ(empty.nmulti, 0u);
}

TEST(ParamReader, ByNameListsWithARepeatableName)
{
    static const char *const names[] = {"group", "point-format", "pub"};
    int a = 1, b = 2, c = 3;
    TSRN_PARAM twice_format[] = {rd_int("point-format", &a), rd_int("group", &b),
                                 rd_int("point-format", &c), TSRN_PARAM_construct_end()};
    // Results follow the order of names, not of the array: found[0] is for "group", though it
    // comes second in the input.
    const TSRN_PARAM *found[3] = {};
    ASSERT_TRUE(tsrn_prov::read_named(twice_format, names, found, "point-format"));
    EXPECT_EQ(found[0], &twice_format[1]);
    EXPECT_EQ(found[1], &twice_format[0]);
    EXPECT_EQ(found[2], nullptr);
    ERR_clear_error();
    // With no name declared repeatable, the second "point-format" is an error.
    EXPECT_FALSE(tsrn_prov::read_named(twice_format, names, found));
    EXPECT_EQ(tsrn_test::last_error().second, PROV_R_REPEATED_PARAMETER);

    // The repeated "point-format" is not in this list, so it does not count; with the full list
    // below it does.
    EXPECT_TRUE(tsrn_prov::no_repeats(twice_format, {"group", "pub"}));
    ERR_clear_error();
    EXPECT_FALSE(tsrn_prov::no_repeats(twice_format, names));
    EXPECT_EQ(tsrn_test::last_error().second, PROV_R_REPEATED_PARAMETER);
}

}  // namespace
