// Storage of configuration sections and values in one hash table.
#include <string.h>

#include <tessarn/conf.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>

#include "internal/files.h"

namespace {

// Sections and values share the table: a section entry has a null name and keeps its value stack
// in the value field, while a value entry has both section and name.
uint32_t conf_value_hash(const void *p)
{
    auto *v = static_cast<const CONF_VALUE *>(p);
    return (TESSARN_LH_string_hash(v->section) << 2) ^ TESSARN_LH_string_hash(v->name);
}

int conf_value_cmp(const void *pa, const void *pb)
{
    auto *a = static_cast<const CONF_VALUE *>(pa);
    auto *b = static_cast<const CONF_VALUE *>(pb);
    // Values borrow the section string of their section entry, so equal pointers are common and
    // skip the strcmp.
    if (a->section != b->section) {
        int i = strcmp(a->section, b->section);
        if (i != 0)
            return i;
    }
    if (a->name != nullptr && b->name != nullptr)
        return strcmp(a->name, b->name);
    // Reached when at least one name is null. Two null names mean the same section entry;
    // otherwise the section entry sorts before its values, so ("a", null) comes before ("a", "x").
    if (a->name == b->name)
        return 0;
    return a->name == nullptr ? -1 : 1;
}

// Leaves v->section alone: _CONF_add_string points it at the string owned by the section entry,
// which free_section_entry releases once.
void free_value(CONF_VALUE *v)
{
    TSRN_free(v->name);
    TSRN_free(v->value);
    TSRN_free(v);
}

// First pass of _CONF_free_data. It unlinks named values without freeing them, since they are
// still reachable through the stack of their section.
void delete_value_entry(void *item, void *arg)
{
    auto *v = static_cast<CONF_VALUE *>(item);
    if (v->name != nullptr)
        TESSARN_LH_delete(static_cast<TESSARN_LHASH *>(arg), v);
}

// Second pass of _CONF_free_data. Frees the values on the section's stack, then the stack, the
// shared section string and the entry itself.
void free_section_entry(void *item)
{
    auto *v = static_cast<CONF_VALUE *>(item);
    if (v->name != nullptr)
        return;
    auto *sk = reinterpret_cast<TESSARN_STACK *>(v->value);
    for (int i = TESSARN_sk_num(sk) - 1; i >= 0; i--)
        free_value(static_cast<CONF_VALUE *>(TESSARN_sk_value(sk, i)));
    TESSARN_sk_free(sk);
    TSRN_free(v->section);
    TSRN_free(v);
}

}  // namespace

extern "C" {

int _CONF_new_data(CONF *conf)
{
    if (conf == nullptr)
        return 0;
    if (conf->data == nullptr) {
        conf->data = TESSARN_LH_new(conf_value_hash, conf_value_cmp);
        if (conf->data == nullptr)
            return 0;
    }
    return 1;
}

CONF_VALUE *_CONF_get_section(const CONF *conf, const char *section)
{
    if (conf == nullptr || section == nullptr || conf->data == nullptr)
        return nullptr;
    // The null name makes the key match a section entry and not a value.
    CONF_VALUE key{const_cast<char *>(section), nullptr, nullptr};
    return static_cast<CONF_VALUE *>(TESSARN_LH_retrieve(conf->data, &key));
}

TESSARN_STACK *_CONF_get_section_values(const CONF *conf, const char *section)
{
    CONF_VALUE *v = _CONF_get_section(conf, section);
    return v == nullptr ? nullptr : reinterpret_cast<TESSARN_STACK *>(v->value);
}

CONF_VALUE *_CONF_new_section(CONF *conf, const char *section)
{
    if (conf == nullptr || conf->data == nullptr || section == nullptr)
        return nullptr;
    // An existing section is refused rather than replaced, so callers look it up first with
    // _CONF_get_section.
    if (_CONF_get_section(conf, section) != nullptr)
        return nullptr;
    TESSARN_STACK *sk = TESSARN_sk_new_null();
    auto *v = static_cast<CONF_VALUE *>(TSRN_zalloc(sizeof(CONF_VALUE)));
    char *name = TSRN_strdup(section);
    if (sk == nullptr || v == nullptr || name == nullptr)
        goto err;
    v->section = name;
    v->name = nullptr;
    v->value = reinterpret_cast<char *>(sk);
    TESSARN_LH_insert(conf->data, v);
    if (TESSARN_LH_error(conf->data) > 0)
        goto err;
    return v;
err:
    TESSARN_sk_free(sk);
    TSRN_free(name);
    TSRN_free(v);
    return nullptr;
}

// Takes ownership of value only when it returns 1; on 0 the caller still has to free it.
int _CONF_add_string(CONF *conf, CONF_VALUE *section, CONF_VALUE *value)
{
    auto *sk = reinterpret_cast<TESSARN_STACK *>(section->value);
    value->section = section->section;
    if (!TESSARN_sk_push(sk, value))
        return 0;
    auto *old = static_cast<CONF_VALUE *>(TESSARN_LH_insert(conf->data, value));
    if (TESSARN_LH_error(conf->data) > 0) {
        // Undoes the push, so the stack does not keep a pointer to a value the caller will free.
        TESSARN_sk_pop(sk);
        return 0;
    }
    // A repeated name in one section replaces the earlier value: after x=1 and x=2 only x=2 is
    // left in both the table and the stack.
    if (old != nullptr) {
        TESSARN_sk_delete_ptr(sk, old);
        free_value(old);
    }
    return 1;
}

// Looks in the given section, then in the environment if that section is "ENV", then in "default".
// A value found in the table still belongs to it, so the caller must not free it.
char *_CONF_get_string(const CONF *conf, const char *section, const char *name)
{
    if (name == nullptr)
        return nullptr;
    // With no configuration at all, the name is looked up in the environment only.
    if (conf == nullptr)
        return const_cast<char *>(tsrn_env_lookup(name));
    if (conf->data == nullptr)
        return nullptr;
    CONF_VALUE key{nullptr, const_cast<char *>(name), nullptr};
    if (section != nullptr) {
        key.section = const_cast<char *>(section);
        auto *v = static_cast<CONF_VALUE *>(TESSARN_LH_retrieve(conf->data, &key));
        if (v != nullptr)
            return v->value;
        if (strcmp(section, "ENV") == 0) {
            const char *env = tsrn_env_lookup(name);
            if (env != nullptr)
                return const_cast<char *>(env);
        }
    }
    key.section = const_cast<char *>("default");
    auto *v = static_cast<CONF_VALUE *>(TESSARN_LH_retrieve(conf->data, &key));
    return v == nullptr ? nullptr : v->value;
}

void _CONF_free_data(CONF *conf)
{
    if (conf == nullptr)
        return;
    TSRN_free(conf->includedir);
    conf->includedir = nullptr;
    if (conf->data == nullptr)
        return;
    // Keeps the table from shrinking while the next call deletes entries in the middle of its
    // walk.
    TESSARN_LH_set_down_load(conf->data, 0);
    TESSARN_LH_doall_arg_stored(conf->data, delete_value_entry, conf->data);
    TESSARN_LH_doall(conf->data, free_section_entry);
    TESSARN_LH_free(conf->data);
    conf->data = nullptr;
}

}  // extern "C"
