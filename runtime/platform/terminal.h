// The terminal the program was started from: standard error as it was before the log took
// its place. Fatal start-up messages go there as well as to the log, so a player who starts
// the program from a terminal sees why it stopped.
#pragma once

// Keeps a copy of standard error as it is now; called once, before the log reopens it.
void platform_terminal_keep(void);
// Writes text to the kept standard error when it is not where standard error goes now (the
// log), so nothing is written twice. False when nothing was written.
bool platform_terminal_write(const char* text);
// Standard error as a file into which another writer (a library's message without its line
// feed) left a line open: the line feed is written, so that the next line starts a line of its
// own. Nothing for a terminal, a pipe or a file whose last byte is a line feed.
void platform_stderr_end_line(void);
// Forgets the kept copy (tests).
void platform_terminal_forget(void);
