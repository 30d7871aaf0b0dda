// The one way a line reaches the front end: standard output and the log.
#pragma once

// Formats one line (shorter than 4096 bytes), writes it with its line end to
// standard output in a single call and logs it at level 6 as ">> %s".
void sendOutputLine(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// A file a job was asked to read cannot be opened: logged at level 4 and
// written to standard error as "file not found : NAME", so that a shell user
// sees it also with the log off.
void reportFileNotFound(const char *file);
