// main() of the fuzz drivers built without a fuzzing engine: replays files,
// or every entry of given directories, through the driver's fuzz_run. With
// the memory-failure injector switched on through the environment, each file
// is replayed again with its allocations failed one by one.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "corpus.h"
#include "mfail.h"
#include "tessarn/crypto.h"
#include "tessarn/dir.h"
#include "tessarn/err.h"

// Walks the command line and passes each file, or each entry of a directory, to corpus_run_file,
// which reads it whole and hands the bytes to fuzz_run. With the injector installed, the same
// buffer goes through a counting phase and then through runs that each have a failure point, with
// marker lines on standard error naming the file and the point. The hooks are installed before
// fuzz_init, and fuzz_init has to succeed before the first file is read.
#define TESTUTIL_SOURCE "fuzz/test-corpus"

namespace {

double processor_seconds()
{
    // Cut to whole milliseconds: at a million ticks per second, 1234567 ticks become 1234 and then
    // 1.234.
    return static_cast<double>(clock() / (CLOCKS_PER_SEC / 1000)) / 1000.0;
}

}  // namespace

void corpus_run_file(const char *path, int index)
{
    FILE *f = fopen(path, "rb");
    if (f == nullptr)
        return;
    struct stat st;
    // Directories, pipes and the like are passed over without a message.
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        fclose(f);
        return;
    }
    fprintf(stderr, "# CORPUS_FILE file_idx=%d size=%lld path=%s\n", index,
            static_cast<long long>(st.st_size), path);
    const size_t size = static_cast<size_t>(st.st_size);
    // An empty file still asks for one byte, since malloc(0) may return null and would look like a
    // failure.
    auto *buf = static_cast<uint8_t *>(malloc(size > 0 ? size : 1));
    if (buf == nullptr) {
        fclose(f);
        return;
    }
    const size_t s = fread(buf, 1, size, f);
    if (s != size)
        TESSARN_die("assertion failed: s == (size_t)st.st_size", TESTUTIL_SOURCE, __LINE__);

    if (!mfail_installed()) {
        fuzz_run(buf, size);
    } else {
        mfail_begin_test(index, MFAIL_BEGIN_SAMPLED, 0);
        while (mfail_next_run()) {
            const bool counting = mfail_phase() == 1;
            if (counting)
                fprintf(stderr, "# MFAIL_BEGIN file_idx=%d phase=count\n", index);
            else
                fprintf(stderr, "# MFAIL_BEGIN file_idx=%d point=%d/%d\n", index,
                        mfail_current_point(), mfail_counted_allocations());
            // Armed only around fuzz_run, so the prints and the file buffer stay outside the
            // injection.
            mfail_arm();
            fuzz_run(buf, size);
            mfail_disarm();
            if (counting)
                fprintf(stderr, "# %s: %d allocations\n", path, mfail_allocation_count());
            else
                fprintf(stderr, "# %s: point %d/%d %s\n", path, mfail_current_point(),
                        mfail_counted_allocations(), mfail_was_triggered() ? "hit" : "unreached");
            // Errors queued by this run must not be seen by the next one.
            ERR_clear_error();
        }
    }
    free(buf);
    fclose(f);
}

int main(int argc, char **argv)
{
    const int installed = mfail_install(1);
    if (installed < 0) {
        fputs("mfail: failed to install allocator hooks\n", stderr);
        return 1;
    }
    if (installed) {
        // With line buffering each finished line goes out at once, so after a crash the last
        // marker still names the file and point.
        setvbuf(stdout, nullptr, _IOLBF, 0);
        setvbuf(stderr, nullptr, _IOLBF, 0);
    }
    const double t0 = processor_seconds();
    // A driver that cannot start has tested nothing, with or without the
    // injector.
    if (fuzz_init(&argc, &argv) < 0)
        return 1;

    int index = 0;
    for (int i = 1; i < argc; i++) {
        TESSARN_DIR_CTX *dir = nullptr;
        const char *name;
        bool listed = false;
        while ((name = TESSARN_DIR_read(&dir, argv[i])) != nullptr) {
            listed = true;
            const std::string path = std::string(argv[i]) + "/" + name;
            corpus_run_file(path.c_str(), index++);
        }
        if (dir != nullptr)
            TESSARN_DIR_end(&dir);
        // A plain file lists no entries and is run itself. The index also advances for files that
        // are then skipped.
        if (!listed)
            corpus_run_file(argv[i], index++);
    }
    if (!installed || mfail_count_only())
        fprintf(stderr, "# corpus_time: %.6f\n", processor_seconds() - t0);
    fuzz_cleanup();
    return 0;
}
