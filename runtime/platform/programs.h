// Other programs the player's system has.
#pragma once

// 1 when a program of that name is an executable file in a folder of PATH (as a shell would
// find it), else 0.
int platform_program_found(const char* name);
