// The ways of spreading the conversion over threads that the tests of the
// threaded conversion run every input through.
#pragma once

#include "run/parallel_convert.h"

// Unless it is given, the ring holds at least 16 chunks of these sizes, so
// that the many chunks of an input go round it many times.
inline const parallel_settings settings_table[] = {
    {1, 1},     // this thread alone; every chunk is one line or a piece of one: the most cuts
    {2, 7},     // chunks of a few lines, two threads taking turns at reading and writing
    {3, 5, 1},  // one chunk in flight: each thread waits for the one before to be written
    {3, 64},    // lines longer than a chunk: the thread that reads one converts it in parts
    {6, 16},    // enough threads to write chunks at their places in a file: many places, given out of turn
    {8, 16, 4}, // at places, with a ring shorter than the threads
    {8, 4096},  // more threads than chunks of a short input
    {0, 4096},  // the per-line loop on this thread
};
