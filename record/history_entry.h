#pragma once
// `history` as an entry of the command table: the entry owns the options and hands the command
// a plain HistoryOptions. A new option of history is one more option here and one field there.

#include "record/history_command.h"
#include "shell/terminal/command_table.h"

namespace record {

// The entry both command lines put in their tables; its rows go to standard output.
shell::Command HistoryEntry(const HistoryCommand& command);

}  // namespace record
