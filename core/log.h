// The log file: a plain text file that any part of the process appends timestamped entries to.
// One target per process; whoever sets it last decides where all later entries go.
#pragma once

#include <cstddef>

// Longest log path, NUL included. A longer path is refused: it disables the log rather than
// send entries to a path cut short.
constexpr size_t kLogPathSize = 520;

// Points the log at path; a null or empty path (or one that does not fit kLogPathSize) disables
// it.
void SetLogFile(const char* path);

// Appends "YYYY/MM/DD hh:mm:ss " (local time) and the formatted text to the log file, in text
// mode: every "\n" reaches the file as CR LF. No line end is added. Does nothing while the log is
// disabled; an entry that cannot be written is lost silently. errno is left as it was.
void LogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
