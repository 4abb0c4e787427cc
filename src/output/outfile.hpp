// A result file written through checked calls, so that a file of the name is either the old
// one or the new one whole. The data go into a temporary file beside the target (".NAME.tmp-"
// with the process and thread numbers), which is flushed, synced and renamed over the target;
// a replaced file keeps its permission bits. Any failure (no name, a file that cannot be
// created, data that cannot all be written) removes the temporary file, leaves the old file as
// it was and stops the run with a message that names the command and the file.
//
// Where a rename cannot stand for the file the user means, the target is written in place as
// before: a character device (/dev/null, /dev/stdout), a FIFO, a socket or a block device, a
// symbolic link (the file it points to is written), and an existing file in a folder where
// no file can be created. In a batch run's own folder (run::result_dir) nothing is written in
// place: a name there taken by a link, a folder or a special file was planted and is refused,
// and a file of the name is replaced through its temporary file. A failure to create or write
// the file is thrown as result_unwritten.
#pragma once

#include <cstdio>
#include <sys/types.h>

#include "core/run.hpp"

namespace dez {

// Bytes of a result file's path and of its temporary file's path.
constexpr int RESULT_PATH = 4096;

struct result_file {
    std::FILE* f = nullptr;
    const char* command = nullptr;  // keyword of the command that writes it, for the messages
    const char* name = nullptr;     // the name as the command gave it
    const run* r = nullptr;         // whose stop flag is checked before the rename
    char path[RESULT_PATH] = {};    // the target, in the run's result folder
    char temp[RESULT_PATH] = {};    // the temporary file; empty when written in place

    result_file() = default;
    result_file(result_file&& o) noexcept;
    result_file(const result_file&) = delete;
    result_file& operator=(const result_file&) = delete;
    result_file& operator=(result_file&&) = delete;
    // A file still open here was left by an exception: its temporary file is removed.
    ~result_file();
};

// Opens `name` for `command` through the run's file opener; an empty name or a failed open
// stops the run.
result_file open_result(run& r, const char* command, const char* name);
// One formatted write; a failure closes the file and stops the run.
void put(result_file& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Flushes, syncs and closes the file and puts it in place of the old one; data that did not
// reach it stop the run, and so does a stop asked for while it was written (the old file
// stays then too).
void close_result(result_file& out);

}  // namespace dez
