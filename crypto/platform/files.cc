// Environment look-ups, opening files and directory listing.
#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "internal/files.h"
#include "internal/platform.h"
#include "tessarn/crypto.h"
#include "tessarn/dir.h"
#include "tessarn/str.h"

struct tessarn_dir_ctx_st {
    DIR *dir;
    char entry_name[256];
};

namespace {

// The longest directory name accepted.
constexpr size_t kMaxDirNameLen = 0x7FFFFFFC;

DIR *open_directory(const char *directory, size_t len)
{
    DIR *dir = opendir(directory);
    if (dir != nullptr || len < 2 || directory[len - 1] != '*' || directory[len - 2] != '/')
        return dir;
    // A trailing slash and asterisk name every entry of the directory.
    char *copy = TESSARN_strndup(directory, len - 1, nullptr, 0);
    if (copy == nullptr)
        return nullptr;
    dir = opendir(copy);
    CRYPTO_free(copy, nullptr, 0);
    return dir;
}

}  // namespace

extern "C" {

FILE *tessarn_fopen(const char *path, const char *mode)
{
    if (path == nullptr || mode == nullptr)
        return nullptr;
    return fopen(path, mode);
}

const char *TESSARN_DIR_read(TESSARN_DIR_CTX **ctx, const char *directory)
{
    if (ctx == nullptr || directory == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    errno = 0;

    if (*ctx == nullptr) {
        const size_t len = strlen(directory);
        if (len == 0 || len > kMaxDirNameLen) {
            errno = ENOENT;
            return nullptr;
        }
        // No error records here: callers look at errno.
        auto *c = static_cast<TESSARN_DIR_CTX *>(CRYPTO_zalloc(sizeof(TESSARN_DIR_CTX), nullptr, 0));
        if (c == nullptr) {
            errno = ENOMEM;
            return nullptr;
        }
        c->dir = open_directory(directory, len);
        if (c->dir == nullptr) {
            CRYPTO_free(c, nullptr, 0);
            errno = EINVAL;
            return nullptr;
        }
        *ctx = c;
        errno = 0;
    }

    if ((*ctx)->dir == nullptr)
        return nullptr;
    const struct dirent *entry = readdir((*ctx)->dir);
    if (entry == nullptr)
        return nullptr;
    TESSARN_strlcpy((*ctx)->entry_name, entry->d_name, sizeof((*ctx)->entry_name));
    return (*ctx)->entry_name;
}

int TESSARN_DIR_end(TESSARN_DIR_CTX **ctx)
{
    if (ctx == nullptr || *ctx == nullptr) {
        errno = EINVAL;
        return 0;
    }
    if ((*ctx)->dir != nullptr)
        closedir((*ctx)->dir);
    CRYPTO_free(*ctx, nullptr, 0);
    *ctx = nullptr;
    return 1;
}

}  // extern "C"
