// Keeps the toolkit's notes about the environment off standard error.
#pragma once

namespace tavi::app {

// Installs a message handler that drops the toolkit's notes about a missing runtime folder and an
// offscreen window's size hints, and passes every other message on.
void quiet_environment_messages();

}  // namespace tavi::app
