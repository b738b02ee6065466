// Where tests put their temporary files and folders: under $TMPDIR when it
// is set, otherwise under the test framework's temporary folder.
#pragma once

#include <string>

// "<folder>/<stem>XXXXXX", ready for mkstemp or mkdtemp (which fill in the
// X's in place, so pass .data()).
std::string temp_template(const char *stem);
