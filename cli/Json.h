// JSON text for `oa2 info --json`, from the host library's JSON helpers.
#ifndef OA2_CLI_JSON_H
#define OA2_CLI_JSON_H

#include "output/JsonText.h"

namespace oa2::cli {

using host::JsonNumber;
using host::JsonString;

} // namespace oa2::cli

#endif
