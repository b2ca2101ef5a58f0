/* What became of the files the engine wrote during a run (output_check.cpp).
 * The engine ignores the results of its solution writes: a full disk or a
 * size limit leaves a cut solution that reads as a shorter, valid one. Its
 * build routes the writes of postpos.c and solution.c through checked
 * wrappers (output_check_gate.h), and the run asks here afterwards. */
#ifndef TRELVANIS_RTKLIB_OUTPUT_CHECK_H
#define TRELVANIS_RTKLIB_OUTPUT_CHECK_H

#ifdef __cplusplus
extern "C" {
#endif

/* Forgets every failure recorded so far; called before each run. */
void rtklib_output_reset(void);

/* The errno of the first failed open for writing, write, flush or close of
 * the file at path since the reset; 0 when every one of them succeeded or the
 * engine never wrote that file. */
int rtklib_output_error(const char* path);

#ifdef __cplusplus
}
#endif

#endif
