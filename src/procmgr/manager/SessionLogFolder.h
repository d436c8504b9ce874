// The folder of a document's session log, its results and image dumps. It
// holds personal data (the MRZ, names, portraits): it lies below the private
// debug root (common::files::privateDebugRoot), named by the caller's
// relative "sessionLogFolder" or made afresh, and only that folder reaches
// the modules.
#pragma once

#include <string>

#include <json/value.h>

namespace procmgr {

// The session's folder for the processing parameters `param`: the relative
// name of its "sessionLogFolder" below the root (made 0700 where missing),
// else a fresh folder "<local time>_XXXXXX". Empty, with one log line, when
// the root is not private or the name is absolute, holds "..", goes through
// a link or reaches a folder that is not the user's alone: nothing is then
// written.
std::string resolveSessionLogFolder(const Json::Value& param);

// Puts `folder` (empty: none) in place of any "sessionLogFolder" the caller
// gave, at the top of the request and in its processing parameters; true
// when the request changed. Without a folder, a processing parameter that
// names an existing private folder below the root by a relative name is
// kept as that folder's canonical path; any other is removed.
bool exposeSessionLogFolder(Json::Value& request, const std::string& folder);

// The session folder made again when it was removed meanwhile; false when it
// is no longer a private folder below the root.
bool ensureSessionLogFolder(const std::string& folder);

// Writes a new owner-only file `name` in the session folder (or appends to
// it); false when the folder or the file is refused or the write fails.
bool writeSessionLogFile(const std::string& folder, const std::string& name, const std::string& bytes, bool append);

}  // namespace procmgr
