// Rows added at run time to the purpose and trust tables: an array of
// owned rows kept sorted by id under its own lock. Every change inserts in
// place under the write lock, so the array is sorted whenever the lock is
// free and a look-up (under the read lock) never writes.
#ifndef TESSARN_CRYPTO_X509_ROWS_H
#define TESSARN_CRYPTO_X509_ROWS_H

#include <stdint.h>

#include <atomic>

#include <tessarn/crypto.h>

namespace tsrn_x509 {

template <typename Row, int32_t Row::*Id>
class AddedRows {
  public:
    int count()
    {
        if (!read())
            return 0;
        const int n = count_;
        CRYPTO_THREAD_unlock(lock_.load(std::memory_order_acquire));
        return n;
    }

    // Row i of the sorted array, or NULL.
    const Row *at(int i)
    {
        if (i < 0 || !read())
            return nullptr;
        const Row *row = i < count_ ? rows_[i] : nullptr;
        CRYPTO_THREAD_unlock(lock_.load(std::memory_order_acquire));
        return row;
    }

    // The position of id, or -1.
    int index_of(int id)
    {
        if (!read())
            return -1;
        const int at = find(id);
        CRYPTO_THREAD_unlock(lock_.load(std::memory_order_acquire));
        return at < 0 ? -1 : at;
    }

    // Takes row over, replacing (and releasing) one of the same id. false
    // (row released) on failure.
    bool put(Row *row, void (*release)(Row *))
    {
        if (!write()) {
            release(row);
            return false;
        }
        bool ok = true;
        const int at = find(row->*Id);
        if (at >= 0) {
            release(rows_[at]);
            rows_[at] = row;
        } else if ((ok = grow())) {
            const int pos = -1 - at;
            for (int i = count_; i > pos; i--)
                rows_[i] = rows_[i - 1];
            rows_[pos] = row;
            count_++;
        } else {
            release(row);
        }
        CRYPTO_THREAD_unlock(lock_.load(std::memory_order_acquire));
        return ok;
    }

    void clear(void (*release)(Row *))
    {
        if (!write())
            return;
        for (int i = 0; i < count_; i++)
            release(rows_[i]);
        TSRN_free(rows_);
        rows_ = nullptr;
        count_ = cap_ = 0;
        CRYPTO_THREAD_unlock(lock_.load(std::memory_order_acquire));
    }

  private:
    // The lock, made by the first user; a thread that loses the race to
    // install its lock frees it.
    CRYPTO_RWLOCK *lock()
    {
        CRYPTO_RWLOCK *l = lock_.load(std::memory_order_acquire);
        if (l != nullptr)
            return l;
        CRYPTO_RWLOCK *made = CRYPTO_THREAD_lock_new();
        if (made == nullptr)
            return nullptr;
        if (lock_.compare_exchange_strong(l, made, std::memory_order_acq_rel))
            return made;
        CRYPTO_THREAD_lock_free(made);
        return l;
    }

    bool read()
    {
        CRYPTO_RWLOCK *l = lock();
        return l != nullptr && CRYPTO_THREAD_read_lock(l);
    }

    bool write()
    {
        CRYPTO_RWLOCK *l = lock();
        return l != nullptr && CRYPTO_THREAD_write_lock(l);
    }

    // The position of id, or -1 - (where it would go).
    int find(int id) const
    {
        int lo = 0, hi = count_;
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            const int m = rows_[mid]->*Id;
            if (m == id)
                return mid;
            if (m < id)
                lo = mid + 1;
            else
                hi = mid;
        }
        return -1 - lo;
    }

    bool grow()
    {
        if (count_ < cap_)
            return true;
        const int ncap = cap_ == 0 ? 4 : cap_ * 2;
        auto **grown =
            static_cast<Row **>(TSRN_realloc(rows_, static_cast<size_t>(ncap) * sizeof(Row *)));
        if (grown == nullptr)
            return false;
        rows_ = grown;
        cap_ = ncap;
        return true;
    }

    std::atomic<CRYPTO_RWLOCK *> lock_{nullptr};
    Row **rows_ = nullptr;
    int count_ = 0;
    int cap_ = 0;
};

}  // namespace tsrn_x509

#endif
