// A user shader's text before it is built (the program's header, "#version 330 core" and the
// inputs, goes before it).
#pragma once
#include <cstddef>

// The file's own "#version" line (its first line that is not blank; a UTF-8 mark before it is
// blanked): "#version 330" and "#version 330 core" are the header's own and the line is
// blanked, so the file keeps its line numbers; any other is refused, with what follows
// "#version" in asked (cap bytes). text is the whole file, zero-ended. true when it can be
// built.
bool skr_shader_take_version(char* text, char* asked, size_t cap);
