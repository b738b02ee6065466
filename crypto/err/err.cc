// The per-thread error queue: a ring of 16 slots holding up to 15 errors,
// with marks, attached text and detached copies.
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "internal/err.h"
#include "internal/str.h"
#include "internal/threads.h"

namespace {

// top is the newest entry and bottom the slot just before the oldest. Equal indexes mean an empty
// queue, which is why one slot has to stay unused.
constexpr int kNum = ERR_NUM_ERRORS;
// A marker, not an address: it must never be dereferenced. It sits in the thread's slot while a
// queue is being built or shelved and makes tsrn_err_get_state give NULL.
ERR_STATE *const kGuard = reinterpret_cast<ERR_STATE *>(~(uintptr_t)0);

inline int inc(int i) { return (i + 1) % kNum; }
// The wrap is handled apart because -1 % 16 is -1 in C++, not 15.
inline int dec(int i) { return i == 0 ? kNum - 1 : i - 1; }

// Allocation failures inside the queue must never record further errors, so
// every allocation here passes no file and line.
void *q_malloc(size_t n) { return CRYPTO_malloc(n, nullptr, 0); }
void *q_realloc(void *p, size_t n) { return CRYPTO_realloc(p, n, nullptr, 0); }
void q_free(void *p) { CRYPTO_free(p, nullptr, 0); }

// NULL and "" both become NULL, as does a failed allocation; get_error_values turns that back into
// "" for the reader.
char *q_strdup(const char *s)
{
    if (s == nullptr || *s == '\0')
        return nullptr;
    size_t n = strlen(s) + 1;
    char *r = static_cast<char *>(q_malloc(n));
    if (r != nullptr)
        memcpy(r, s, n);
    return r;
}

// Empties the text but keeps a buffer the queue owns, so ERR_set_error_va can use it again. A
// pointer it does not own is just forgotten.
void data_reset(ERR_STATE *es, int i)
{
    if (es->err_data_flags[i] & ERR_TXT_MALLOCED) {
        if (es->err_data[i] != nullptr) {
            es->err_data[i][0] = '\0';
            // Only ERR_TXT_STRING goes; err_data_size still has to tell the true size of the kept
            // buffer.
            es->err_data_flags[i] = ERR_TXT_MALLOCED;
        }
    } else {
        es->err_data[i] = nullptr;
        es->err_data_size[i] = 0;
        es->err_data_flags[i] = 0;
    }
}

void data_free(ERR_STATE *es, int i)
{
    // Without ERR_TXT_MALLOCED the text belongs to someone else and must not be freed.
    if (es->err_data_flags[i] & ERR_TXT_MALLOCED)
        q_free(es->err_data[i]);
    es->err_data[i] = nullptr;
    es->err_data_size[i] = 0;
    es->err_data_flags[i] = 0;
}

// deall decides only whether the text buffer is given up too. The file and function names are
// private copies and are freed either way.
void slot_clear(ERR_STATE *es, int i, bool deall)
{
    if (deall)
        data_free(es, i);
    else
        data_reset(es, i);
    es->err_marks[i] = 0;
    es->err_flags[i] = 0;
    es->err_buffer[i] = 0;
    es->err_line[i] = -1;
    q_free(es->err_file[i]);
    es->err_file[i] = nullptr;
    q_free(es->err_func[i]);
    es->err_func[i] = nullptr;
}

// Drops cleared entries at both ends of the ring.
void drop_cleared(ERR_STATE *es)
{
    // Only the ends are trimmed. With A, B, C queued and B flagged, B stays until A or C has gone;
    // a later call then finds it at an end.
    while (es->bottom != es->top) {
        if (es->err_flags[es->top] & ERR_FLAG_CLEAR) {
            slot_clear(es, es->top, false);
            es->top = dec(es->top);
            continue;
        }
        int i = inc(es->bottom);
        if (es->err_flags[i] & ERR_FLAG_CLEAR) {
            es->bottom = i;
            slot_clear(es, i, false);
            continue;
        }
        break;
    }
}

// Puts errno back when the scope ends, so the allocations made while recording do not disturb the
// value the caller may still want to report.
struct SysErrSaver {
    int saved;
    bool keep;
    explicit SysErrSaver(bool k) : saved(errno), keep(k) {}
    ~SysErrSaver()
    {
        if (keep)
            errno = saved;
    }
};

ERR_STATE *state_for_recording() { return tsrn_err_get_state(1); }

// Reads the oldest entry, or the newest when top is set; inc_ also takes it off the queue. Callers
// here combine inc_ only with the oldest, since moving bottom to the newest would drop all entries
// between.
unsigned long get_error_values(bool inc_, bool top, const char **file, int *line,
                               const char **func, const char **data, int *flags)
{
    ERR_STATE *es = tsrn_err_get_state(1);
    if (es == nullptr)
        return 0;
    drop_cleared(es);
    if (es->bottom == es->top)
        return 0;
    int i = top ? es->top : inc(es->bottom);
    unsigned long ret = es->err_buffer[i];
    if (inc_) {
        // The slot leaves the queue but keeps its strings, so the pointers handed out below stay
        // good until the slot is cleared or used again.
        es->bottom = i;
        es->err_buffer[i] = 0;
    }
    if (file != nullptr)
        *file = es->err_file[i] != nullptr ? es->err_file[i] : "";
    if (line != nullptr)
        *line = es->err_line[i];
    if (func != nullptr)
        *func = es->err_func[i] != nullptr ? es->err_func[i] : "";
    if (flags != nullptr)
        *flags = es->err_data_flags[i];
    if (data == nullptr) {
        // Nobody asked for the text, so it can be emptied now. When it was asked for, it must
        // stay, because the caller gets the pointer itself and not a copy.
        if (inc_)
            data_reset(es, i);
    } else {
        *data = es->err_data[i];
        if (*data == nullptr) {
            *data = "";
            if (flags != nullptr)
                *flags = 0;
        }
    }
    return ret;
}

// Frees the slot's old text first, so data must not still be attached to the slot. Callers that
// reuse the buffer detach it beforehand.
void set_error_data(ERR_STATE *es, char *data, size_t size, int flags)
{
    int i = es->top;
    data_free(es, i);
    es->err_data[i] = data;
    es->err_data_size[i] = size;
    es->err_data_flags[i] = flags;
}

// Per-thread storage of the queue: the thread-local slot, and a copy of
// what this file last stored there, read without the slot lookup. Only
// slot_set writes the slot, so the copy is either the slot's value or
// still null (then the slot is looked up).
thread_local ERR_STATE *t_slot = nullptr;

ERR_STATE *slot_get()
{
    return static_cast<ERR_STATE *>(
        CRYPTO_THREAD_get_ctx_local(CRYPTO_THREAD_LOCAL_ERR_KEY, CRYPTO_THREAD_NO_CONTEXT));
}

// The copy is changed only after the slot was written, so a failure leaves both with their former
// value.
int slot_set(ERR_STATE *es)
{
    if (!CRYPTO_THREAD_set_ctx_local(CRYPTO_THREAD_LOCAL_ERR_KEY, CRYPTO_THREAD_NO_CONTEXT, es))
        return 0;
    t_slot = es;
    return 1;
}

}  // namespace

extern "C" {

// All zero is a valid empty queue: top equals bottom and no pointer is set.
ERR_STATE *TSRN_ERR_STATE_new(void)
{
    ERR_STATE *es = static_cast<ERR_STATE *>(q_malloc(sizeof(ERR_STATE)));
    if (es != nullptr)
        memset(es, 0, sizeof(*es));
    return es;
}

void TSRN_ERR_STATE_free(ERR_STATE *es)
{
    if (es == nullptr)
        return;
    for (int i = 0; i < kNum; i++)
        slot_clear(es, i, true);
    q_free(es);
}

// Registered as a thread stop handler when the queue is made. The guard marker is not memory, so
// it is left alone.
void tsrn_err_thread_state_free(void *)
{
    ERR_STATE *es = slot_get();
    t_slot = nullptr;
    if (es == nullptr || es == kGuard)
        return;
    // The slot is emptied before the queue is freed, so nothing on this thread can find a dangling
    // pointer there.
    slot_set(nullptr);
    TSRN_ERR_STATE_free(es);
}

// Neither creates a queue nor runs any initialisation; NULL means this thread has none at hand.
ERR_STATE *tsrn_err_peek_state(void)
{
    ERR_STATE *es = t_slot;
    return es == kGuard ? nullptr : es;
}

// Gives the calling thread's queue, making it on first use. NULL is a normal result, on failure or
// while the guard is in place, and callers then record nothing.
ERR_STATE *tsrn_err_get_state(int keep_system_error)
{
    SysErrSaver saver(keep_system_error != 0);
    if (!TESSARN_init_crypto(TESSARN_INIT_BASE, nullptr))
        return nullptr;
    ERR_STATE *es = t_slot;
    if (es == nullptr)
        es = slot_get();
    if (es == kGuard)
        return nullptr;
    if (es != nullptr)
        return es;
    // The guard goes in before anything is allocated: an error raised during the set-up comes back
    // here, gets NULL and cannot recurse.
    if (!slot_set(kGuard))
        return nullptr;
    es = TSRN_ERR_STATE_new();
    if (es == nullptr) {
        // Takes the guard out again so that a later call can retry.
        slot_set(nullptr);
        return nullptr;
    }
    // The handler is added before the queue is published, so a queue that stays in the slot has
    // something to free it when the thread stops.
    if (!tsrn_thread_stop_handler_add(nullptr, nullptr, tsrn_err_thread_state_free) ||
        !slot_set(es)) {
        TSRN_ERR_STATE_free(es);
        slot_set(nullptr);
        return nullptr;
    }
    // Done last, with the queue already in the slot, so a nested call finds it and does not start
    // a second one. The result does not matter to the caller.
    TESSARN_init_crypto(TESSARN_INIT_CRYPTO_STRINGS, nullptr);
    return es;
}

// Hides the queue: until tsrn_err_state_unshelve, errors on this thread are dropped. *saved may be
// NULL, when there was no queue yet, or the guard itself.
int tsrn_err_state_shelve(ERR_STATE **saved)
{
    SysErrSaver saver(true);
    if (!TESSARN_init_crypto(TESSARN_INIT_BASE, nullptr))
        return 0;
    *saved = slot_get();
    return slot_set(kGuard);
}

void tsrn_err_state_unshelve(ERR_STATE *saved)
{
    SysErrSaver saver(true);
    // A saved guard means an outer shelving or set-up is still under way; the slot already holds
    // that guard and must keep it.
    if (saved != kGuard)
        slot_set(saved);
}

// Opens an entry with code 0; ERR_set_debug and ERR_set_error then fill it. They write to the top
// slot, so without this call first they would overwrite the previous error.
void ERR_new(void)
{
    ERR_STATE *es = state_for_recording();
    if (es == nullptr)
        return;
    SysErrSaver saver(true);
    es->top = inc(es->top);
    // The ring is full, so the oldest entry gives way. With bottom 0 and top 15, top wraps to 0
    // and bottom moves to 1, leaving 15 entries.
    if (es->top == es->bottom)
        es->bottom = inc(es->bottom);
    slot_clear(es, es->top, false);
}

// Both strings are copied, so they need not outlive the call.
void ERR_set_debug(const char *file, int line, const char *func)
{
    ERR_STATE *es = state_for_recording();
    if (es == nullptr)
        return;
    SysErrSaver saver(true);
    int i = es->top;
    q_free(es->err_file[i]);
    es->err_file[i] = q_strdup(file);
    es->err_line[i] = line;
    q_free(es->err_func[i]);
    es->err_func[i] = q_strdup(func);
}

void ERR_set_error(int lib, int reason, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    ERR_set_error_va(lib, reason, fmt, args);
    va_end(args);
}

void ERR_vset_error(int lib, int reason, const char *fmt, va_list args)
{
    ERR_set_error_va(lib, reason, fmt, args);
}

// Fills the newest entry without adding one. A NULL fmt leaves it with no text, while "" attaches
// an empty string.
void ERR_set_error_va(int lib, int reason, const char *fmt, va_list args)
{
    ERR_STATE *es = state_for_recording();
    if (es == nullptr)
        return;
    SysErrSaver saver(true);
    int i = es->top;
    // A format with "%n" would write through an argument: record no text.
    if (fmt != nullptr && tsrn_format_has_count_conversion(fmt))
        fmt = "";
    if (fmt != nullptr) {
        char *buf = nullptr;
        size_t size = 0;
        if (es->err_data_flags[i] & ERR_TXT_MALLOCED) {
            buf = es->err_data[i];
            size = es->err_data_size[i];
        }
        // Take the buffer over; the slot is refilled below.
        es->err_data[i] = nullptr;
        // With the flag and pointer gone, set_error_data will not free the buffer that is about to
        // be handed back to it.
        es->err_data_flags[i] = 0;
        es->err_data_size[i] = 0;
        // If growing fails, the old smaller buffer is still valid and the text is cut to fit it.
        // With no buffer at all, the code is recorded without text.
        if (buf == nullptr || size < ERR_MAX_DATA_SIZE) {
            char *nb = static_cast<char *>(q_realloc(buf, ERR_MAX_DATA_SIZE));
            if (nb != nullptr) {
                buf = nb;
                size = ERR_MAX_DATA_SIZE;
            }
        }
        if (buf != nullptr) {
            // Text longer than the record's limit is cut to 1023 characters
            // (vsnprintf keeps the terminator), also when the slot kept a
            // larger buffer from appended text; a formatting failure leaves
            // an empty string.
            size_t limit = size < ERR_MAX_DATA_SIZE ? size : ERR_MAX_DATA_SIZE;
            int n = vsnprintf(buf, limit, fmt, args);
            if (n < 0)
                buf[0] = '\0';
            size_t len = strlen(buf);
            // Gives back the unused part: "bad key" needs 8 bytes. If that fails, the larger
            // buffer and its true size are kept.
            char *shrunk = static_cast<char *>(q_realloc(buf, len + 1));
            if (shrunk != nullptr) {
                buf = shrunk;
                size = len + 1;
            }
            set_error_data(es, buf, size, ERR_TXT_MALLOCED | ERR_TXT_STRING);
        }
    } else {
        data_reset(es, i);
    }
    // System errors are marked by a flag and carry only the masked reason; others are packed with
    // their library number.
    if (lib == ERR_LIB_SYS)
        es->err_buffer[i] = ERR_SYSTEM_FLAG | ((unsigned long)reason & ERR_SYSTEM_MASK);
    else
        es->err_buffer[i] = ERR_PACK(lib, 0, reason);
}

// With ERR_TXT_MALLOCED in flags the queue takes data over and later releases it with CRYPTO_free.
// Without it, data must outlive the entry.
void tsrn_err_set_data(void *data, size_t size, int flags)
{
    ERR_STATE *es = state_for_recording();
    if (es == nullptr)
        return;
    set_error_data(es, static_cast<char *>(data), size, flags);
}

static int append_error_data_va(int num, va_list args)
{
    ERR_STATE *es = state_for_recording();
    if (es == nullptr)
        return 0;
    SysErrSaver saver(true);
    int i = es->top;
    char *str;
    size_t len, size;
    // Only owned string text can be extended. Anything else in the slot is replaced by a new
    // buffer, and the old text is not carried over.
    if ((es->err_data_flags[i] & (ERR_TXT_MALLOCED | ERR_TXT_STRING)) ==
            (ERR_TXT_MALLOCED | ERR_TXT_STRING) &&
        es->err_data[i] != nullptr) {
        str = es->err_data[i];
        size = es->err_data_size[i];
        len = strlen(str);
        es->err_data[i] = nullptr;
        es->err_data_flags[i] = 0;
        es->err_data_size[i] = 0;
    } else {
        size = 81;
        str = static_cast<char *>(q_malloc(size));
        if (str == nullptr)
            return 0;
        str[0] = '\0';
        len = 0;
    }
    for (int k = 0; k < num; k++) {
        // Each of the num arguments must be a const char pointer; a NULL one shows up as "<NULL>".
        const char *a = va_arg(args, const char *);
        if (a == nullptr)
            a = "<NULL>";
        size_t alen = strlen(a);
        // The >= leaves room for the terminator. With size 81, 70 characters plus 10 still fit,
        // while 70 plus 15 grow the buffer to 105.
        if (len + alen >= size) {
            size_t nsize = len + alen + 20;
            char *p = static_cast<char *>(q_realloc(str, nsize));
            // The slot was detached above, so the buffer has to be freed here. The entry keeps its
            // code but loses its earlier text.
            if (p == nullptr) {
                q_free(str);
                return 0;
            }
            str = p;
            size = nsize;
        }
        memcpy(str + len, a, alen + 1);
        len += alen;
    }
    set_error_data(es, str, size, ERR_TXT_MALLOCED | ERR_TXT_STRING);
    return 1;
}

int ERR_append_error_data(int num, ...)
{
    va_list args;
    va_start(args, num);
    int r = append_error_data_va(num, args);
    va_end(args);
    return r;
}

int ERR_add_error_data(int num, ...)
{
    va_list args;
    va_start(args, num);
    int r = append_error_data_va(num, args);
    va_end(args);
    return r;
}

// The separator is written even when the entry has no text yet, so ": " and "x" give ": x".
void ERR_add_error_txt(const char *sepr, const char *txt)
{
    if (sepr == nullptr || txt == nullptr || *txt == '\0')
        return;
    ERR_append_error_data(2, sepr, txt);
}

unsigned long ERR_get_error(void)
{
    return get_error_values(true, false, nullptr, nullptr, nullptr, nullptr, nullptr);
}

unsigned long ERR_get_error_all(const char **file, int *line, const char **func,
                                const char **data, int *flags)
{
    return get_error_values(true, false, file, line, func, data, flags);
}

unsigned long ERR_get_error_full(const char **file, int *line, const char **func,
                                 const char **data, int *flags)
{
    return get_error_values(true, false, file, line, func, data, flags);
}

// The entry stays queued, though flagged entries at the ends are still removed by the read.
unsigned long ERR_peek_error(void)
{
    return get_error_values(false, false, nullptr, nullptr, nullptr, nullptr, nullptr);
}

unsigned long ERR_peek_error_all(const char **file, int *line, const char **func,
                                 const char **data, int *flags)
{
    return get_error_values(false, false, file, line, func, data, flags);
}

unsigned long ERR_peek_last_error(void)
{
    return get_error_values(false, true, nullptr, nullptr, nullptr, nullptr, nullptr);
}

unsigned long ERR_peek_last_error_all(const char **file, int *line, const char **func,
                                      const char **data, int *flags)
{
    return get_error_values(false, true, file, line, func, data, flags);
}

// Text buffers stay with their slots for reuse. The marks go too, so a later ERR_pop_to_mark finds
// none.
void ERR_clear_error(void)
{
    ERR_STATE *es = tsrn_err_get_state(0);
    if (es == nullptr)
        return;
    for (int i = 0; i < kNum; i++)
        slot_clear(es, i, false);
    es->top = es->bottom = 0;
}

// Only flags the newest entry; it leaves the ring at the next read through get_error_values. Until
// then ERR_count_since_mark still counts it.
void tsrn_err_clear_last_ct(int clear)
{
    ERR_STATE *es = tsrn_err_get_state(1);
    if (es == nullptr)
        return;
    int top = es->top;
    // All ones when clear != 0, else zero, without branching on clear.
    unsigned int c = (unsigned int)clear;
    // For clear = 2, c | -c has its top bit set, the shift gives 1 and 0 - 1 is all ones. For 0
    // every step stays 0.
    unsigned int mask = 0u - ((c | (0u - c)) >> 31);
    es->err_flags[top] = (int)(((unsigned int)es->err_flags[top] & ~mask) |
                               (((unsigned int)es->err_flags[top] | ERR_FLAG_CLEAR) & mask));
}

// Marks are counters on the newest entry, so they nest. An empty queue has no entry to carry one:
// the result is 0 and no mark is set.
int ERR_set_mark(void)
{
    ERR_STATE *es = tsrn_err_get_state(0);
    if (es == nullptr || es->bottom == es->top)
        return 0;
    es->err_marks[es->top]++;
    return 1;
}

// With A marked and then B and C added, C and B are removed, A stays and loses one mark. If no
// mark exists, the whole queue is emptied and 0 is returned.
int ERR_pop_to_mark(void)
{
    ERR_STATE *es = tsrn_err_get_state(0);
    if (es == nullptr)
        return 0;
    while (es->bottom != es->top && es->err_marks[es->top] == 0) {
        slot_clear(es, es->top, false);
        es->top = dec(es->top);
    }
    if (es->bottom == es->top)
        return 0;
    es->err_marks[es->top]--;
    return 1;
}

// Gives up the newest mark but keeps the errors recorded since, unlike ERR_pop_to_mark.
int ERR_drop_last_mark(void)
{
    ERR_STATE *es = tsrn_err_get_state(0);
    if (es == nullptr)
        return 0;
    for (int top = es->top; top != es->bottom; top = dec(top)) {
        if (es->err_marks[top] > 0) {
            es->err_marks[top]--;
            return 1;
        }
    }
    return 0;
}

int ERR_clear_last_mark(void)
{
    return ERR_drop_last_mark();
}

// The marked entry itself is not counted. Without a mark the result is the number of all entries.
int ERR_count_since_mark(void)
{
    ERR_STATE *es = tsrn_err_get_state(1);
    if (es == nullptr)
        return 0;
    int count = 0;
    for (int top = es->top; top != es->bottom && es->err_marks[top] == 0; top = dec(top))
        count++;
    return count;
}

// Moves the whole queue, marks included, into es. What es held is freed first, so it must be a
// properly set-up state.
void TSRN_ERR_STATE_save(ERR_STATE *es)
{
    if (es == nullptr)
        return;
    for (int i = 0; i < kNum; i++)
        slot_clear(es, i, true);
    ERR_STATE *thread_es = tsrn_err_get_state(1);
    if (thread_es == nullptr) {
        memset(es, 0, sizeof(*es));
        return;
    }
    memcpy(es, thread_es, sizeof(*es));
    // The pointers now belong to es; zeroing without freeing leaves each of them with one owner.
    memset(thread_es, 0, sizeof(*thread_es));
}

// Moves only the entries newer than the last mark, or all of them when there is no mark.
void TSRN_ERR_STATE_save_to_mark(ERR_STATE *es)
{
    if (es == nullptr)
        return;
    ERR_STATE *thread_es = tsrn_err_get_state(1);
    if (thread_es == nullptr) {
        for (int i = 0; i < kNum; i++)
            slot_clear(es, i, true);
        es->top = es->bottom = 0;
        return;
    }
    // Find the newest marked entry.
    int top = thread_es->top;
    while (top != thread_es->bottom && thread_es->err_marks[top] == 0)
        top = dec(top);
    // Entries top+1 .. thread top (oldest first) move over.
    int count = 0;
    for (int i = top; i != thread_es->top;) {
        i = inc(i);
        count++;
    }
    // Frees what es held before its pointers are overwritten below.
    for (int i = 0; i < kNum; i++)
        slot_clear(es, i, true);
    int j = top;
    for (int k = 0; k < count; k++) {
        j = inc(j);
        es->err_flags[k] = thread_es->err_flags[j];
        // Marks stay behind, as they only have meaning in the thread's own queue.
        es->err_marks[k] = 0;
        es->err_buffer[k] = thread_es->err_buffer[j];
        es->err_data[k] = thread_es->err_data[j];
        es->err_data_size[k] = thread_es->err_data_size[j];
        es->err_data_flags[k] = thread_es->err_data_flags[j];
        es->err_file[k] = thread_es->err_file[j];
        es->err_line[k] = thread_es->err_line[j];
        es->err_func[k] = thread_es->err_func[j];
        // Reset by hand, because slot_clear would free the strings that es has just taken over.
        thread_es->err_flags[j] = 0;
        thread_es->err_marks[j] = 0;
        thread_es->err_buffer[j] = 0;
        thread_es->err_data[j] = nullptr;
        thread_es->err_data_size[j] = 0;
        thread_es->err_data_flags[j] = 0;
        thread_es->err_file[j] = nullptr;
        thread_es->err_line[j] = -1;
        thread_es->err_func[j] = nullptr;
    }
    // The entries start at slot 0, so bottom is the slot before it. Three entries give bottom 15
    // and top 2.
    es->bottom = count > 0 ? kNum - 1 : 0;
    es->top = count > 0 ? count - 1 : 0;
    // The marked entry is the newest again and its mark is still set, so the caller has yet to pop
    // or drop it.
    thread_es->top = top;
}

// Adds copies behind whatever the thread has queued, oldest first. es is not changed and can be
// restored again; marks are not carried over.
void TSRN_ERR_STATE_restore(const ERR_STATE *es)
{
    if (es == nullptr || es->bottom == es->top)
        return;
    for (int i = es->bottom; i != es->top;) {
        i = inc(i);
        if (es->err_flags[i] & ERR_FLAG_CLEAR)
            continue;
        ERR_STATE *thread_es = state_for_recording();
        if (thread_es == nullptr)
            return;
        // May push out the thread's oldest entry when the ring is full, so top has to be read
        // after this call.
        ERR_new();
        int top = thread_es->top;
        thread_es->err_flags[top] = es->err_flags[i];
        thread_es->err_buffer[top] = es->err_buffer[i];
        ERR_set_debug(es->err_file[i], es->err_line[i], es->err_func[i]);
        if (es->err_data[i] != nullptr && es->err_data_size[i] != 0) {
            char *copy = static_cast<char *>(q_malloc(es->err_data_size[i]));
            if (copy != nullptr) {
                memcpy(copy, es->err_data[i], es->err_data_size[i]);
                // The copy belongs to the queue even if the original text did not, hence the added
                // flag. If the allocation failed, the error is restored without its text.
                set_error_data(thread_es, copy, es->err_data_size[i],
                               es->err_data_flags[i] | ERR_TXT_MALLOCED);
            }
        }
    }
}

}  // extern "C"
