#pragma once

namespace shell {

// Builds the application from its built-in configuration and runs the event
// loop; returns the exit status. A failure to start prints
// "error while running Trelvanis PPK" and the reason on the error output.
int run(int argc, char** argv);

}  // namespace shell
