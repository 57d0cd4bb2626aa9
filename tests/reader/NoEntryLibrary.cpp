// SPDX-License-Identifier: Apache-2.0
// A library in the compound-file library's place that lacks its entry point.
extern "C" __attribute__((visibility("default"))) int NotTheEntryPoint()
{
    return 0;
}
