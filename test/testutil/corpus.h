// The three operations a fuzz driver provides to the corpus driver.
#pragma once

#include <cstddef>
#include <cstdint>

// Negative on failure; may consume arguments.
int fuzz_init(int *argc, char ***argv);
// Runs one input; the result is ignored.
int fuzz_run(const uint8_t *data, size_t len);
void fuzz_cleanup(void);

// Replays one file (index: its place among all files, which shifts the
// sampled failure points from file to file).
void corpus_run_file(const char *path, int index);
