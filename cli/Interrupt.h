// SPDX-License-Identifier: Apache-2.0
// Ctrl-C and SIGTERM: the first one sets a flag that the running command
// polls, so that it can remove what it had begun and exit with 128 + the
// signal; a second one ends the process at once.
#ifndef OA2_CLI_INTERRUPT_H
#define OA2_CLI_INTERRUPT_H

#include <atomic>

namespace oa2::cli {

void CatchInterrupts();
const std::atomic<bool> &InterruptFlag();
bool WasInterrupted();
// 128 + the signal that came, for the exit status.
int InterruptStatus();

} // namespace oa2::cli

#endif
