// Replacements the engine's build swaps in for its own time texts, trace level
// and trace flushing (see fast_text.cpp): same bytes, less work.
#pragma once

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif
#include "rtklib.h"

/* time2str and time_str of the engine, byte for byte */
void rtklib_fast_time2str(gtime_t t, char* s, int n);
char* rtklib_fast_time_str(gtime_t t, int n);

/* The engine's own tracelevel, renamed in rtkcmn.c; the library's tracelevel
 * sets the gate of trace_gate.h and then calls it. */
void rtklib_engine_tracelevel(int level);

/* fflush as the engine's trace functions call it */
int rtklib_trace_fflush(FILE* stream);

#ifdef __cplusplus
}
#endif
