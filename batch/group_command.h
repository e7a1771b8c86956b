// batch/: zeb group, a run of a whole input through the plug-in: the ordered
// pipeline over worker threads, the output sinks and pending files, the
// progress line, the summary and the report. Reaches the plug-in only
// through client/'s loader and plugin/include/zeb_plugin.h; uses base/,
// client/ and rows/. Used by tools/ (the zeb program's table of commands).
//
// The group command, columns (a starting column map for a CSV file),
// summary (summaries merged) and report (the report of a summary),
// commands in client/command.h's shape.
#ifndef ZEB_BATCH_GROUP_COMMAND_H_
#define ZEB_BATCH_GROUP_COMMAND_H_

#include "client/command.h"

namespace zeb {

extern const Command kGroupCommand;
extern const Command kColumnsCommand;
extern const Command kSummaryCommand;
extern const Command kReportCommand;

}  // namespace zeb

#endif  // ZEB_BATCH_GROUP_COMMAND_H_
