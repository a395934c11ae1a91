#pragma once
// The cause of a failed system call (an errno value) as a user reads it.
#include <string>

// In the language of the run for the common causes (the catalog's texts),
// the system's own text for the others. UTF-8.
std::string systemErrorText(int error);
