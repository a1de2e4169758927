#pragma once
// The one output file of a tool, which appears whole or not at all, and the signals that
// stop a tool. Shared by every tool that writes a file (render, capture, modc, bmpc, icon).
//   output: the file the user named
//   partial file: the hidden name next to the output, `.<stem>.partial-<pid><extension>`,
//     that the tool writes until the output is complete and then renames to the output;
//     its stem is cut short (at a UTF-8 character boundary) where the whole name would be
//     longer than the folder allows, so that every output name the folder takes has a
//     partial name it takes as well
//   in place: an output that is a device or a FIFO (/dev/null, /dev/full, a named pipe)
//     is written directly: it cannot be renamed over, and nothing in it can be removed
//   link: an output that is a symbolic link stays one; what is written replaces its
//     target, or makes it when it does not exist (as a shell's redirection does), the
//     partial file next to the target
//   stop signal: SIGINT, SIGTERM, SIGHUP or SIGQUIT; its handler only notes it in
//     stop_signal, which the tool's work loop reads; the tool then removes what it wrote
//     and ends with status 128 + the signal's number, as a shell reports it
// The functions that can fail return false and leave a one-line reason in
// output_failure() ("cannot write OUTPUT: <strerror>"), with the partial file removed.
#include <csignal>
#include <cstddef>

// The stop signal caught, 0 while none has been.
extern volatile sig_atomic_t stop_signal;

// Catches the stop signals (without SA_RESTART, so that a blocking call returns EINTR and
// the tool sees the flag). A signal that is ignored when the tool starts stays ignored:
// under nohup a closed terminal's SIGHUP, and a background job's SIGINT, do not stop it.
void catch_stop_signals();
// The stop signals back to their defaults: for a child between fork and exec.
void default_stop_signals();
// "SIGINT", "SIGTERM", "SIGHUP" or "SIGQUIT".
const char* stop_signal_name(int signal_number);

// Before any work: checks that output can be written and settles the partial file's name.
// Refused: a directory; a link whose target's folder does not exist, or links in a loop;
// a name longer than the folder's NAME_MAX; an output or partial path longer than the
// folder's PATH_MAX; a folder that pathconf cannot look at.
bool plan_output(const char* output);
// Creates the partial file (exclusively), or opens the in-place output; false when it
// cannot be made. Also a proof that the folder takes a new file.
bool create_output();
// The path being written: the partial file's, or the output's when in place.
const char* output_write_path();
// Writes all of size bytes at the end of what create_output opened, through EINTR while
// no stop signal has come. False on a write error or a stop signal (stop_signal set);
// the partial file is removed either way.
bool write_output(const void* bytes, size_t size);
// Makes the output complete: the data on the disk (fsync), the file closed and renamed
// to the output's name. False (partial removed) when any step fails.
bool commit_output();
// Removes the partial file if there is one and closes what create_output opened; safe to
// call more than once and when nothing was planned.
void discard_output();
// The reason the last failing call gave.
const char* output_failure();

// For a tool with nothing else to end: says "<tool>: interrupted by <signal>; no output
// written" in one line, removes the partial file and exits with 128 + the signal's number.
[[noreturn]] void end_for_stop_signal(const char* tool);
