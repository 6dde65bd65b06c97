#pragma once
// Names for the files that replace or keep a file's content: the file a path finally leads to,
// unguessable names for files created beside it, and the flush that makes a new name durable.
// The folder and name parts of a path are in engine/Paths.h.

#include <map>
#include <optional>
#include <string>
#include <sys/types.h>

namespace tolvaran {

// The file that `path` finally names. A link whose target does not exist yet is followed, so
// that a new file appears where the link points. Empty with errno set on failure.
std::string ResolvePath(const std::string& path);

// The folders of many paths, each resolved once (realpath() asks every component of a path
// again): the files of one folder cost one look-up of it.
class ResolvedFolders {
  public:
    // `path` with its folder resolved and its last component as it is: the path a file that is
    // no link resolves to. Empty when the folder cannot be resolved or the last component is
    // no name ("", "." or "..").
    std::string joined(const std::string& path);

  private:
    std::map<std::string, std::string> m_folders; // as given -> resolved, empty on failure
};

// Where the chain of symbolic links that starts at `path` ends: `path` itself when it is no
// link. The end need not exist. Empty with errno set when a link cannot be read or the chain
// is too long.
std::string LinkEnd(const std::string& path);

// A symbolic link that another user (not root) made in a folder that others may write (a write
// bit for its group or for all). Followed, it would let that user choose which of our files a
// run replaces or creates: the trap that the kernel's fs.protected_symlinks closes in sticky
// folders only, closed here in every shared folder.
struct ForeignLink {
    std::string link;  // the link's path
    std::string owner; // its owner's user name, or the number where the system has no name
};

// The first such link on the chain of links that starts at `path`, or nothing.
std::optional<ForeignLink> ForeignLinkOn(const std::string& path);

// Why such a link is not followed, in the user's language, without the full stop; `shown` is
// the link as the message shall name it.
std::string ForeignLinkMessage(const ForeignLink& link, const std::string& shown);

// Refuses a target or an in-place file whose name leads through such a link, before anything
// is opened for writing: throws EInOutError (IoCode::AccessDenied) with the message.
void RefuseForeignLink(const std::string& path);

// Flushes the folder that holds `path` and tells how it went: 0, or the system's error number.
// A file system that cannot flush a folder at all (EINVAL) counts as flushed.
int FlushFolderOf(const std::string& path) noexcept;

// Twelve random letters and digits for a file created with O_EXCL.
std::string RandomSuffix();

// The mode of a new file made from one of mode `sourceMode`: its permission bits less the
// umask, as cp gives a copy.
mode_t NewFileMode(mode_t sourceMode);

} // namespace tolvaran
