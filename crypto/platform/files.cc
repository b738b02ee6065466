// Files: opening, reading and writing streams and descriptors, examining
// paths, and directory listing.
#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "internal/files.h"
#include "internal/platform.h"
#include "tessarn/crypto.h"
#include "tessarn/dir.h"
#include "tessarn/str.h"

// Wraps stdio, descriptor and directory calls behind the library's own names. Most wrappers pass
// the system result straight through, so short counts, -1 and errno keep their usual meaning.
// Directory listing is the stateful part: the first TESSARN_DIR_read opens the directory and
// stores a context in *ctx, later calls step through it, and TESSARN_DIR_end closes it. Each
// returned name lives in the context and is overwritten by the next read.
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

// Has three results: 1 for a directory, 0 for anything else, -1 when stat fails. Symbolic links
// are followed.
int tsrn_path_is_directory(const char *path)
{
    struct stat st;
    if (stat(path, &st) < 0)
        return -1;
    return S_ISDIR(st.st_mode) ? 1 : 0;
}

// A short count may mean end of file or an error; tsrn_file_eof and tsrn_file_error tell them
// apart.
size_t tsrn_file_read(FILE *fp, void *buf, size_t len)
{
    return fread(buf, 1, len, fp);
}

size_t tsrn_file_write(FILE *fp, const void *buf, size_t len)
{
    return fwrite(buf, 1, len, fp);
}

char *tsrn_file_gets(FILE *fp, char *buf, int size)
{
    return fgets(buf, size, fp);
}

int tsrn_file_error(FILE *fp)
{
    return ferror(fp);
}

int tsrn_file_eof(FILE *fp)
{
    return feof(fp);
}

int tsrn_file_seek(FILE *fp, long offset)
{
    return fseek(fp, offset, SEEK_SET);
}

long tsrn_file_tell(FILE *fp)
{
    return ftell(fp);
}

int tsrn_file_flush(FILE *fp)
{
    return fflush(fp);
}

int tsrn_file_close(FILE *fp)
{
    return fclose(fp);
}

int tsrn_file_is_regular(FILE *fp)
{
    struct stat st;
    return fstat(fileno(fp), &st) == 0 && S_ISREG(st.st_mode);
}

// Makes a single read call: fewer bytes than asked, or -1 with EINTR, are left to the caller.
long tsrn_fd_read(int fd, void *buf, size_t len)
{
    return (long)read(fd, buf, len);
}

long tsrn_fd_write(int fd, const void *buf, size_t len)
{
    return (long)write(fd, buf, len);
}

long tsrn_fd_seek(int fd, long offset, int from_current)
{
    return (long)lseek(fd, (off_t)offset, from_current ? SEEK_CUR : SEEK_SET);
}

int tsrn_fd_close(int fd)
{
    return close(fd);
}

const char *TESSARN_DIR_read(TESSARN_DIR_CTX **ctx, const char *directory)
{
    if (ctx == nullptr || directory == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    // A null return means the end of the listing if errno is still 0, and a failure otherwise.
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
        // A failed first attempt in open_directory may have left errno set, which would make an
        // empty listing look like an error.
        errno = 0;
    }

    if ((*ctx)->dir == nullptr)
        return nullptr;
    const struct dirent *entry = readdir((*ctx)->dir);
    if (entry == nullptr)
        return nullptr;
    // The buffer holds a 255-byte name and its terminator.
    TESSARN_strlcpy((*ctx)->entry_name, entry->d_name, sizeof((*ctx)->entry_name));
    return (*ctx)->entry_name;
}

// Must also be called after a listing has run to its end, since TESSARN_DIR_read does not release
// the context itself.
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
