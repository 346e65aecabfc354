// Complaints about data the physics routines go on without, each logged once a run; the
// tests clear them.
#pragma once

struct physics_log_once_t {
    bool many_points; // a body with more tracked points than cell tracking holds
    bool third_car;   // a full-physics car beyond the wheel stage's two slots
    bool many_gears;  // a gear count beyond the six ratio slots
};
extern physics_log_once_t physics_log_once;
