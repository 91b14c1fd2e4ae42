#pragma once

namespace tarnwick {

// Reads the session bus's MPRIS players, writes players and artwork lines to `output` and
// carries out the command lines read from `input`, on this thread, until input ends or output
// fails. The answer is the process's exit status: the caller ends the process with it at once,
// since helper threads still run.
int runMediaBridge(int input, int output);

} // namespace tarnwick
