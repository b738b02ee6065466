// Shared pieces of the store loader tests: fixture files, a provider context
// of the default provider, and a recorder for the objects a loader or an
// object decoder hands out.
#ifndef TESSARN_TEST_PROVIDERS_STORE_TEST_UTIL_H
#define TESSARN_TEST_PROVIDERS_STORE_TEST_UTIL_H

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../../default_provider_fixture.h"
#include "tessarn/params.h"
#include "tessarn/store.h"

namespace store_test {

using Bytes = std::vector<unsigned char>;
namespace fs = std::filesystem;

inline Bytes read_vector(const std::string &rel)
{
    std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR "/stores/") + rel, std::ios::binary);
    EXPECT_TRUE(f.good()) << rel;
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

inline void write_file(const fs::path &p, const Bytes &b)
{
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &b : parts)
        out.insert(out.end(), b.begin(), b.end());
    return out;
}

// A fresh folder, removed with what it holds at the end of the test.
class TempDir {
public:
    TempDir()
    {
        std::string tmpl = (fs::temp_directory_path() / "tsrn_storeXXXXXX").string();
        EXPECT_NE(mkdtemp(tmpl.data()), nullptr);
        path_ = tmpl;
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path &path() const { return path_; }

private:
    fs::path path_;
};

// One object as handed out: the keys in order and their values.
struct Object {
    std::vector<std::string> keys;
    int type = -1;
    Bytes data;
    std::string text;  // "data" as a UTF-8 string
    std::string data_type, input_type, data_structure;
};

// An object callback that records every object; answers `answer`.
struct Recorder {
    std::vector<Object> objects;
    int answer = 1;

    static int callback(const TSRN_PARAM params[], void *arg)
    {
        auto *self = static_cast<Recorder *>(arg);
        Object o;
        for (const TSRN_PARAM *p = params; p->key != nullptr; p++) {
            const std::string key = p->key;
            o.keys.push_back(key);
            const char *str = nullptr;
            const bool is_text = p->data_type == TSRN_PARAM_UTF8_STRING
                                 && TSRN_PARAM_get_utf8_string_ptr(p, &str);
            if (key == TSRN_STORE_OBJECT_PARAM_TYPE) {
                TSRN_PARAM_get_int(p, &o.type);
            } else if (key == TSRN_STORE_OBJECT_PARAM_DATA) {
                const void *b = nullptr;
                size_t n = 0;
                if (is_text)
                    o.text = str;
                else if (TSRN_PARAM_get_octet_string_ptr(p, &b, &n))
                    o.data.assign(static_cast<const unsigned char *>(b),
                                  static_cast<const unsigned char *>(b) + n);
            } else if (is_text && key == TSRN_STORE_OBJECT_PARAM_DATA_TYPE) {
                o.data_type = str;
            } else if (is_text && key == TSRN_STORE_OBJECT_PARAM_INPUT_TYPE) {
                o.input_type = str;
            } else if (is_text && key == TSRN_STORE_OBJECT_PARAM_DATA_STRUCTURE) {
                o.data_structure = str;
            }
        }
        self->objects.push_back(o);
        return self->answer;
    }
};

// The dispatch entry with this id, as its typed function.
template <typename Fn>
Fn *dispatch_fn(const TSRN_DISPATCH_ENTRY *table, int id)
{
    for (; table->function_id != 0; table++)
        if (table->function_id == id)
            return reinterpret_cast<Fn *>(table->function);
    return nullptr;
}

}  // namespace store_test

#endif
