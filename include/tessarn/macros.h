/* Common macros of the public headers: symbol export and C linkage. */
#ifndef TESSARN_MACROS_H
#define TESSARN_MACROS_H

#if defined(TESSARN_BUILDING_CORE) || defined(TESSARN_BUILDING_LINK) || defined(TESSARN_BUILDING_MODULE)
/* Keeps a symbol visible outside the shared object even when the build hides symbols by default;
   code that merely includes the headers gets an empty macro. */
#define TSRN_EXPORT __attribute__((visibility("default")))
#else
#define TSRN_EXPORT
#endif

#ifdef __cplusplus
#define TSRN_BEGIN_C extern "C" {
#define TSRN_END_C }
#else
#define TSRN_BEGIN_C
#define TSRN_END_C
#endif

/* The text, the string and the three numbers must change together. */
#define TESSARN_VERSION_TEXT "Tessarn 4.1.1 1 Dec 2026"
#define TESSARN_VERSION_STR "4.1.1"
#define TESSARN_VERSION_MAJOR 4
#define TESSARN_VERSION_MINOR 1
#define TESSARN_VERSION_PATCH 1

#define TSRN_FILE __FILE__
#define TSRN_LINE __LINE__
#define TSRN_FUNC __func__

#endif
