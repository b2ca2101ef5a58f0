/* Put in front of postpos.c and solution.c when the engine is built
 * (cmake/rtklib.cmake): their stdio calls that open, write and close files go
 * through the checked wrappers of output_check.cpp, which behave like the
 * calls they replace and record failures for output_check.h. stdio.h comes
 * first, under its own names. */
#ifndef TRELVANIS_RTKLIB_OUTPUT_CHECK_GATE_H
#define TRELVANIS_RTKLIB_OUTPUT_CHECK_GATE_H

#include <stdio.h>

#include "output_check.h"

#ifdef __cplusplus
extern "C" {
#endif
FILE* rtklib_checked_fopen(const char* path, const char* mode);
int rtklib_checked_fclose(FILE* stream);
int rtklib_checked_fflush(FILE* stream);
size_t rtklib_checked_fwrite(const void* data, size_t size, size_t count, FILE* stream);
int rtklib_checked_fprintf(FILE* stream, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
#ifdef __cplusplus
}
#endif

#define fopen rtklib_checked_fopen
#define fclose rtklib_checked_fclose
#define fflush rtklib_checked_fflush
#define fwrite rtklib_checked_fwrite
#define fprintf rtklib_checked_fprintf

#endif
