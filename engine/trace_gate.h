/* Put in front of every engine file but rtkcmn.c when the engine is built
 * (cmake/rtklib.cmake). The engine evaluates the arguments of every trace
 * call, mostly calendar texts, before trace() itself drops the levels above
 * the open one; this skips the call and its arguments at those levels. Level 1
 * and below always go through, as the engine also prints them to stderr.
 * Safe because no trace argument of the engine has a side effect that anything
 * reads: they are values, sqrt, norm and time_str, whose static text no caller
 * keeps across a trace call. */
#ifndef TRELVANIS_RTKLIB_TRACE_GATE_H
#define TRELVANIS_RTKLIB_TRACE_GATE_H

/* The declarations first, under their own names. */
#include "rtklib.h"

/* The level given to tracelevel(), kept by the replacement in fast_text.cpp. */
extern int rtklib_trace_gate;

#define trace(level, ...) \
    (((level) <= 1 || (level) <= rtklib_trace_gate) ? trace((level), __VA_ARGS__) : (void)0)

#endif
