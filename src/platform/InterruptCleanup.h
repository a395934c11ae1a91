#pragma once
// Files and child processes that must not outlive the process, also when
// SIGINT, SIGTERM or SIGHUP ends it: while a file is registered, those
// signals first remove it (and its directory, when that is then empty) and
// hand a registered child SIGTERM, then take the action that was set before.
#include <string>

namespace platform {

// False when every slot is taken (the file is then only removed by its
// owner).
bool registerInterruptCleanup(const std::string& path, const std::string& directory);
// Called once the owner has removed the file itself.
void unregisterInterruptCleanup(const std::string& path) noexcept;

// A running child that is asked to end (SIGTERM) when this process is
// interrupted; false when every slot is taken.
bool registerInterruptChild(int pid);
void unregisterInterruptChild(int pid) noexcept;

}  // namespace platform
