// The checked stdio calls of the engine's solution output (output_check.h,
// output_check_gate.h). Only files opened for writing or appending are
// watched; reads pass through untouched. The engine runs one at a time under
// the run's lock and writes from one thread, so the record needs no lock of
// its own.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "output_check.h"

namespace {

// One file the engine wrote: its path as the engine named it, the stream
// while it is open, the first failure. A run writes a handful (the solution,
// the event file); a path met again keeps its entry and its failure.
struct Watched {
    char path[1024];
    FILE* stream;
    int error;
};

constexpr int kWatched = 16;
Watched watched[kWatched];
int used = 0;
// A failure on a file beyond the table's places counts for every path, so it
// is never lost.
int unplaced_error = 0;

Watched* by_path(const char* path) {
    for (int i = 0; i < used; ++i) {
        if (std::strcmp(watched[i].path, path) == 0)
            return &watched[i];
    }
    return nullptr;
}

Watched* by_stream(FILE* stream) {
    for (int i = 0; i < used; ++i) {
        if (stream != nullptr && watched[i].stream == stream)
            return &watched[i];
    }
    return nullptr;
}

bool writes(const char* mode) {
    return mode != nullptr &&
           (std::strchr(mode, 'w') || std::strchr(mode, 'a') || std::strchr(mode, '+'));
}

void note(Watched* w, int error) {
    if (error == 0)
        error = EIO;
    if (w == nullptr) {
        if (unplaced_error == 0)
            unplaced_error = error;
    } else if (w->error == 0) {
        w->error = error;
    }
}

// The entry of path, made when it is new; nullptr when the table is full or
// the path does not fit.
Watched* entry(const char* path) {
    if (Watched* w = by_path(path))
        return w;
    if (used == kWatched || std::strlen(path) >= sizeof watched[0].path)
        return nullptr;
    Watched* w = &watched[used++];
    std::strcpy(w->path, path);
    w->stream = nullptr;
    w->error = 0;
    return w;
}

}  // namespace

extern "C" {

void rtklib_output_reset(void) {
    used = 0;
    unplaced_error = 0;
}

int rtklib_output_error(const char* path) {
    const Watched* w = path != nullptr ? by_path(path) : nullptr;
    if (w != nullptr && w->error != 0)
        return w->error;
    return unplaced_error;
}

FILE* rtklib_checked_fopen(const char* path, const char* mode) {
    FILE* stream = std::fopen(path, mode);
    if (path == nullptr || !writes(mode))
        return stream;
    const int error = errno;
    Watched* w = entry(path);
    if (stream == nullptr) {
        note(w, error);
    } else if (w != nullptr) {
        w->stream = stream;
    } else {
        // Not watched: its failures could not be told apart from the others'.
        note(nullptr, 0);
    }
    return stream;
}

int rtklib_checked_fclose(FILE* stream) {
    Watched* w = by_stream(stream);
    if (w == nullptr)
        return std::fclose(stream);
    w->stream = nullptr;
    // The last buffered bytes reach the file here; a write that failed
    // earlier left its mark in the stream's error flag.
    const bool failed_before = std::ferror(stream) != 0;
    int result = std::fflush(stream);
    int error = result != 0 ? errno : 0;
    if (std::fclose(stream) != 0) {
        result = EOF;
        if (error == 0)
            error = errno;
    }
    if (result != 0 || failed_before)
        note(w, error);
    return result;
}

int rtklib_checked_fflush(FILE* stream) {
    const int result = std::fflush(stream);
    if (result != 0) {
        if (Watched* w = by_stream(stream))
            note(w, errno);
    }
    return result;
}

size_t rtklib_checked_fwrite(const void* data, size_t size, size_t count, FILE* stream) {
    const size_t written = std::fwrite(data, size, count, stream);
    if (written < count && size != 0) {
        if (Watched* w = by_stream(stream))
            note(w, errno);
    }
    return written;
}

int rtklib_checked_fprintf(FILE* stream, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = std::vfprintf(stream, format, args);
    va_end(args);
    if (result < 0) {
        if (Watched* w = by_stream(stream))
            note(w, errno);
    }
    return result;
}

}  // extern "C"
