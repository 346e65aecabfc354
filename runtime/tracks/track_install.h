// The custom-track layer's install at start-up: the game's hooks (level load, world pass,
// track pass, terrain cells and renderers, projection, car pass and part queue, the geometry
// library's long-vector product, the pick-up start and end), the GPU DMA walker's callbacks
// and the renderer's notice and mesh queries reach the layer from then on. The shell's own
// seams (F2, F3, the menu's reset, the overlay drawers) are filled by its front end.
#pragma once

void track_mods_install(void);

// Back to the state of a new process: no custom track, no packets, no traces, the notice's
// drawers absent (for tests).
void track_runtime_forget(void);
