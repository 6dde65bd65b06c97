#include "cli/FileChecks.h"

#include "cli/CliErrors.h"
#include "cli/Messages.h"
#include "engine/Errors.h"
#include "engine/FileNames.h"
#include "engine/Paths.h"
#include "engine/ReadOnly.h"
#include "engine/ShellWords.h"
#include "engine/Translate.h"

#include <cerrno>
#include <iostream>
#include <map>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tolvaran::cli {

namespace {

constexpr const char* kProgram = "tolvaran-cli: ";

using Identity = std::pair<dev_t, ino_t>;

class Checker {
  public:
    Checker(const Options& options, std::vector<HeldFile>& held)
        : m_options(options), m_held(held) {}

    int run() {
        noteCodeSource();
        if (m_options.inPlace)
            allowDescriptorsForAll();
        const std::size_t sources = m_options.inPlace ? m_options.files.size() : 1;
        for (std::size_t i = 0; i < sources; ++i)
            checkSource(m_options.files[i]);
        if (!m_options.inPlace)
            checkTarget(m_options.files[1]);
        return m_status;
    }

  private:
    void fileError(const FileError& error) {
        std::cerr << kProgram << Describe(error) << std::endl;
        if (m_status == 0)
            m_status = 1;
    }
    void systemError(const std::string& name, int err, const std::string& path) {
        fileError(SystemFileError(name, err, path));
    }
    // A file of a kind that the command does not take is refused, as a wrong code is.
    void refuseKind(const std::string& name, const std::string& text) {
        refuse(AboutFile(name, text));
    }
    void refuse(const std::string& text) {
        std::cerr << kProgram << text << std::endl;
        m_status = 2;
    }

    // A file written through another user's link in a shared folder would be one that user
    // chose: refused, naming the link and its owner.
    bool refuseForeignLink(const std::string& path) {
        const std::optional<ForeignLink> link = ForeignLinkOn(path);
        if (link)
            refuse(ForeignLinkMessage(*link, ShownName(link->link)) + ".");
        return link.has_value();
    }

    // Where the code comes from must not be coded: the only copy of the code would be gone,
    // and with it every file of the run.
    void noteCodeSource() {
        struct stat st {};
        if (m_options.codeFile && ::stat(m_options.codeFile->c_str(), &st) == 0)
            m_code = {{st.st_dev, st.st_ino},
                      Filled(Tr("die Code-Datei %1"), Quoted(*m_options.codeFile))};
        else if (m_options.codeFd && ::fstat(*m_options.codeFd, &st) == 0)
            m_code = {{st.st_dev, st.st_ino},
                      Filled(Tr("die Datei hinter dem Dateideskriptor %1"),
                             std::to_string(*m_options.codeFd))};
    }
    // `refusal` names the file's role: %1 the file, %2 where the code comes from.
    bool isCode(const std::string& name, const struct stat& st, const char* refusal) {
        if (!m_code || m_code->first != Identity{st.st_dev, st.st_ino})
            return false;
        refuse(Filled(refusal, {Quoted(name), m_code->second}));
        return true;
    }

    // What a file's kind rules out, or nothing for a file that may be coded.
    std::optional<std::string> kindProblem(const struct stat& st, bool streamAllowed) const {
        if (S_ISREG(st.st_mode))
            return std::nullopt;
        if (S_ISDIR(st.st_mode))
            return Tr("ist ein Ordner, keine Datei");
        if (S_ISFIFO(st.st_mode))
            return streamAllowed ? std::nullopt
                                 : std::optional<std::string>(Tr("ist eine Pipe; --in-place "
                                                                 "braucht eine gewöhnliche Datei"));
        if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
            return Tr("ist ein Gerät, keine gewöhnliche Datei");
        if (S_ISSOCK(st.st_mode))
            return Tr("ist ein Socket, keine gewöhnliche Datei");
        return Tr("ist keine gewöhnliche Datei");
    }

    // Every file of an in-place run stays open from here to its coding, so the descriptors
    // may be as many as the system lets this user have.
    static void allowDescriptorsForAll() {
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
            limit.rlim_cur = limit.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
    }

    // In place: the file the name leads to now, opened for reading and writing (which is the
    // test that this user may), and `st` for what is open. The name is looked at first only
    // so that a device or pipe is never opened.
    bool hold(const std::string& path, struct stat& st) {
        try {
            HeldFile held = HoldFileToCodeInPlace(path, &m_folders);
            if (::fstat(held.fd.get(), &st) != 0) {
                systemError(path, errno, path);
                return false;
            }
            m_held.push_back(std::move(held));
            return true;
        } catch (const EInOutError& e) {
            fileError(EngineFileError(path, e));
            return false;
        }
    }

    void checkSource(const std::string& path) {
        const std::string name = SourceName(path);
        struct stat st {};
        if (path == kStandardStream) {
            if (::fstat(STDIN_FILENO, &st) != 0)
                return systemError(name, errno, path);
        } else if (::stat(path.c_str(), &st) != 0) {
            return systemError(name, errno, path);
        }
        if (m_options.inPlace && refuseForeignLink(path))
            return;
        if (m_options.inPlace && S_ISREG(st.st_mode) && !hold(path, st))
            return;
        if (isCode(name, st,
                   Tr("QUELLE %1 ist %2: Sie würde mitkodiert, und mit dem Code wären alle "
                      "Dateien verloren. Die Code-Datei gehört nicht in die Liste.")))
            return;
        if (path != kStandardStream) {
            if (auto problem = kindProblem(st, !m_options.inPlace))
                return refuseKind(name, *problem);
            if (!m_options.inPlace && ::access(path.c_str(), R_OK) != 0)
                return systemError(name, errno, path);
            if (m_options.inPlace && HasNoWriteBit(st.st_mode))
                return fileError({name, IoCode::AccessDenied});
        }
        const auto [it, fresh] = m_sources.insert({{st.st_dev, st.st_ino}, path});
        if (!fresh)
            refuse(it->second == path
                       ? Filled(Tr("Die Datei %1 ist mehrfach angegeben; sie würde mehrfach "
                                   "kodiert."),
                                Quoted(path))
                       : Filled(Tr("Die Datei %1 ist mehrfach angegeben (auch als %2); sie "
                                   "würde mehrfach kodiert."),
                                {Quoted(path), Quoted(it->second)}));
    }

    void checkTarget(const std::string& path) {
        const std::string name = TargetName(path);
        struct stat st {};
        if (path == kStandardStream) {
            if (::isatty(STDOUT_FILENO))
                return refuse(Tr("Die Standardausgabe ist ein Terminal: kodierte Daten gehören "
                                 "in eine Datei oder eine Pipe."));
            if (::fstat(STDOUT_FILENO, &st) != 0)
                return systemError(name, errno, path);
        } else if (refuseForeignLink(path)) {
            return;
        } else if (::stat(path.c_str(), &st) != 0) {
            return checkNewTarget(path, errno);
        }
        if (isCode(name, st,
                   Tr("ZIEL %1 ist %2: Sie würde mitkodiert, und mit dem Code wären alle "
                      "Dateien verloren. Die Code-Datei gehört nicht in die Liste.")))
            return;
        if (m_sources.count({st.st_dev, st.st_ino}))
            return refuse(Tr("QUELLE und ZIEL sind dieselbe Datei: zum Kodieren einer Datei in "
                             "sich selbst --in-place verwenden."));
        if (path == kStandardStream)
            return;
        if (S_ISFIFO(st.st_mode))
            return refuseKind(name, Filled(Tr("ist eine Pipe; in eine Pipe schreibt \"-\" als "
                                              "ZIEL (> %1)"),
                                           ShellWord(path)));
        if (auto problem = kindProblem(st, false))
            return refuseKind(name, *problem);
        if (IsReadOnlyFile(path))
            fileError({name, IoCode::AccessDenied});
    }

    // A target that does not exist yet is created beside its folder's other files.
    void checkNewTarget(const std::string& path, int err) {
        if (err != ENOENT && err != ENOTDIR)
            return systemError(path, err, path);
        const std::string folder = FolderOf(path);
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return systemError(path, err, path); // the reason names the part that is wrong
        if (::access(folder.c_str(), W_OK | X_OK) != 0) {
            const int denied = errno;
            fileError({path, IoErrorCodeFromErrno(denied, folder),
                       denied == EROFS ? Filled(Tr("im Ordner %1 darf keine Datei angelegt "
                                                   "werden: %2"),
                                                {Quoted(folder), SystemSays(denied)})
                                       : Filled(Tr("im Ordner %1 darf keine Datei angelegt "
                                                   "werden"),
                                                Quoted(folder)),
                       denied});
        }
    }

    const Options& m_options;
    std::vector<HeldFile>& m_held;
    ResolvedFolders m_folders; // the files of one folder resolve it once
    std::optional<std::pair<Identity, std::string>> m_code;
    std::map<Identity, std::string> m_sources;
    int m_status = 0;
};

} // namespace

int CheckFiles(const Options& options, std::vector<HeldFile>& held) {
    const int status = Checker(options, held).run();
    if (status != 0)
        held.clear();
    return status;
}

} // namespace tolvaran::cli
