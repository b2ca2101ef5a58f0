// Replacements the engine's build swaps in for its own time texts and trace
// flushing (see fast_text.cpp): same bytes, less work.
#pragma once

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif
#include "rtklib.h"

/* time2str of the engine, byte for byte: s holds 40 bytes; returns s */
char* rtklib_fast_time2str(gtime_t t, char* s, int n);

/* fflush as the engine's trace functions call it */
int rtklib_trace_fflush(FILE* stream);

#ifdef __cplusplus
}
#endif
