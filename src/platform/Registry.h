#pragma once
// The registry: a small file-backed store, one UTF-8 text file per root.
//
// The files live in the directory named by QUORVANT_REGISTRY_DIR; without it
// the local machine and the classes root live in /etc/quorvant/registry and
// the current user in $XDG_CONFIG_HOME/quorvant/registry (or
// ~/.config/quorvant/registry). A store file reads
//
//   [SOFTWARE\Quorvant]
//   Quorvant=/opt/quorvant/
//
// Key and value names are compared without regard to ASCII case. In names
// and data "%" and control characters are written as %HH, and in value names
// "=" and a leading "[" or "#" too. Lines starting with "#" and blank lines
// are kept as they are. Writes replace the file atomically (temporary file,
// then rename) under a lock file beside it.
#include <string>

namespace platform {

enum class RegistryRoot { ClassesRoot, LocalMachine, CurrentUser };

// Path of the store file of a root.
std::string registryFile(RegistryRoot root);

// The text of a value; false when the store, the key or the value is missing
// or the store cannot be read.
bool readRegistryValue(RegistryRoot root, const std::string& key, const std::string& valueName, std::string* data);

// Creates the key as needed and sets the value; false with errno set when the
// store cannot be written.
bool writeRegistryValue(RegistryRoot root, const std::string& key, const std::string& valueName,
                        const std::string& data);

}  // namespace platform
