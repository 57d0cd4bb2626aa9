// SPDX-License-Identifier: Apache-2.0
// The server's lines on standard error: each written whole, from whichever
// thread, and under test the events the tests wait for.
#ifndef OA2_SERVE_LOG_H
#define OA2_SERVE_LOG_H

#include <string>

namespace oa2::serve {

// One line, "oa2 serve: " and text; text has no newline.
void Log(const std::string &text);

// Turns the test events on (OA2_SERVE_TESTING).
void TellTestEvents(bool on);
bool TestEvents();
// "oa2 serve: test: " and text, under test only.
void TestEvent(const std::string &text);

} // namespace oa2::serve

#endif
