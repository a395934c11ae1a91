#pragma once
// C library file calls with the system's trace and error conventions.
#include <cstdint>
#include <cstdio>

// Opens a regular file for binary reading; null with the error text and the
// tag "ErrFileCantOpen" on failure.
FILE* fopenRB(const char* fileName);
// Size in bytes, or -1 with the error text.
int32_t sizeOfOpenFile(FILE* stream);
int32_t sizeOfFile(const char* path);
