// Rows and working records of the translation between controls and
// parameters, shared by the context translation and the parameter getters
// of keys held in legacy form.
#pragma once

#include <stddef.h>

#include "crypto/evp_pkey.h"

namespace tsrn_ctrl {

enum Action { NONE = 0, GET = 1, SET = 2 };

struct Row;
struct Record;
// A conversion step: > 0 go on, 0 failure, negative a control-style code.
using Fixup = int(int state, const Row *row, Record *rec);

struct Row {
    int action;
    int keytype1;
    int keytype2;
    int ops;
    int ctrl_num;
    const char *ctrl_name;
    const char *ctrl_hexname;
    const char *param_key;
    int param_type;
    Fixup *fixup;
};

struct Record {
    EVP_PKEY_CTX *ctx;
    int action;
    int ctrl_cmd;
    const char *ctrl_str;
    int ishex;
    int p1;
    void *p2;
    size_t size;
    TSRN_PARAM *params;
    void *orig_p2;
    char name_buf[50];
    void *allocated_buf;
    size_t allocated_len;
    void *bufp;
    int int_slot; // receives a number a get control writes through p2
    void *allocated_obj; // an object made from text, released with the record
};

// The first row of table matching the template (which may lose one of its
// two names).
const Row *find_translation(Row *tmpl, const Row *table, size_t count);
const Row *context_table(size_t *count);
int default_fixup(int state, const Row *row, Record *rec);
// Frees what the record allocated and clears it.
void release(Record *rec);

}  // namespace tsrn_ctrl
