// The receive-mode keyboard dispatch.
#pragma once

namespace skedola {

void receiveCommands();

}  // namespace skedola
