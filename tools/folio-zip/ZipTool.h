// folio-zip's commands over the archiver component: list, test, extract and cat. All archive work
// goes through TZipArchiver and its events; this layer chooses the entries, answers the events
// (passwords, overwrites, failures, progress) and turns what happened into messages and an exit
// status.
#pragma once

#include <string>

#include "platform/Exceptions.h"
#include "platform/Process.h"
#include "tools/folio-zip/CommandLine.h"

namespace folio::zip {

inline constexpr int kExitOk = 0;
inline constexpr int kExitSomeSkipped = 1;     // some entries skipped or failed, others fine
inline constexpr int kExitDamagedEntry = 2;    // an entry's data failed its checks
inline constexpr int kExitDamagedArchive = 3;  // the archive's structure cannot be read
inline constexpr int kExitNoArchive = 9;       // not found, not readable, not a ZIP archive
inline constexpr int kExitUsage = 10;
inline constexpr int kExitNoMatch = 11;
inline constexpr int kExitInterrupted = 80;
inline constexpr int kExitUnsupported = 81;  // nothing read: every entry's method is unsupported
inline constexpr int kExitBadPassword = 82;  // nothing could be decrypted

// Runs one parsed command line (not --help or --version) and returns the exit status. Messages go
// to standard error, one line each, naming the archive and the entry; listings and entry data go
// to standard output.
int RunCommand(const TCommandLine& commandLine);

// A worker of --jobs: runs the share handed over (THandover's text) and reports on the channel.
int RunWorker(TMessageChannel& channel, const std::string& handover);

// The message of an error as the archiver or the platform built it: the cause in words first, the
// archiver's native number (when it gave one) after it in brackets, "[native error 12]".
std::string Reason(const Exception& e);

}  // namespace folio::zip
