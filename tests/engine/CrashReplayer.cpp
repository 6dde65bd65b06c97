/*
 * Replays a scenario's file calls and leaves its folder as a power cut could have left it. The
 * scenario runs in a forked child under an observer, which notes the changes with the bytes they
 * overwrote and ends the process at a chosen flush. The notes return through shared memory. The
 * parent works out which changes a later flush had made durable, splits the rest into pieces,
 * picks the pieces that survive, and undoes the others, newest first. The enumerating methods
 * repeat this for successive flushes and choices of pieces, so the scenario must make the same
 * calls in each run.
 */
#include "CrashReplayer.h"

#include "SystemCallSeam.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <set>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tolvaran::enginetest {

namespace {

// Writes are split at multiples of this many bytes, so a write can be torn between two sectors but
// not inside one.
constexpr std::uint64_t kSector = 512;
// Room for a child's record: the bytes its changes overwrote, for small fixtures.
constexpr std::size_t kShared = std::size_t{64} << 20;
// Lies below the root because a hard link cannot cross file systems. undo() removes it at the end,
// so a check does not find it among the scenario's files.
constexpr const char* kStash = ".crash-stash";
// After this many states that fail their check, the enumeration ends: the first say enough.
constexpr int kFailingStatesShown = 3;

using Flush = FileCallObserver::Flush;

// One step of the run, with the fields that its kind needs; the others keep their defaults. Files
// and folders are known by inode and not by path, so a write still belongs to its file after a
// rename.
struct Change {
    enum Kind : std::uint8_t { Write, Truncate, Create, Link, Unlink, Rename, Flushed } kind{};
    Flush flush = Flush::File;
    bool ofFolder = false;      // a flush of a folder's names
    std::uint64_t inode = 0;    // the file changed or flushed, or the folder flushed
    std::uint64_t folder = 0;   // the folder of `name`
    std::uint64_t toFolder = 0; // a rename's target folder
    std::uint64_t offset = 0;   // a write's place; a truncation's new length
    std::uint64_t length = 0;   // a write's byte count
    std::uint64_t oldSize = 0;  // the file's length before
    std::string old;            // the bytes the change overwrote or cut off
    std::string name, toName;   // names in their folders
    std::string stash;          // the stashed link of a removed or replaced file
    std::string shown;          // the path below the root, for messages
};

// Stopped and Ended are the two outcomes that can be replayed; produceInto() reports Threw and
// Outside as test failures.
struct Record {
    // Outside: a change the replay cannot undo (a file outside the root, an open that empties)
    enum Status : std::uint8_t { Stopped, Ended, Threw, Outside } status = Threw;
    std::string message; // the flush cut off, the exception, the file outside the root
    std::vector<Change> changes;
};

// The record goes through shared memory as length-prefixed fields.
class Out {
  public:
    // The number goes out in the machine's own byte order. Writer and reader are the same program
    // on both sides of a fork, so nothing needs converting.
    void u64(std::uint64_t v) { m_bytes.append(reinterpret_cast<const char*>(&v), sizeof v); }
    void text(const std::string& s) {
        u64(s.size());
        m_bytes += s;
    }
    const std::string& bytes() const { return m_bytes; }

  private:
    std::string m_bytes;
};

// Reads the fields back in the order in which Out wrote them. It keeps no field names or types, so
// a reader that asks in another order gets wrong values without an error.
class In {
  public:
    In(const char* data, std::size_t size) : m_data(data), m_left(size) {}
    std::uint64_t u64() {
        std::uint64_t v = 0;
        take(&v, sizeof v);
        return v;
    }
    std::string text() {
        std::string s(static_cast<std::size_t>(u64()), '\0');
        take(s.data(), s.size());
        return s;
    }

  private:
    // Copies at most what is left. A number read past the end is therefore 0, and a text keeps the
    // NUL characters it was filled with.
    void take(void* to, std::size_t n) {
        n = std::min(n, m_left);
        std::memcpy(to, m_data, n);
        m_data += n;
        m_left -= n;
    }
    const char* m_data;
    std::size_t m_left;
};

// The order of the fields here must match deserialised() exactly. A field added to Change has to
// be added to both functions, in the same place, or the fields after it shift.
std::string serialised(const Record& record) {
    Out out;
    out.u64(record.status);
    out.text(record.message);
    out.u64(record.changes.size());
    for (const Change& c : record.changes) {
        for (const std::uint64_t v :
             {std::uint64_t{c.kind}, static_cast<std::uint64_t>(c.flush), std::uint64_t{c.ofFolder},
              c.inode, c.folder, c.toFolder, c.offset, c.length, c.oldSize})
            out.u64(v);
        for (const std::string* s : {&c.old, &c.name, &c.toName, &c.stash, &c.shown})
            out.text(*s);
    }
    return out.bytes();
}

Record deserialised(const char* data, std::size_t size) {
    In in(data, size);
    Record record;
    record.status = static_cast<Record::Status>(in.u64());
    record.message = in.text();
    record.changes.resize(static_cast<std::size_t>(in.u64()));
    for (Change& c : record.changes) {
        c.kind = static_cast<Change::Kind>(in.u64());
        c.flush = static_cast<Flush>(in.u64());
        c.ofFolder = in.u64() != 0;
        for (std::uint64_t* v :
             {&c.inode, &c.folder, &c.toFolder, &c.offset, &c.length, &c.oldSize})
            *v = in.u64();
        for (std::string* s : {&c.old, &c.name, &c.toName, &c.stash, &c.shown})
            *s = in.text();
    }
    return record;
}

// readlink() writes no terminating NUL, so the string is built from the returned count. A failure
// gives an empty string.
std::string linkOf(const std::string& proc) {
    char buffer[4096];
    const ssize_t n = ::readlink(proc.c_str(), buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// The kernel's link shows where the open file is now, so a file renamed after its open is reported
// under its new name. For a file that has lost its name Linux appends " (deleted)", and the path
// still begins with the root.
std::string pathOf(int fd) {
    return linkOf("/proc/self/fd/" + std::to_string(fd));
}

// The bytes at `offset`; through a descriptor of our own where the run's may only write.
std::string bytesAt(int fd, std::uint64_t offset, std::uint64_t size);

std::string readAll(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    std::string bytes = fd >= 0 && ::fstat(fd, &st) == 0
                            ? bytesAt(fd, 0, static_cast<std::uint64_t>(st.st_size))
                            : std::string();
    if (fd >= 0)
        ::close(fd);
    return bytes;
}

// pread() fails on a descriptor opened for writing only. Opening its /proc entry reaches the same
// file even when its name is gone, and as the new descriptor is read-only, the recursion goes one
// level deep. The result is shorter than `size` when reading fails or the file ends early.
std::string bytesAt(int fd, std::uint64_t offset, std::uint64_t size) {
    if ((::fcntl(fd, F_GETFL) & O_ACCMODE) == O_WRONLY) {
        const int readable =
            ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
        std::string bytes = readable >= 0 ? bytesAt(readable, offset, size) : std::string();
        if (readable >= 0)
            ::close(readable);
        return bytes;
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        // pread() leaves the descriptor's own position alone, so the run's next sequential write
        // still lands where it would have. It may return fewer bytes than asked for, hence the
        // loop.
        const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done,
                                  static_cast<off_t>(offset + done));
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

std::string describe(const Change& c);

// In the child: records each change below the root and ends the process at the flush where
// the power is cut, leaving the record in shared memory.
class Recorder : public FileCallObserver {
  public:
    // Flushes are counted from 1. If `cutAt` is larger than the number of flushes in the run, the
    // run goes on to its end.
    Recorder(const std::string& root, std::size_t cutAt, void* shared)
        : m_root(root), m_cutAt(cutAt), m_shared(static_cast<char*>(shared)) {}

    // Writes the record as an 8-byte size followed by its bytes. _exit() skips destructors, exit
    // handlers and the flushing of stdio buffers, which the child inherited from the test process
    // and which would otherwise be printed twice.
    [[noreturn]] void end(Record::Status status, const std::string& message) {
        m_record.status = status;
        m_record.message = message;
        const std::string bytes = serialised(m_record);
        // A size of 0 tells the parent that there is no usable record. It cannot be mistaken for a
        // small one: even an empty record takes 24 bytes, for the status, the message length and
        // the number of changes.
        const std::uint64_t size = bytes.size() <= kShared - 8 ? bytes.size() : 0;
        if (size != 0)
            std::memcpy(m_shared + 8, bytes.data(), bytes.size());
        std::memcpy(m_shared, &size, 8);
        ::_exit(0);
    }

    long write(int fd, std::size_t size, std::int64_t offset, const Call& real) override {
        struct stat st {};
        std::string shown;
        if (!fileBelowRoot(fd, st, shown))
            return real();
        // A negative offset stands for a write without a place of its own. It goes to the end of
        // the file with O_APPEND and to the current position otherwise, and that must be found out
        // before the real call moves it.
        if (offset < 0)
            offset = (::fcntl(fd, F_GETFL) & O_APPEND) != 0 ? st.st_size : ::lseek(fd, 0, SEEK_CUR);
        // The old bytes have to be read before real() overwrites them.
        Change c = fileChange(Change::Write, fd, st, offset, size, shown);
        const long n = real();
        if (n > 0) {
            // A write may be short. If 1000 bytes were asked for and 600 written, the change
            // covers 600 bytes and keeps at most 600 old ones; the rest of the file was not
            // touched. A failed write is not recorded.
            c.length = static_cast<std::uint64_t>(n);
            c.old.resize(std::min<std::size_t>(c.old.size(), static_cast<std::size_t>(n)));
            add(std::move(c));
        }
        return n;
    }

    long truncate(int fd, std::int64_t length, const Call& real) override {
        struct stat st {};
        std::string shown;
        if (!fileBelowRoot(fd, st, shown))
            return real();
        // With UINT64_MAX as the size, all bytes from the new length to the old end are saved.
        // Cutting a file from 1000 to 300 bytes saves the 700 bytes of [300, 1000); lengthening it
        // saves none.
        Change c = fileChange(Change::Truncate, fd, st, length, UINT64_MAX, shown);
        const long result = real();
        if (result == 0)
            add(std::move(c));
        return result;
    }

    long flush(Flush kind, int fd, const Call& real) override {
        struct stat st {};
        const std::string path = kind == Flush::Everything ? m_root : pathOf(fd);
        // A sync has no descriptor, so it is taken as a flush of the root, and `st` stays zeroed.
        // Flushes outside the root go through and are not counted.
        if ((kind != Flush::Everything && ::fstat(fd, &st) != 0) || !below(path))
            return real();
        Change c;
        c.kind = Change::Flushed;
        c.flush = kind;
        c.ofFolder = S_ISDIR(st.st_mode);
        c.inode = st.st_ino;
        c.shown = relative(path);
        // The process ends before this flush is recorded, so the flush makes nothing durable. With
        // a cut at 3, the first two flushes are recorded and answered with 0, and the third ends
        // the run.
        if (++m_flushes == m_cutAt)
            end(Record::Stopped, describe(c));
        add(std::move(c));
        return 0; // what is durable is modelled; the disk need not do it
    }

    long create(int folder, const char* name, int flags, const Call& real) override {
        Place place;
        if (!placeOf(folder, name, place))
            return real();
        struct stat st {};
        // Whether the name existed can only be told before the open. Opening an existing file
        // changes no name and is not recorded. Emptying one would lose bytes that nobody saved, so
        // that ends the run, unless the file was empty already.
        const bool existed = ::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (existed && (flags & O_TRUNC) != 0 && st.st_size > 0)
            end(Record::Outside,
                "the run emptied " + place.shown + " by its open, which the replay does not undo");
        const long fd = real();
        if (fd >= 0 && !existed && ::fstat(static_cast<int>(fd), &st) == 0)
            addName(Change::Create, place, st.st_ino);
        return fd;
    }

    long link(int folder, const char* name, const Call& real) override {
        const long result = real();
        Place place;
        struct stat st {};
        // The new name is looked up after the call, as it does not exist before. Its inode is that
        // of the file it was linked to, which ties the link to the file's other changes.
        if (result == 0 && placeOf(folder, name, place) &&
            ::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0)
            addName(Change::Link, place, st.st_ino);
        return result;
    }

    long unlink(int folder, const char* name, const Call& real) override {
        Place place;
        struct stat st {};
        if (!placeOf(folder, name, place) || ::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return real();
        // The second link must be made first: once the real call has removed the last name,
        // nothing is left to link to. If the call then fails, the link is taken away again.
        const std::string stash = stashed(folder, name);
        const long result = real();
        if (result == 0) {
            addName(Change::Unlink, place, st.st_ino);
            // Relies on addName() having just appended the change, so back() is this removal.
            m_record.changes.back().stash = stash;
        } else if (!stash.empty()) {
            ::unlinkat(m_stash, stash.c_str(), 0);
        }
        return result;
    }

    long rename(int fromFolder, const char* from, int toFolder, const char* to,
                const Call& real) override {
        Place source;
        Place target;
        struct stat st {};
        if (!placeOf(fromFolder, from, source) || !placeOf(toFolder, to, target) ||
            ::fstatat(fromFolder, from, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return real();
        struct stat old {};
        // A rename over an existing name removes the file that had it. That file is stashed like
        // an unlinked one; without a file in the way, the stash name stays empty, and undo() only
        // moves the name back.
        const bool replaces = ::fstatat(toFolder, to, &old, AT_SYMLINK_NOFOLLOW) == 0;
        const std::string stash = replaces ? stashed(toFolder, to) : std::string();
        const long result = real();
        if (result == 0) {
            addName(Change::Rename, source, st.st_ino);
            Change& c = m_record.changes.back();
            c.toFolder = target.folder;
            c.toName = target.name;
            c.stash = stash;
            c.shown += " -> " + target.shown;
        } else if (!stash.empty()) {
            ::unlinkat(m_stash, stash.c_str(), 0);
        }
        return result;
    }

    // Ends the run at once, because a state computed without this call's effect would be wrong.
    void unfollowed(const char* call) override {
        end(Record::Outside,
            std::string("the run used ") + call + ", which the replay cannot undo");
    }

  private:
    // A name as its folder's inode and its last path component. Two spellings of one path, such as
    // "a/x" and "a/./x", give the same place.
    struct Place {
        std::uint64_t folder = 0;
        std::string name;
        std::string shown;
    };

    bool below(const std::string& path) const {
        // The added slash keeps a sibling out: with the root "/tmp/a", the path "/tmp/ab" is not
        // below it.
        return path == m_root || path.rfind(m_root + "/", 0) == 0;
    }

    std::string relative(const std::string& path) const {
        return path.size() > m_root.size() ? path.substr(m_root.size() + 1) : ".";
    }

    // A regular file below the root; a regular file elsewhere ends the run as a failure
    // (the replay could not undo it). The standard streams are the test's own.
    bool fileBelowRoot(int fd, struct stat& st, std::string& shown) {
        if (fd <= STDERR_FILENO || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
            return false;
        const std::string path = pathOf(fd);
        if (!below(path))
            end(Record::Outside, "the run changed a file outside the replayed folder: " + path);
        shown = relative(path);
        return true;
    }

    bool placeOf(int folder, const char* name, Place& place) const {
        const std::string path(name);
        const std::size_t slash = path.rfind('/');
        // The slash stays with the folder part, so "/x" gives "/" and not an empty string. "a/b/c"
        // gives "a/b/" and "c"; a bare "c" gives "." and is looked up in `folder` itself.
        const std::string up = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        // O_PATH needs no read permission on the folder and is enough for fstat() and for the
        // /proc link.
        const int fd = ::openat(folder, up.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return false;
        struct stat st {};
        const std::string at = pathOf(fd);
        const bool ok = ::fstat(fd, &st) == 0 && below(at);
        ::close(fd);
        place.folder = st.st_ino;
        place.name = slash == std::string::npos ? path : path.substr(slash + 1);
        place.shown = relative(at + "/" + place.name);
        return ok;
    }

    // A change of a file's bytes at `offset`, with the up to `size` bytes it overwrites or
    // cuts off.
    Change fileChange(Change::Kind kind, int fd, const struct stat& st, std::int64_t offset,
                      std::uint64_t size, const std::string& shown) {
        Change c;
        c.kind = kind;
        c.inode = st.st_ino;
        c.offset = static_cast<std::uint64_t>(offset);
        c.oldSize = static_cast<std::uint64_t>(st.st_size);
        c.shown = shown;
        // Only bytes that existed can be overwritten. In a file of 1000 bytes, a write of 600 at
        // offset 700 saves the 300 bytes of [700, 1000); a write at or past the end saves none. If
        // fewer bytes can be read than wanted, the run ends, as undo() could not restore them.
        if (c.offset < c.oldSize) {
            const std::uint64_t want = std::min(size, c.oldSize - c.offset);
            c.old = bytesAt(fd, c.offset, want);
            if (c.old.size() != want)
                end(Record::Outside,
                    "the bytes that a change overwrote could not be read: " + describe(c));
        }
        return c;
    }

    void addName(Change::Kind kind, const Place& place, ino_t inode) {
        Change c;
        c.kind = kind;
        c.inode = inode;
        c.folder = place.folder;
        c.name = place.name;
        c.shown = place.shown;
        add(std::move(c));
    }

    // A second link to a file about to lose its name, so that a replay can give it back.
    std::string stashed(int folder, const char* name) {
        // The folder is made when the first file is stashed, and the links in it are named 0, 1, 2
        // and so on. A stashed link also keeps its inode in use, so a file created later cannot
        // get the same number and be taken for the removed one.
        if (m_stash < 0) {
            const std::string stash = m_root + "/" + kStash;
            ::mkdir(stash.c_str(), 0700);
            m_stash = ::open(stash.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        }
        const std::string stash = std::to_string(m_stashed++);
        return ::linkat(folder, name, m_stash, stash.c_str(), 0) == 0 ? stash : std::string();
    }

    void add(Change&& c) { m_record.changes.push_back(std::move(c)); }

    std::string m_root;
    std::size_t m_cutAt;
    char* m_shared;
    // Counts the flushes that concern the root, the one that cuts the run included.
    std::size_t m_flushes = 0;
    int m_stash = -1;
    int m_stashed = 0;
    Record m_record;
};

// Ranges are half-open: 600 bytes written at offset 500 show as [500, 1100). For a rename, `shown`
// already holds both names.
std::string describe(const Change& c) {
    const auto range = [&](std::uint64_t from, std::uint64_t to) {
        return " [" + std::to_string(from) + ", " + std::to_string(to) + ")";
    };
    switch (c.kind) {
    case Change::Write:
        return "write " + c.shown + range(c.offset, c.offset + c.length);
    case Change::Truncate:
        return "truncate " + c.shown + " from " + std::to_string(c.oldSize) + " to " +
               std::to_string(c.offset);
    case Change::Create:
        return "create " + c.shown;
    case Change::Link:
        return "link " + c.shown;
    case Change::Unlink:
        return "remove " + c.shown;
    case Change::Rename:
        return "rename " + c.shown;
    case Change::Flushed:
        break;
    }
    if (c.flush == Flush::Everything)
        return "sync";
    return std::string(c.flush == Flush::FileSystem ? "syncfs of " : "fsync of ") +
           (c.ofFolder ? "folder " : "") + c.shown;
}

// In this process while the replayer lives: everything passes, flushes cost nothing.
class NoFlushes : public FileCallObserver {
  public:
    long write(int, std::size_t, std::int64_t, const Call& real) override { return real(); }
    long truncate(int, std::int64_t, const Call& real) override { return real(); }
    long flush(Flush, int, const Call&) override { return 0; }
    long create(int, const char*, int, const Call& real) override { return real(); }
    long link(int, const char*, const Call& real) override { return real(); }
    long unlink(int, const char*, const Call& real) override { return real(); }
    long rename(int, const char*, int, const char*, const Call& real) override { return real(); }
};

bool isName(const Change& c) {
    return c.kind == Change::Create || c.kind == Change::Link || c.kind == Change::Unlink ||
           c.kind == Change::Rename;
}

// Whether a flush made the change durable.
bool covers(const Change& flush, const Change& c, std::uint64_t folder, const CrashOptions& o) {
    // An fsync of a file covers its bytes and its length but not its name; a name needs an fsync
    // of its folder. After creating a file, writing it and flushing only the file, the bytes are
    // durable while the name can still be lost.
    switch (flush.flush) {
    case Flush::Everything:
        return true;
    case Flush::FileSystem:
        return o.syncfsReachesDisk;
    case Flush::File:
        break;
    }
    return isName(c) ? flush.ofFolder && flush.inode == folder
                     : !flush.ofFolder && flush.inode == c.inode;
}

// A change is durable when some later flush covers it. The flush at which the run was cut is not
// in the record and so covers nothing.
std::vector<bool> durability(const Record& record, const CrashOptions& options) {
    const auto& changes = record.changes;
    std::vector<bool> durable(changes.size(), false);
    for (std::size_t i = 0; i < changes.size(); ++i) {
        if (changes[i].kind == Change::Flushed)
            continue;
        const auto flushedAfter = [&](std::uint64_t folder) {
            return std::any_of(changes.begin() + static_cast<std::ptrdiff_t>(i) + 1, changes.end(),
                               [&](const Change& f) {
                                   return f.kind == Change::Flushed &&
                                          covers(f, changes[i], folder, options);
                               });
        };
        // A rename changes two folders and needs both flushed, though not by the same flush.
        // Moving a/x to b/x and flushing only `a` leaves the rename open. Where both names are in
        // one folder, one flush is enough.
        durable[i] = flushedAfter(changes[i].folder) &&
                     (changes[i].kind != Change::Rename || flushedAfter(changes[i].toFolder));
    }
    return durable;
}

std::uint64_t piecesOf(const Change& c) {
    if (c.kind != Change::Write)
        return 1;
    // Counts the sectors a write touches. For 600 bytes at offset 500 the last byte is 1099, so it
    // is 1099 / 512 - 500 / 512 + 1 = 2 - 0 + 1 = 3. The result must agree with unflushedPieces(),
    // as stateText() compares the two.
    return c.length == 0 ? 1 : (c.offset + c.length - 1) / kSector - c.offset / kSector + 1;
}

// One unflushed piece: a sector of a write (its bytes [from, to)), or a whole other change.
struct Piece {
    std::size_t change = 0;
    bool name = false;
    std::uint64_t from = 0;
    std::uint64_t to = 0;
};

// The pieces stand in the order of the run, and those of one write side by side with rising
// offsets. keptPieces() depends on the first, and undo() on both.
std::vector<Piece> unflushedPieces(const Record& record, const std::vector<bool>& durable) {
    std::vector<Piece> pieces;
    for (std::size_t i = 0; i < record.changes.size(); ++i) {
        const Change& c = record.changes[i];
        if (c.kind == Change::Flushed || durable[i])
            continue;
        if (c.kind != Change::Write || c.length == 0) {
            pieces.push_back({i, isName(c), 0, 0});
            continue;
        }
        for (std::uint64_t at = c.offset; at < c.offset + c.length;) {
            // Cuts at the next sector boundary. The 600 bytes at offset 500 become [500, 512),
            // [512, 1024) and [1024, 1100).
            const std::uint64_t to = std::min(c.offset + c.length, (at / kSector + 1) * kSector);
            pieces.push_back({i, false, at, to});
            at = to;
        }
    }
    return pieces;
}

// Whether piece `later` must not reach the disk before `earlier` in this model: bytes of the
// same sectors of a file, a file's length, a name of the same file or the same name.
bool bound(const Record& record, const Piece& earlier, const Piece& later, bool withinFile) {
    const Change& a = record.changes[earlier.change];
    const Change& b = record.changes[later.change];
    // Names and bytes are not bound to each other: a file's new name may reach the disk before its
    // contents, or its contents before the name.
    if (earlier.name != later.name)
        return false;
    // Without `withinFile` all byte and length changes of one file keep their order. With it, two
    // writes are bound only if they share a sector: [0, 512) and [512, 600) are free, while [0,
    // 100) and [500, 512) are bound. A truncation is bound to all of them. `to - 1` cannot wrap,
    // since the recorder keeps only writes of at least one byte.
    if (!earlier.name)
        return a.inode == b.inode &&
               (!withinFile || a.kind != Change::Write || b.kind != Change::Write ||
                (earlier.from / kSector <= (later.to - 1) / kSector &&
                 later.from / kSector <= (earlier.to - 1) / kSector));
    // `toName` is empty except for renames, so empty names must not count as equal.
    const auto sameName = [](std::uint64_t f, const std::string& n, std::uint64_t g,
                             const std::string& m) { return f == g && n == m && !n.empty(); };
    // The names matter as well as the inode: removing "db" and then creating a new "db" concerns
    // two files, but the second step cannot happen without the first.
    return a.inode == b.inode || sameName(a.folder, a.name, b.folder, b.name) ||
           sameName(a.folder, a.name, b.toFolder, b.toName) ||
           sameName(a.toFolder, a.toName, b.folder, b.name) ||
           sameName(a.toFolder, a.toName, b.toFolder, b.toName);
}

// Which pieces the state keeps: the first `kept` unflushed ones, without `hole` and without
// every later one that may not reach the disk without it (or without one of those).
std::vector<bool> keptPieces(const Record& record, const std::vector<Piece>& pieces,
                             std::uint64_t kept, std::size_t hole, bool withinFile) {
    std::vector<bool> keeps(pieces.size(), false);
    std::vector<std::size_t> dropped;
    for (std::size_t g = 0; g < pieces.size() && g < kept; ++g) {
        // A piece is compared with all those dropped so far, so the loss spreads. If piece 1 is
        // the hole, 2 is bound to 1, and 3 only to 2, then of four pieces just piece 0 is kept.
        // With a hole at or beyond `kept`, nothing is dropped from the prefix.
        keeps[g] = g != hole && std::none_of(dropped.begin(), dropped.end(), [&](std::size_t d) {
                       return bound(record, pieces[d], pieces[g], withinFile);
                   });
        if (g >= hole && !keeps[g])
            dropped.push_back(g);
    }
    return keeps;
}

// The files and folders below the root, open by inode, for the undoing.
class Opened {
  public:
    // Opens everything before the first step is undone. The descriptors stay right while names are
    // moved and removed, and the walk includes the stash, so the bytes of a removed file can be
    // reached too.
    explicit Opened(const std::string& root) { walk(root); }
    ~Opened() {
        for (const auto& [inode, fd] : m_fds)
            ::close(fd);
    }
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
    // Gives -1 for an inode that was not found, for example that of a file created and then
    // removed with no link left.
    int operator[](std::uint64_t inode) const {
        const auto at = m_fds.find(inode);
        return at == m_fds.end() ? -1 : at->second;
    }

  private:
    void walk(const std::string& folder) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat st {};
        // An inode already in the map is not entered twice; the new descriptor is closed and the
        // walk turns back.
        if (fd < 0 || ::fstat(fd, &st) != 0 || !m_fds.emplace(st.st_ino, fd).second) {
            if (fd >= 0)
                ::close(fd);
            return;
        }
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string path = entry.path().string();
            struct stat each {};
            if (::lstat(path.c_str(), &each) != 0)
                continue;
            if (S_ISDIR(each.st_mode)) {
                walk(path);
            } else if (S_ISREG(each.st_mode) && !m_fds.count(each.st_ino)) {
                const int file = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
                if (file >= 0)
                    m_fds.emplace(each.st_ino, file);
            }
        }
    }

    std::map<std::uint64_t, int> m_fds;
};

// The length a file has after a write in the state: what its kept pieces and the kept pieces
// of later writes to it reach, at least its length before.
std::uint64_t keptLength(const Record& record, const std::vector<Piece>& pieces,
                         const std::vector<bool>& keeps, std::size_t first) {
    // A file of 100 bytes gets a write of [100, 600), in the pieces [100, 512) and [512, 600). If
    // only the first is kept, the length is 512; if only the second, it is 600, and the gap has to
    // read as zeros.
    const Change& c = record.changes[pieces[first].change];
    std::uint64_t length = c.oldSize;
    for (std::size_t g = first; g < pieces.size(); ++g) {
        const Change& other = record.changes[pieces[g].change];
        if (keeps[g] && other.kind == Change::Write && other.inode == c.inode)
            length = std::max(length, pieces[g].to);
    }
    return length;
}

// Puts back the bytes a write's dropped pieces [first, last) overwrote. No later kept piece
// of the file touches their sectors, nor changes its length but by writing; so bytes beyond
// the old length read as zeros where the file stays longer (`length`).
bool undoWrite(int fd, const Change& c, const std::vector<Piece>& pieces,
               const std::vector<bool>& keeps, std::size_t first, std::size_t last,
               std::uint64_t length) {
    bool ok = true;
    for (std::size_t g = first; g < last; ++g) {
        if (keeps[g])
            continue;
        const Piece& p = pieces[g];
        // Puts back old bytes only as far as there were any; a piece that lies wholly beyond the
        // old end has none.
        const std::uint64_t oldEnd = std::min(p.to, c.offset + c.old.size());
        if (p.from < oldEnd)
            ok =
                ok && ::pwrite(fd, c.old.data() + (p.from - c.offset), oldEnd - p.from,
                               static_cast<off_t>(p.from)) == static_cast<ssize_t>(oldEnd - p.from);
        // In a file that grew from 100 to 600 bytes with [100, 512) dropped, this range is [100,
        // 512), and 412 zeros replace the data that did not arrive. If the file ends up no longer
        // than before, the range is empty and the later ftruncate() cuts the rest.
        const std::uint64_t zeroFrom = std::max(p.from, c.oldSize);
        const std::uint64_t zeroTo = std::min(p.to, length);
        if (zeroFrom < zeroTo) {
            const std::string zeros(zeroTo - zeroFrom, '\0');
            ok = ok && ::pwrite(fd, zeros.data(), zeros.size(), static_cast<off_t>(zeroFrom)) ==
                           static_cast<ssize_t>(zeros.size());
        }
    }
    return ok;
}

// Undoes, newest first, what the state drops: of the changes that were not durable, the
// pieces not kept. Empty, or what could not be undone.
std::string undo(const std::string& root, const Record& record, const std::vector<Piece>& pieces,
                 const std::vector<bool>& keeps) {
    const auto& changes = record.changes;
    const Opened open(root);
    struct stat stashed {};
    const int stash =
        ::stat((root + "/" + kStash).c_str(), &stashed) == 0 ? open[stashed.st_ino] : -1;
    std::string failed;
    // Keeps only the first failure, and reads errno right after the call that set it. The undoing
    // goes on after a failure, but the state is then reported as unusable.
    const auto check = [&](bool ok, const Change& c) {
        if (!ok && failed.empty())
            failed = "could not undo " + describe(c) + ": " + std::strerror(errno);
    };
    // Going backwards means each step finds the names as they were just after it was made, so its
    // reversal fits. The pieces of one change are handled together, since they share one set of
    // old bytes.
    for (std::size_t last = pieces.size(); last > 0;) {
        // The pieces [first, last) of one change.
        std::size_t first = last - 1;
        while (first > 0 && pieces[first - 1].change == pieces[last - 1].change)
            --first;
        const Change& c = changes[pieces[first].change];
        const bool allKept = std::all_of(keeps.begin() + static_cast<std::ptrdiff_t>(first),
                                         keeps.begin() + static_cast<std::ptrdiff_t>(last),
                                         [](bool k) { return k; });
        // `last` moves on before the test below, so that `continue` goes to the next change; `end`
        // keeps this change's own bound.
        const std::size_t end = last;
        last = first;
        if (allKept)
            continue;
        const int fd = open[c.inode];
        switch (c.kind) {
        case Change::Write:
            // A file that lost its last name for good: its bytes do not matter.
            if (fd >= 0) {
                // The length is set only if the write had reached past the old end; a write inside
                // the file did not change it.
                const std::uint64_t length = keptLength(record, pieces, keeps, first);
                check(undoWrite(fd, c, pieces, keeps, first, end, length) &&
                          (c.offset + c.length <= c.oldSize ||
                           ::ftruncate(fd, static_cast<off_t>(length)) == 0),
                      c);
            }
            break;
        case Change::Truncate:
            if (fd < 0)
                break;
            // Later changes to this file's bytes are bound to the truncation and dropped with it,
            // so they are already undone here. The length comes back first, then the bytes that
            // were cut off; after a lengthening there are none.
            check(::ftruncate(fd, static_cast<off_t>(c.oldSize)) == 0, c);
            if (!c.old.empty())
                check(::pwrite(fd, c.old.data(), c.old.size(), static_cast<off_t>(c.offset)) ==
                          static_cast<ssize_t>(c.old.size()),
                      c);
            break;
        case Change::Create:
        case Change::Link:
            check(::unlinkat(open[c.folder], c.name.c_str(), 0) == 0, c);
            break;
        case Change::Unlink:
            check(::linkat(stash, c.stash.c_str(), open[c.folder], c.name.c_str(), 0) == 0, c);
            break;
        case Change::Rename:
            // The moved file must leave the target name before the replaced file gets it back,
            // because linkat() does not overwrite an existing name.
            check(::renameat(open[c.toFolder], c.toName.c_str(), open[c.folder], c.name.c_str()) ==
                      0,
                  c);
            if (!c.stash.empty())
                check(::linkat(stash, c.stash.c_str(), open[c.toFolder], c.toName.c_str(), 0) == 0,
                      c);
            break;
        case Change::Flushed:
            break;
        }
    }
    std::error_code ec;
    // Comes last, since the steps above take files out of the stash.
    std::filesystem::remove_all(root + "/" + kStash, ec);
    return failed;
}

std::string stateText(const Record& record, const std::vector<bool>& durable,
                      const std::vector<Piece>& pieces, const std::vector<bool>& keeps,
                      CrashPoint point, std::uint64_t kept) {
    // Counts the kept pieces of each change, to tell whole, partial and missing ones apart in the
    // list below.
    std::vector<std::uint64_t> keptOf(record.changes.size(), 0);
    for (std::size_t g = 0; g < pieces.size(); ++g)
        keptOf[pieces[g].change] += keeps[g] ? 1u : 0u;
    const std::size_t unflushed = pieces.size();
    std::string text =
        record.status == Record::Ended
            ? "power cut after the run ended"
            : "power cut before flush " + std::to_string(point.flush) + " (" + record.message + ")";
    text +=
        "; of " + std::to_string(unflushed) + " unflushed pieces the first " +
        std::to_string(kept) + " kept" +
        (point.hole < kept ? " but piece " + std::to_string(point.hole + 1) + " and what needs it"
                           : std::string()) +
        ":";
    for (std::size_t i = 0; i < record.changes.size(); ++i) {
        const Change& c = record.changes[i];
        text += "\n    ";
        if (c.kind == Change::Flushed) {
            text += "-- " + describe(c);
            continue;
        }
        const std::uint64_t count = piecesOf(c);
        const std::uint64_t mine = durable[i] ? count : keptOf[i];
        text += durable[i]      ? "durable  "
                : mine == count ? "kept     "
                : mine == 0     ? "dropped  "
                            : "kept " + std::to_string(mine) + "/" + std::to_string(count) + " ";
        text += describe(c);
        // For a write that arrived in part, names the byte ranges that did not.
        if (!durable[i] && mine != 0 && mine != count)
            for (std::size_t g = 0; g < pieces.size(); ++g)
                if (pieces[g].change == i && !keeps[g])
                    text += " but [" + std::to_string(pieces[g].from) + ", " +
                            std::to_string(pieces[g].to) + ")";
    }
    return text;
}

void emptyFolder(const std::string& root) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(root, ec)) {
        // A scenario may have taken away its own rights to a folder, and then its contents could
        // not be removed. The root itself stays, and errors are passed over.
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(entry.path(), ec);
    }
}

} // namespace

struct CrashReplayer::Quiet : NoFlushes {};

CrashReplayer::CrashReplayer(std::string root, CrashOptions options)
    : m_root(std::move(root)), m_options(options) {
    // below() and relative() append their own slash, so "/tmp/a//" is cut to "/tmp/a"; a lone "/"
    // stays. The root is compared as text with the paths from /proc, so it should be absolute and
    // free of symbolic links.
    while (m_root.size() > 1 && m_root.back() == '/')
        m_root.pop_back();
    // MAP_SHARED lets the parent see what the child wrote after the fork; with a private mapping
    // the record would stay in the child. One mapping serves all runs, and a failed one is
    // reported by produceInto().
    m_shared = ::mmap(nullptr, kShared, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (m_shared == MAP_FAILED)
        m_shared = nullptr;
    m_quiet = new Quiet;
    SetFileCallObserver(m_quiet);
}

CrashReplayer::~CrashReplayer() {
    // The observer is taken out before it is deleted, so that no file call reaches a dead object.
    SetFileCallObserver(nullptr);
    delete m_quiet;
    if (m_shared)
        ::munmap(m_shared, kShared);
}

// Leaves the folder in the state for `point` and describes it in `state`. On false a test failure
// has been added, and the folder may be in any condition.
bool CrashReplayer::produceInto(const CrashScenario& scenario, CrashPoint point,
                                CrashState& state) {
    state = CrashState{};
    state.point = point;
    if (!m_shared) {
        ADD_FAILURE() << "no shared memory for the replay";
        return false;
    }
    emptyFolder(m_root);
    // Runs in the parent and before the fork, so its changes are not recorded: they count as
    // durable and are never undone.
    scenario.setup(m_root);
    // Clears the size left by the run before, so that a child that dies early is not taken for one
    // that left a record.
    std::memset(m_shared, 0, 8);
    const pid_t pid = ::fork();
    // The child does not leave this branch: end() does not return, and the run's exceptions are
    // caught. Otherwise a second copy of the test program would carry on with the tests.
    if (pid == 0) {
        Recorder recorder(m_root, point.flush, m_shared);
        SetFileCallObserver(&recorder);
        std::string message;
        try {
            scenario.run(m_root);
            SetFileCallObserver(nullptr);
            recorder.end(Record::Ended, "");
        } catch (const std::exception& e) {
            message = e.what();
        } catch (...) {
            message = "an exception of no known type";
        }
        SetFileCallObserver(nullptr);
        recorder.end(Record::Threw, "the run threw: " + message);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        ADD_FAILURE() << "the replayed run did not end normally (status " << status << ")";
        return false;
    }
    std::uint64_t size = 0;
    std::memcpy(&size, m_shared, 8);
    // Either the record did not fit, or the run left the process by itself without passing through
    // end().
    if (size == 0) {
        ADD_FAILURE() << "the replayed run left no record (too large?)";
        return false;
    }
    const Record record = deserialised(static_cast<const char*>(m_shared) + 8, size);
    if (record.status == Record::Threw || record.status == Record::Outside) {
        ADD_FAILURE() << record.message;
        return false;
    }
    const std::vector<bool> durable = durability(record, m_options);
    const std::vector<Piece> pieces = unflushedPieces(record, durable);
    // A request for more pieces than there are means all of them.
    const std::uint64_t kept = std::min<std::uint64_t>(point.kept, pieces.size());
    const std::vector<bool> keeps =
        keptPieces(record, pieces, kept, point.hole, m_options.reorderWithinFile);
    state.unflushed = pieces.size();
    state.ended = record.status == Record::Ended;
    state.text = stateText(record, durable, pieces, keeps, point, kept);
    if (const std::string failed = undo(m_root, record, pieces, keeps); !failed.empty()) {
        ADD_FAILURE() << failed << "\n" << state.text;
        return false;
    }
    return true;
}

// Errors show only as test failures; the returned state is then filled as far as the replay got.
CrashState CrashReplayer::produce(const CrashScenario& scenario, CrashPoint point) {
    CrashState state;
    produceInto(scenario, point, state);
    return state;
}

// The points before one flush, from the state that keeps everything written before it.
std::vector<CrashPoint> CrashReplayer::pointsBefore(std::size_t flush,
                                                    const CrashState& all) const {
    std::vector<CrashPoint> points;
    // With 3 unflushed pieces the prefixes are 0, 1 and 2; all 3 is the state the caller already
    // has. Reordering adds hole 0 for 2 kept pieces and holes 0 and 1 for 3, which makes 6 points.
    for (std::size_t kept = 0; kept <= all.unflushed; ++kept) {
        if (kept < all.unflushed)
            points.push_back({flush, kept});
        if (!m_options.reorder)
            continue;
        // Without the last kept piece it is the prefix one shorter.
        for (std::size_t hole = 0; hole + 1 < kept; ++hole)
            points.push_back({flush, kept, hole});
    }
    return points;
}

std::vector<CrashPoint> CrashReplayer::points(const CrashScenario& scenario) {
    std::vector<CrashPoint> found;
    // A scenario with two flushes takes three rounds: a cut before each flush, and a third in
    // which the run ends by itself and what is still unflushed may be lost. If a replay fails, the
    // points found so far are returned.
    for (std::size_t flush = 1;; ++flush) {
        CrashState all;
        if (!produceInto(scenario, {flush, CrashPoint::kAll}, all))
            return found;
        found.push_back(all.point);
        for (const CrashPoint point : pointsBefore(flush, all))
            found.push_back(point);
        if (all.ended)
            return found;
    }
}

// Replays each point and keeps the first of those that lead to the same folder contents. points()
// must finish before this loop, as both use the same root.
std::vector<CrashPoint> CrashReplayer::distinctPoints(const CrashScenario& scenario) {
    std::vector<CrashPoint> distinct;
    std::set<std::string> seen;
    for (const CrashPoint point : points(scenario)) {
        CrashState state;
        if (!produceInto(scenario, point, state))
            return distinct;
        // Names and bytes of everything below the root, in a fixed order.
        std::map<std::string, std::string> tree;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_root)) {
            const std::string name = entry.path().string().substr(m_root.size());
            tree[name] = entry.is_regular_file() ? readAll(entry.path().string()) : "/";
        }
        // The size in front of the bytes shows where they stop, so contents that look like another
        // entry do not make two different trees equal.
        std::string print;
        for (const auto& [name, bytes] : tree)
            print += name + '\0' + std::to_string(bytes.size()) + '\0' + bytes;
        if (seen.insert(print).second)
            distinct.push_back(point);
    }
    return distinct;
}

std::size_t CrashReplayer::forEachState(const CrashScenario& scenario,
                                        const std::function<void(const CrashState&)>& check) {
    // Works only inside a running test, as current_test_info() is null elsewhere.
    const ::testing::TestResult* result =
        ::testing::UnitTest::GetInstance()->current_test_info()->result();
    std::size_t count = 0;
    int failing = 0;
    const auto checked = [&](const CrashState& state) {
        // The check reports through the test framework, not by a return value, so a state counts
        // as failing when the number of test parts has grown. Several failed expectations in one
        // state count once, and the third failing state ends the enumeration.
        const int before = result->total_part_count();
        check(state);
        ++count;
        failing += result->total_part_count() != before ? 1 : 0;
        return failing < kFailingStatesShown;
    };
    for (std::size_t flush = 1;; ++flush) {
        // All that was written before this flush first: it says how many pieces there are.
        CrashState all;
        if (!produceInto(scenario, {flush, CrashPoint::kAll}, all) || !checked(all))
            return count;
        for (const CrashPoint point : pointsBefore(flush, all)) {
            CrashState state;
            if (!produceInto(scenario, point, state))
                return count;
            // The points were worked out from the run that gave `all`. If a repetition has another
            // number of pieces or ends elsewhere, they no longer mean the same states, so the
            // enumeration stops.
            if (state.unflushed != all.unflushed || state.ended != all.ended) {
                ADD_FAILURE() << "the run did not repeat itself: before flush " << flush << ", "
                              << state.unflushed << " unflushed pieces instead of "
                              << all.unflushed;
                return count;
            }
            if (!checked(state))
                return count;
        }
        if (all.ended)
            return count;
    }
}

} // namespace tolvaran::enginetest
