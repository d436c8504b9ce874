// Where the main library finds its configuration files.
#pragma once

#include <string>

// The first existing file of that name under the application-data folders
// the registry lists (each joined with the product folder), else the path
// FilesystemUtils::GetPath finds; empty when none.
std::string GetConfigFilePath(const std::string& fileName);
