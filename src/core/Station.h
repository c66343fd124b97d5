// Start-up, the tick handler, the foreground loop and shutdown.
#pragma once

namespace skedola {

void startUp();
void tickHandler();
void chainOldTimer();
void foregroundLoop();
void shutdown();

// Start-up, loop and shutdown in one: what the program entry runs.
void runStation();

}  // namespace skedola
