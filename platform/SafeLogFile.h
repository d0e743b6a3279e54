#pragma once
#include <cstdint>
#include <string>

/*  Appending one line to a small log file that lives in a shared folder such as /tmp. The
    file is opened without following a symbolic link, created with mode 0600 (the process's
    file-creation mask is left alone), and written only when it is a regular file owned by
    this user, so another user cannot redirect the lines into a file of their choosing. */
namespace platform
{
/** Appends text to the file at path. When the file is longer than restartAbove bytes it is
    emptied first, so the log never grows far beyond that size. Returns true when the whole
    text was written. Any thread; no locking between processes. */
bool appendToLogFile (const std::string& path, const std::string& text, int64_t restartAbove);

/** The id of the calling process, as log lines name it. */
int32_t processIdForLog() noexcept;
}
