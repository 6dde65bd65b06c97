/*
 * Works out which file a path finally names, even one yet to be created, and refuses symbolic
 * links that another user controls in a folder open to others. realpath does the resolving where
 * the file exists; otherwise the links are walked by hand and only the folder is resolved. Path
 * functions answer a failure with an empty string, while the refusal throws. The remaining helpers
 * supply what writing a new file needs: a random name part, its permissions and a flush of its
 * folder.
 */
#include "engine/FileNames.h"

#include "engine/Errors.h"
#include "engine/Fd.h"
#include "engine/Paths.h"
#include "engine/ShellWords.h"
#include "engine/Translate.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvaran {

namespace {

// realpath() of the folder, joined with the name: for a file that does not exist yet.
// Returns an empty string with errno set on failure.
std::string ResolveFolder(const std::string& path) {
    char buffer[PATH_MAX];
    if (::realpath(FolderOf(path).c_str(), buffer) == nullptr)
        return {};
    std::string joined(buffer);
    // The root already ends in a slash; a second one would give "//name".
    if (joined != "/")
        joined += '/';
    joined += NameOf(path);
    return joined;
}

} // namespace

// The file that `path` finally names. A link whose target does not exist yet is followed, so
// that the new file appears where the link points and the link stays a link.
std::string ResolvePath(const std::string& path) {
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer) != nullptr)
        return buffer;
    // Only a missing file is worth a second try; other failures leave with realpath's errno.
    if (errno != ENOENT)
        return {};
    const std::string end = LinkEnd(path);
    return end.empty() ? end : ResolveFolder(end);
}

// Resolves the folder alone, so a link in the last part stays unfollowed. A folder that fails is
// kept as an empty string, and later calls for it fail without asking the system again.
std::string ResolvedFolders::joined(const std::string& path) {
    const std::string_view name = NameOf(path);
    if (name.empty() || name == "." || name == "..")
        return {};
    const std::string folder = FolderOf(path);
    auto it = m_folders.find(folder);
    if (it == m_folders.end()) {
        char buffer[PATH_MAX];
        it = m_folders.emplace(folder, ::realpath(folder.c_str(), buffer) ? buffer : "").first;
    }
    if (it->second.empty())
        return {};
    return (it->second == "/" ? "" : it->second) + "/" + std::string(name);
}

// Follows the link in the last part hop by hop. A name that lstat cannot find ends the walk as
// well, so the result need not exist. A relative target counts from the link's own folder: /a/l
// pointing to b/c gives /a/b/c.
std::string LinkEnd(const std::string& path) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        char buffer[PATH_MAX];
        const ssize_t n = ::readlink(current.c_str(), buffer, sizeof buffer);
        if (n < 0)
            return {};
        // readlink writes no terminating zero; the length must come from n.
        std::string link(buffer, static_cast<std::size_t>(n));
        current = (!link.empty() && link[0] == '/') ? link : FolderOf(current) + "/" + link;
    }
    errno = ELOOP;
    return {};
}

// Checks each link before following it. nullopt also covers a chain that cannot be read or that
// exceeds 40 hops, so it does not promise that the path opens.
std::optional<ForeignLink> ForeignLinkOn(const std::string& path) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat link {};
        if (::lstat(current.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
            return std::nullopt;
        struct stat folder {};
        // A link counts as foreign when its owner is neither this user nor root and its folder is
        // writable for group or others: mode 1777 qualifies, 0755 does not.
        if (link.st_uid != ::geteuid() && link.st_uid != 0 &&
            ::stat(FolderOf(current).c_str(), &folder) == 0 &&
            (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
            std::string owner = std::to_string(link.st_uid);
            passwd entry{};
            passwd* found = nullptr;
            // found->pw_name points into this buffer, so the name is copied out before it goes.
            // Without an entry the number stands in.
            std::string buffer(16384, '\0');
            if (::getpwuid_r(link.st_uid, &entry, buffer.data(), buffer.size(), &found) == 0 &&
                found != nullptr)
                owner = found->pw_name;
            return ForeignLink{current, owner};
        }
        char buffer[PATH_MAX];
        const ssize_t n = ::readlink(current.c_str(), buffer, sizeof buffer);
        if (n < 0)
            return std::nullopt;
        const std::string next(buffer, static_cast<std::size_t>(n));
        current = (!next.empty() && next[0] == '/') ? next : FolderOf(current) + "/" + next;
    }
    return std::nullopt;
}

std::string ForeignLinkMessage(const ForeignLink& link, const std::string& shown) {
    return Filled(Tr("%1 ist eine symbolische Verknüpfung des Benutzers %2 in einem Ordner, in "
                     "den auch andere schreiben dürfen: Ihr wird nicht gefolgt, denn so könnte "
                     "ein anderer bestimmen, welche Ihrer Dateien überschrieben oder angelegt "
                     "wird"),
                  {shown, TerminalSafeName(link.owner)});
}

// The message names the offending link, which may lie further along the chain than `path`.
void RefuseForeignLink(const std::string& path) {
    if (const std::optional<ForeignLink> link = ForeignLinkOn(path))
        throw EInOutError(IoCode::AccessDenied,
                          ForeignLinkMessage(*link, TerminalSafeName(link->link)));
}

// A new or renamed entry is sure to survive a power loss only once its folder is flushed too.
int FlushFolderOf(const std::string& path) noexcept {
    const Fd folder(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        return errno;
    // EINVAL means that this file system cannot sync a folder, which counts as done.
    return ::fsync(folder.get()) == 0 || errno == EINVAL ? 0 : errno;
}

std::string RandomSuffix() {
    static constexpr char alphabet[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[12];
    std::size_t got = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted, so the loop continues from
    // `got`.
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // No entropy source: the exclusive creation still keeps us safe, only less
            // unguessable; mix in what the process has.
            for (auto& b : bytes)
                b = static_cast<unsigned char>(std::rand());
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    std::string suffix;
    // The - 1 keeps the string's terminating zero out of the 62 choices: byte 64 gives index 2,
    // 'c'.
    for (const unsigned char b : bytes)
        suffix += alphabet[b % (sizeof alphabet - 1)];
    return suffix;
}

mode_t NewFileMode(mode_t sourceMode) {
    // The umask can only be read by setting it; it is put back at once.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    // 0777 drops the set-id and sticky bits. With umask 022, a source of 0666 gives 0644, and 0600
    // stays 0600.
    return sourceMode & 0777 & ~mask;
}

} // namespace tolvaran
