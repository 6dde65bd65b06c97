#pragma once
// Every state a power cut can leave, not only the moments a kill can reach: a run's writes,
// truncations, creations, links, removals and renames and its flushes are recorded through the
// system-call seam, and for each flush the files under one folder are brought into each state
// that a power cut before that flush may leave: everything already flushed, plus any prefix of
// the later unflushed changes in their order, 512-byte sector by sector.
//
// A journal names its files by device and inode, so states cannot be rebuilt in copies.
// Instead each state is made by running the scenario again from fresh fixtures, in a child
// process that the power cut ends at that flush (the flush is never made), and by undoing, in
// this process, the changes that state drops: the seam kept the bytes each write overwrote,
// the length before each truncation or extension, and a hard link to each file that was
// removed or renamed over.
//
// Besides every prefix, with `reorder`, each prefix with one earlier piece missing, and with
// it the later pieces of the prefix that need it (see CrashOptions). A missing sector that
// lay beyond the file's old length reads as zeros where later pieces keep the file longer.
// A change outside the root, or by a call the seam cannot describe, fails the replay.
//
// Durable are: a file's bytes and length after an fsync or fdatasync of it; a folder's names
// after an fsync of the folder; everything after sync, and after syncfs unless the options
// say that syncfs does not reach the disk (a FUSE file system). A creation counts as a change
// of the folder: a file whose name was dropped is gone with its bytes. Metadata beyond length
// and names (times, modes, attributes) is not replayed: an undone write leaves the file's
// change time moved, as a power cut may. Folders that a run creates are taken as durable.
//
//   CrashReplayer replayer(root);
//   replayer.forEachState(scenario, [&](const CrashState& state) { ...recover, check... });

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace tolvaran::enginetest {

struct CrashScenario {
    // Makes the fixtures in the (empty) root, in this process; nothing is recorded.
    std::function<void(const std::string& root)> setup;
    // The run whose crash states are wanted, in a child process. An exception that leaves it
    // is a failure of the test.
    std::function<void(const std::string& root)> run;
};

// A power cut before the run's flush number `flush` (from 1; one past the last flush: after
// the run ended), with the first `kept` of the pieces not flushed by then on the disk, except
// the piece `hole` and the later ones that may not reach the disk without it (a disk that
// wrote pieces of other files or names before an earlier one).
struct CrashPoint {
    static constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    std::size_t flush = 1;
    std::size_t kept = kAll;
    std::size_t hole = kNone;
};

struct CrashState {
    CrashPoint point;
    std::size_t unflushed = 0; // pieces not flushed at that moment
    bool ended = false;        // the run had returned: everything it said is done must hold
    std::string text;          // which changes were durable, kept and dropped
};

struct CrashOptions {
    bool syncfsReachesDisk = true; // false: as on FUSE, where syncfs is never passed on
    // Also the states where one unflushed piece is missing, with the later ones that need it,
    // while the other later ones reached the disk (a missing flush between two changes shows
    // there). A piece needs the earlier ones of the same name, of the same file's length, and
    // of the same file's bytes: those of the same sectors with `reorderWithinFile`, else all.
    bool reorder = true;
    bool reorderWithinFile = true;
};

class CrashReplayer {
  public:
    // `root`: an existing folder that holds everything the scenario touches; it is emptied
    // before each state. Flushes made in this process while the replayer lives cost nothing:
    // durability is what the replay models, not what the disk does.
    explicit CrashReplayer(std::string root, CrashOptions options = {});
    ~CrashReplayer();
    CrashReplayer(const CrashReplayer&) = delete;
    CrashReplayer& operator=(const CrashReplayer&) = delete;

    // Brings the root into each crash state of the scenario in turn and calls `check`; the
    // number of states. A failure of the replay itself (a run that threw, changed a file
    // outside the root, or did not repeat itself) is a test failure that ends the enumeration.
    std::size_t forEachState(const CrashScenario& scenario,
                             const std::function<void(const CrashState&)>& check);

    // The crash points of the scenario, in the order forEachState visits them (one run per
    // flush tells them).
    std::vector<CrashPoint> points(const CrashScenario& scenario);
    // Of those, one for each state that differs in the names and bytes below the root: where
    // each state is the start of another run (a recovery cut short in turn).
    std::vector<CrashPoint> distinctPoints(const CrashScenario& scenario);

    // Brings the root into one crash state (for a scenario that begins in a crash state of
    // another: a recovery interrupted in turn).
    CrashState produce(const CrashScenario& scenario, CrashPoint point);

    const std::string& root() const noexcept { return m_root; }

  private:
    bool produceInto(const CrashScenario& scenario, CrashPoint point, CrashState& state);
    std::vector<CrashPoint> pointsBefore(std::size_t flush, const CrashState& all) const;

    std::string m_root;
    CrashOptions m_options;
    void* m_shared = nullptr; // where a child leaves its record
    struct Quiet;
    Quiet* m_quiet = nullptr;
};

} // namespace tolvaran::enginetest
