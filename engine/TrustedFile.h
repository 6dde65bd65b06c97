#pragma once
// The files of our own that decide what is written into a user's files: journals, the record of
// a batch, the record of a large file's run. Such a file is trusted only when it is exactly what
// this program creates: a regular file (opened without following a link) with one name, owned
// by the user who runs the program, with no permission bits for group or others, found under
// its exact name. Anyone who may write a folder can put a file under such a name, or a hard
// link to one of the user's own files; trusting it would write their bytes into the user's
// files, or empty the linked file.
//
// A trusted file is locked (an open file description lock, for writing) for as long as its
// descriptor stays open: the run that made it holds the lock for its whole life, and whoever
// finds it locked leaves it alone, for another run is at work on it.
//
// The order of writes and flushes and every state a crash can leave: docs/IN-PLACE.md.

#include "engine/Fd.h"
#include "engine/RunSignals.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace tolvaran {

// The exact names of such files. Beside the file NAME in its own folder: ".NAME" + suffix;
// in another place, where it may speak for exactly one file: "DEVICE-INODE-NAME" + suffix.
// NAME is cut to its first 180 bytes, so that the whole stays a name the system takes; whoever
// finds the file checks what it says about its file, never only the name.
std::string NameBeside(std::string_view fileName, std::string_view suffix);
std::string NameElsewhere(dev_t device, ino_t inode, std::string_view fileName,
                          std::string_view suffix);

// Why the file described by `st` (from lstat or fstat) is not one of ours, in the user's
// language, for the words "„NAME“ wird nicht verwendet: ..."; empty when it may be trusted.
std::string DistrustOf(const struct stat& st);

// A trusted file appears under its name only when it is whole, and goes only by losing its
// name: written without a name first (or, where the file system makes no unnamed files, under
// a temporary name of its own), flushed, then given its name in one step that never replaces
// anything, and the folder flushed; removed by removing the name and flushing the folder, never
// by emptying it first. So whatever lies under such a name was complete on the disk when it
// got there, and an empty or torn one was made by nobody's run: it proves nothing.

// A trusted file being written before it has its name (CreateUnnamedTrustedFile). A temporary
// name it still holds goes with it.
struct UnnamedTrustedFile {
    UnnamedTrustedFile() = default;
    UnnamedTrustedFile(const UnnamedTrustedFile&) = delete;
    UnnamedTrustedFile& operator=(const UnnamedTrustedFile&) = delete;
    ~UnnamedTrustedFile() { dropTemporary(); }
    void dropTemporary() noexcept;

    Fd fd;                  // open for reading and writing, mode 0600, holding the lock
    std::string temporary;  // its temporary name, where the file system makes no unnamed files
    Fd folder;              // the folder of the temporary name, while there is one
    SignalCleanup onSignal; // removes the temporary name should a signal end the run
};

// Makes a trusted file without its name in the folder open on `folderFd`, for `name`: unnamed
// (O_TMPFILE) where the file system makes such files, else exclusively under `name` +
// kTemporarySuffix, whose removal a signal brings (a trusted one left there by a power cut is
// taken away first; it was never under the name, so nothing depended on it). false with errno:
// EAGAIN when another run holds the temporary name.
bool CreateUnnamedTrustedFile(int folderFd, const std::string& name, UnnamedTrustedFile& file);
inline constexpr const char* kTemporarySuffix = "-neu";

// Flushes `file`, gives it `name` without ever replacing what is there (EEXIST: the name is
// taken; the file keeps no name), registers in `cleanup` the name's removal should a signal end
// the run, and flushes the folder. 0, or the errno of the step that failed; after a failed
// folder flush the name is removed again.
int NameTrustedFile(int folderFd, UnnamedTrustedFile& file, const std::string& name,
                    SignalCleanup& cleanup);

// Both steps for a file that starts empty: an empty file under `name`, the name on the disk.
// Returns the descriptor, or -1 with errno: EEXIST when the name is taken, EAGAIN when someone
// else holds the new file's lock.
int CreateTrustedFile(int folderFd, const std::string& name, SignalCleanup& cleanup);

struct TrustedOpen {
    enum class State {
        Trusted,   // `fd` is open for reading and writing and holds the lock
        Missing,   // nothing under the name
        Untrusted, // something is there that is not ours; `problem` says what
        Locked,    // ours, but another run holds it
        Failed,    // could not be looked at; `problem` says why
    } state = State::Missing;
    Fd fd;
    std::string problem; // naming the file: "„/a/.b.tolvaran-journal“ wird nicht ..."
    std::string reason;  // the same without the name: "es gehört einem anderen Benutzer ..."
};

// Whether anything lies under `name` in `folder`: one look without opening the folder, for the
// many places where nothing is. Only a look: what is there is opened with OpenTrustedFile.
bool NameTaken(const std::string& folder, const std::string& name);

// NameTaken for many names in few folders: each folder is read once, and its names answer for
// it from then on; a folder that cannot be read is asked name by name. What is there is
// still opened by its exact name with OpenTrustedFile.
class FolderNames {
  public:
    bool taken(const std::string& folder, const std::string& name);

  private:
    std::map<std::string, std::optional<std::set<std::string>>> m_folders;
};

// Opens `name` in the folder open on `folderFd`, `shown` being how messages name it (its path).
// Nothing that is not trusted is ever opened for writing: a device or a pipe is not opened at
// all, and no final link is followed.
TrustedOpen OpenTrustedFile(int folderFd, const std::string& name, const std::string& shown);

// The names in the folder open on `folderFd` that end in `suffix` (and are longer), sorted:
// for lists only; a file is found by its exact name.
std::vector<std::string> NamesEndingIn(int folderFd, std::string_view suffix);

// Whether the name in the folder still leads to the file open on `fd`: a file put under the name
// meanwhile is never removed in its place.
bool StillNamed(int folderFd, const std::string& name, int fd);

// Removes the name (only while it still leads to the trusted file open on `fd`) and flushes the
// folder; the file is never emptied first, so that a power cut leaves it whole or gone. 0, or
// the errno of the step that failed.
int RemoveTrustedFile(int folderFd, const std::string& name, int fd);

} // namespace tolvaran
