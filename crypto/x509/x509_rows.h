// Rows added at run time to the purpose and trust tables: an array of
// owned rows kept sorted by id. Every change inserts in place, so the
// array is sorted whenever its owner's lock is free and a look-up never
// writes; the owner takes its write lock around changes and its read lock
// around look-ups.
#ifndef TESSARN_CRYPTO_X509_ROWS_H
#define TESSARN_CRYPTO_X509_ROWS_H

#include <stdint.h>

#include <tessarn/crypto.h>

namespace tsrn::x509 {

template <typename Row, int32_t Row::*Id>
struct AddedRows {
    Row **rows = nullptr;
    int count = 0;
    int cap = 0;

    // The position of id, or -1 - (where it would go).
    int find(int id) const
    {
        int lo = 0, hi = count;
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            const int m = rows[mid]->*Id;
            if (m == id)
                return mid;
            if (m < id)
                lo = mid + 1;
            else
                hi = mid;
        }
        return -1 - lo;
    }

    // Takes row over at its sorted place (the id must be absent).
    bool insert(Row *row)
    {
        const int at = find(row->*Id);
        if (at >= 0)
            return false;
        const int pos = -1 - at;
        if (count == cap) {
            const int ncap = cap == 0 ? 4 : cap * 2;
            auto **grown = static_cast<Row **>(
                TSRN_realloc(rows, static_cast<size_t>(ncap) * sizeof(Row *)));
            if (grown == nullptr)
                return false;
            rows = grown;
            cap = ncap;
        }
        for (int i = count; i > pos; i--)
            rows[i] = rows[i - 1];
        rows[pos] = row;
        count++;
        return true;
    }

    void clear(void (*release)(Row *))
    {
        for (int i = 0; i < count; i++)
            release(rows[i]);
        TSRN_free(rows);
        rows = nullptr;
        count = cap = 0;
    }
};

}  // namespace tsrn::x509

#endif
