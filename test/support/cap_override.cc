/*
 * Copies the shared capability words on construction and writes them back on destruction. The
 * setters in between change that same array directly, so nested scopes must end in reverse order.
 */
#include "cap_override.h"

TsrnCapScope::TsrnCapScope()
{
    const unsigned int *v = tsrn_cpucap();
    for (int i = 0; i < TSRN_CAP_WORDS; i++)
        saved_[i] = v[i];
}

TsrnCapScope::~TsrnCapScope()
{
    for (int i = 0; i < TSRN_CAP_WORDS; i++)
        TESSARN_ia32cap[i] = saved_[i];
}

void TsrnCapScope::clear(int word, int bit)
{
    TESSARN_ia32cap[word] &= ~(1u << bit);
}

void TsrnCapScope::clear_all()
{
    TESSARN_ia32cap[0] = 1u << 10;
    for (int i = 1; i < TSRN_CAP_WORDS; i++)
        TESSARN_ia32cap[i] = 0;
}

void TsrnCapScope::set(const std::array<unsigned int, TSRN_CAP_WORDS> &words)
{
    for (int i = 0; i < TSRN_CAP_WORDS; i++)
        TESSARN_ia32cap[i] = words[i];
}
