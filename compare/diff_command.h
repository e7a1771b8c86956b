// zeb diff OLD NEW: what moved between two grouped outputs, a command in
// client/command.h's shape.
#ifndef ZEB_COMPARE_DIFF_COMMAND_H_
#define ZEB_COMPARE_DIFF_COMMAND_H_

#include "client/command.h"

namespace zeb {

extern const Command kDiffCommand;

}  // namespace zeb

#endif  // ZEB_COMPARE_DIFF_COMMAND_H_
