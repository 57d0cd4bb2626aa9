// SPDX-License-Identifier: Apache-2.0
// Ctrl-C and SIGTERM: the first one sets a flag that the running command
// polls, so that it can remove what it had begun and exit with 128 + the
// signal; a second one ends the process at once. And a pipe whose reader
// has gone: SIGPIPE is ignored, so that the write fails with EPIPE and the
// command can take back what it had begun before the process ends as
// SIGPIPE would have ended it.
#ifndef OA2_CLI_INTERRUPT_H
#define OA2_CLI_INTERRUPT_H

#include <atomic>

namespace oa2::cli {

void CatchInterrupts();
const std::atomic<bool> &InterruptFlag();
bool WasInterrupted();
// Waits until fd has input (or its end, or an error) to read: false when an
// interrupt came first. The signals are let in only while it waits, so
// that one cannot come between the look at the flag and the wait, which
// would then last until input came.
bool WaitForInput(int fd);
// 128 + the signal that came, for the exit status.
int InterruptStatus();

// For the whole run: a write to a pipe whose reader has gone fails with
// EPIPE instead of killing the process.
void IgnoreClosedPipes();
// Sets the flag that InterruptFlag polls, so that a running batch stops as
// on Ctrl-C, when the reader of what the command writes has gone.
void StopForClosedPipe();
// Ends the process by SIGPIPE, as a filter that writes to a pipe whose
// reader has gone ends: quietly, status 141 to the shell.
[[noreturn]] void EndAsByClosedPipe();

} // namespace oa2::cli

#endif
