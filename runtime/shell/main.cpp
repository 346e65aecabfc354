// The program's entry: the online layer installed, the executable's expected values named,
// and the start-up run on the game thread (startup.cpp, game_thread.cpp).
#include "runtime/shell/console.h"
#include "runtime/shell/online_layer.h"
#include "runtime/shell/shell.h"

#ifdef SK_PROGRAM_ENTRY
int main(int argc, char** argv) {
    online_layer_install();
    // The executable must be the one the translated game is: its data holds every value the
    // game's manifests fix.
    console_exe_expected = {console_exe_values_gen, console_exe_values_gen_n};
    return shell_run(argc, argv);
}
#endif
