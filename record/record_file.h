#pragma once
// The record's folder and file on disk: made private before SQLite sees them, kept private, and
// a warning when someone else owns them.

#include <filesystem>
#include <string>

#include "record/service_record.h"

namespace record {

// Creates the folder (0700) and the file (0600) when missing; SQLite would create the file with
// the umask's permissions, and the record names taxpayers and devices.
Failure PrepareFile(const std::filesystem::path& file);

// Our own folder or file that group or others can reach loses those bits; one of another user is
// left alone and named in `warning`.
void KeepPrivate(const std::filesystem::path& file, std::string& warning);

// Whether this process may create files in the record's folder (SQLite's -wal and -shm).
bool FolderWritable(const std::filesystem::path& file);

// The file as an SQLite URI that opens it immutable: for a record in a folder we cannot write,
// where SQLite could not make the files a WAL reader needs.
std::string ImmutableUri(const std::filesystem::path& file);

}  // namespace record
