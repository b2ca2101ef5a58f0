#pragma once

namespace shell {

// Builds the application from its built-in configuration and runs the event
// loop; returns the exit status. A failure to start prints
// "error while running Trelvanis PPK" and the reason on the error output.
int run(int argc, char** argv);

// When the page asked for a relaunch, starts the program anew, in a session
// of its own. Called after run() has returned, so the new instance starts once
// this one has let go of its single-instance guard, its window and its web
// engine, and does not hand over to it.
void relaunch_if_asked();

}  // namespace shell
