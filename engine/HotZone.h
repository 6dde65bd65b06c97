#pragma once
// Codes a large file in place with one write per byte: through a hot zone that moves from the
// file's start to its end. Before a zone is overwritten, a small record says which file it is
// (device, inode, size, its times at the start), the direction, the zone's place and one
// checksum per 512-byte sector of the zone's coded bytes, and is flushed; then the zone is
// overwritten and flushed, and the record moves on. At any moment the file holds coded bytes
// before the zone, plain bytes after it, and in the zone sectors that are either; the record
// tells them apart. The room it needs is the record's (about a megabyte), not a copy.
//
// The record also holds the checksums of the coded form of the bytes just after the zone,
// which are still plain: 64 KiB of them (more than the longest code has characters) or all
// that remain. It holds nothing but the file and functions of the coded result, which the file
// itself shows once the run is done: never the code, nor anything from which the code can be
// read more easily than from the file.
//
// Recovery proves the code and the depth before it writes anything. With them it sorts every sector
// the record checks: coded already (it matches its checksum as it stands), plain and proven (its
// coded form matches), or neither. The cipher shifts byte j by an amount that depends only on the
// code's position j mod L (L the code's length) and the depth, so a proven sector proves the
// positions its bytes meet. Every position that meets a byte still to be written (a sector of the
// zone not yet coded, and every byte after the zone) must be proven, else the code or the depth is
// refused and nothing is written; there is no vote. Since the record checks at least as many bytes
// after the zone as a code can have characters, the run's own code proves itself wherever the file
// is not damaged. Under a proven code a sector that matches neither form is damage: it is kept as
// it is and named, every other byte is coded, and the record goes, for it holds checksums only and
// can rebuild nothing. A coded sector after the zone means a record that is not the run's latest:
// refused. The file is "already whole" only when the record's zone is the file's last and every
// sector of it is coded.
//
// The record's header lies in a 4 KiB block of its own and each slot starts on a 4 KiB
// boundary (version 2), so that a device that writes whole 4 KiB blocks never rewrites the
// header with a slot. A record of version 1 (the previous release: its first slot right after
// the header's 512 bytes, 32 KiB checked after the zone) is still read and finished in its own
// layout, under the same proof (a code longer than what such a record checks may then stay
// unproven, and is refused); a new run always writes version 2.
//
// The record has two slots that take turns: a new one is written and flushed while the old one
// still counts, and only a slot whose checksum holds is ever trusted (a power cut may tear the
// slot being written). It is a trusted file (see TrustedFile.h), locked while its run lives,
// written with its header and both slots empty, flushed, and only then named (the folder
// flushed) before the file's first byte is written; it goes by losing its name once the file
// is flushed whole. An empty record, or one whose header cannot be read, proves nothing of how
// far its run came: the file is refused until the user has looked at it. It is found again
// under its exact name: ".NAME.tolvaran-zone" beside the file when that folder may
// be written, else "DEVICE-INODE-NAME.tolvaran-zone" in the cache or temporary folder (never
// in memory for a file that is not there itself).
//
// Recovery asks for the code and the depth: without them no byte can be coded.
//
// The order of writes and flushes and every state a crash can leave: docs/IN-PLACE.md.

#include "engine/Cipher.h"
#include "engine/Errors.h"
#include "engine/Fd.h"
#include "engine/Recovery.h"
#include "engine/ShellWords.h"
#include "engine/TrustedFile.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace tolvaran {

inline constexpr const char* kZoneSuffix = ".tolvaran-zone";

// Files above this size (a batch's group, see InPlaceBatch) are coded through a hot zone.
inline constexpr std::uint64_t kHotZoneAbove = std::uint64_t{64} << 20;

// The zone's size and how much after it the record checks the code on; both whole sectors.
// The record checks at least 64 KiB after the zone (or all that remains), more than the
// longest code has characters, whatever the layout asks.
struct ZoneLayout {
    std::uint64_t zoneBytes = std::uint64_t{32} << 20;
    std::uint64_t aheadBytes = std::uint64_t{64} << 10;
};

// Fills `out` with the coded form of the file's bytes from `offset` on, reading them through
// the file's descriptor (which still holds them plain there). Throws EInOutError.
using CodedSource = std::function<void(std::uint64_t offset, std::span<std::uint8_t> out)>;
// The count of bytes coded so far.
using ZoneProgress = std::function<void(std::uint64_t done)>;
// Called once every byte is coded and on the disk, before the record goes: notes the file
// where a rerun looks (a batch's list). False keeps the record, for recover to note it.
using NoteWhole = std::function<bool()>;

// A failure after the file's first byte was written: the record stays, and the text says how
// to finish the file.
class EPartlyCoded : public EInOutError {
  public:
    using EInOutError::EInOutError;
};

// Codes the file open on `fd` (reading and writing; the caller holds its lock) at `path`
// (its links resolved) in `direction`. Throws EInOutError when nothing was written yet: the
// file is as it was and no record is left; EPartlyCoded once the file is partly coded, its
// message saying where the record lies and how to finish it (names as TerminalSafeName shows
// them). SIGINT, SIGTERM and SIGHUP end the run
// only between zones, keeping the record, with a notice that says so. Returns what is left
// to say about a coded file (a record that could not be removed or was kept), else empty.
std::string CodeThroughHotZone(int fd, const std::string& path, Direction direction,
                               const CodedSource& coded, const ZoneProgress& progress = {},
                               const ZoneLayout& layout = {}, const NoteWhole& noteWhole = {});

// "„/a/b.bin“ ist nur zum Teil kodiert. Zu Ende führen: tolvaran-cli recover /a/b.bin (fragt
// nach Code und Schlüssel-Tiefe)", the name as `show` shows it, the command as RecoverCommand
// puts it.
std::string PartlyCodedByZone(const std::string& file, const ShowName& show = TerminalSafeName);

// An interrupted hot-zone run of one file, found by its record.
class ZoneRecovery {
  public:
    enum class State {
        None,           // no record
        Refused,        // something under a record's name that is not ours, locked, damaged,
                        // or for another file: `problem` says what; nothing may touch the file
        NothingWritten, // the run ended before its first zone: the file is as it was
        AlreadyWhole,   // every byte is coded; only the record is left
        NeedsCode,      // finish() with the code and the depth
    };

    // Looks for the record of `file` (as the user named it) and reads it; nothing is written.
    // Its texts show names as `show` does.
    explicit ZoneRecovery(const std::string& file, ShowName show = TerminalSafeName);
    // The same for a file already held: `resolved` is its path with the links resolved, `held`
    // the fstat of its descriptor; neither is asked of the system again, and `names` answers
    // which names its places hold, for many files at once.
    ZoneRecovery(const std::string& file, const std::string& resolved, const struct stat& held,
                 FolderNames& names, ShowName show = TerminalSafeName);
    ZoneRecovery(const ZoneRecovery&) = delete;
    ZoneRecovery& operator=(const ZoneRecovery&) = delete;
    ~ZoneRecovery();

    State state() const noexcept { return m_state; }
    const std::string& problem() const noexcept { return m_problem; }
    const std::string& recordPath() const noexcept { return m_recordPath; }
    Direction direction() const noexcept { return m_direction; }
    // Refused because a run of ours holds the record locked: that run is at work on the file.
    bool inUse() const noexcept { return m_inUse; }

    struct Result {
        bool finished = false;
        std::string text; // the user's language, without the name, no full stop at the end
    };
    // NothingWritten, AlreadyWhole: removes the record. NeedsCode: proves code and depth
    // against the record before anything is written (see above), keeps the sectors of the zone
    // that are coded, codes the others and the rest of the file (moving the record on as the
    // run did), and removes the record. Damaged sectors are kept and named: the file is coded
    // but for them, `finished` is false and the record is gone.
    // A file found or made whole is noted in the list of the batch it belonged to
    // (NoteRecoveredFile) before its record goes.
    Result finish(std::string_view code = {}, std::int32_t depth = 1,
                  const ZoneProgress& progress = {});

  private:
    void lookFor(const struct stat& st, FolderNames* names);
    bool readRecord();
    Result removeRecord(const std::string& done);
    Result noteAndRemoveRecord(const std::string& done);
    // The text for a record that proves nothing: what is known, what the user can do.
    std::string damagedRecord(const std::string& how = {}) const;

    std::string m_file;
    ShowName m_show;
    std::string m_resolved;
    State m_state = State::None;
    std::string m_problem;
    std::string m_recordPath;
    std::string m_recordName;
    Fd m_folder;
    Fd m_record;
    Direction m_direction = Direction::Encode;
    bool m_inUse = false;
    struct Parsed;
    std::unique_ptr<Parsed> m_parsed;
};

// A record found in a folder, for a list: looked at as OpenTrustedFile does, never written.
struct FoundZoneRecord {
    std::string path;
    TrustedOpen::State trust = TrustedOpen::State::Missing;
    std::string reason; // when not trusted: why, without the record's name
    // When trusted, the file it speaks for as its latest step or its name tells (a
    // ZoneRecovery of that file says whether this record is the file's); else empty.
    std::string file;
};

// The records in `folder`: every name that ends in kZoneSuffix.
std::vector<FoundZoneRecord> ZoneRecordsIn(const std::string& folder);

} // namespace tolvaran
