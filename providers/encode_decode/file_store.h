// The "file" store loader: string rules of its URIs.
#ifndef TESSARN_PROVIDERS_FILE_STORE_H
#define TESSARN_PROVIDERS_FILE_STORE_H

#include <stddef.h>

#include "tessarn/core.h"

extern const TSRN_DISPATCH_ENTRY tsrn_file_store_functions[];

// Where a URI beginning with "file:" (any case) leads, by string rules
// alone (no file is looked at):
//  1: *path points into uri at the path ("file:///C:/x" and "file://C:/x"
//     give "C:/x", "file://localhost/etc/x" gives "/etc/x", "file:x" gives
//     "x");
//  0: the URI names an authority other than "localhost": *path points at it
//     and *auth_len is its length (up to the next "/" or the end);
// -1: uri does not begin with "file:".
int tsrn_file_uri_path(const char *uri, const char **path, size_t *auth_len);

#endif
