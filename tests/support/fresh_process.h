// Every test of a binary starts from the state a new process has: the components' state
// that outlives a console reset (log lines written once, switches read once, the GPU's
// command history and software hold, the renderer's GL object names, the presentation's
// images) goes back to its start, and so does the environment. The test main runs this
// before every test, so a whole binary run in one process (or a shard of it) passes exactly
// as one process per test.
#pragma once

void test_forget_process_state(void);
