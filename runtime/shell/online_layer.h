// The online layer (runtime/net) behind the start-up's online seam.
#pragma once

// Puts the online layer into shell_online (parse, close, active, error, bind_callbacks,
// content_fingerprint, open, and the rollback engine's advance, poll, time-sync delay,
// current tick, finish and buttons), gives the layer the shell's race-mode flag and
// registers the blocks every rollback snapshot keeps. Called at start-up before the command
// line is parsed.
void online_layer_install(void);
// Only the blocks every rollback snapshot keeps beside the RAM: the custom track's, the
// pick-ups' and the GTE registers (the session glue registers its own).
void online_layer_register_blocks(void);
// The online layer's settings (brokers, STUN servers, the address probe), after the
// settings files were loaded.
void online_layer_settings(void);
