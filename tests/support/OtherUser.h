#pragma once
// Runs a program of the build as another user. That user often cannot reach the build at all
// (a clone in root's home lies behind mode 0700), and the permissions of the clone are not ours
// to change: so the program is copied into a fresh folder that every user may enter, on a file
// system that lets it run, and the folder goes away with this object.
//
//   tolvaran::test::LentProgram cli(TOLVARAN_CLI);
//   if (!cli.whyNot().empty()) GTEST_SKIP() << cli.whyNot();
//   int status = cli.run({1234, 1234, {5678}}, {"encrypt", ...}, errorFile);

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tolvaran::test {

struct OtherUser {
    unsigned uid;
    unsigned gid;
    std::vector<unsigned> groups; // supplementary groups; empty for none
};

class LentProgram {
  public:
    explicit LentProgram(const std::filesystem::path& program) {
        namespace fs = std::filesystem;
        if (::geteuid() != 0) {
            reason_ = "Wechsel zu einem anderen Benutzer nur als root möglich";
            return;
        }
        if (std::system("command -v setpriv >/dev/null 2>&1") != 0) {
            reason_ = "setpriv fehlt: kein Wechsel zu einem anderen Benutzer";
            return;
        }
        // /tmp first; where it is mounted noexec, another folder every user may enter.
        for (const char* base : {"/tmp", "/var/tmp", "/dev/shm"}) {
            if (!usableBase(base))
                continue;
            std::string pattern = std::string(base) + "/tolvaran-lent-XXXXXX";
            if (::mkdtemp(pattern.data()) == nullptr)
                continue;
            folder_ = pattern;
            copy_ = folder_ / program.filename();
            std::error_code error;
            fs::copy_file(program, copy_, error);
            if (error || ::chmod(folder_.c_str(), 0755) != 0 || ::chmod(copy_.c_str(), 0755) != 0) {
                reason_ = "kann " + program.string() + " nicht nach " + folder_.string() +
                          " kopieren: " + error.message();
            }
            return;
        }
        reason_ = "kein Ordner für andere Benutzer erlaubt das Ausführen (/tmp, /var/tmp und "
                  "/dev/shm fehlen oder sind noexec)";
    }
    ~LentProgram() {
        std::error_code ignored;
        if (!folder_.empty())
            std::filesystem::remove_all(folder_, ignored);
    }
    LentProgram(const LentProgram&) = delete;
    LentProgram& operator=(const LentProgram&) = delete;

    // Empty when the program can run as another user, else why not (for a skip message).
    const std::string& whyNot() const { return reason_; }
    // The fresh folder, for input files the other user needs as well.
    const std::filesystem::path& folder() const { return folder_; }

    // Runs the copy as `user` with `args`, HOME=/nonexistent and otherwise this environment,
    // from the fresh folder, standard error into `errorFile`. Exit status, or 128 + signal.
    int run(const OtherUser& user, const std::vector<std::string>& args,
            const std::string& errorFile) const {
        std::string groups;
        for (const unsigned g : user.groups) {
            if (!groups.empty())
                groups += ',';
            groups += std::to_string(g);
        }
        std::vector<std::string> line{"setpriv",
                                      "--reuid=" + std::to_string(user.uid),
                                      "--regid=" + std::to_string(user.gid),
                                      groups.empty() ? "--clear-groups" : "--groups=" + groups,
                                      "--",
                                      copy_.string()};
        line.insert(line.end(), args.begin(), args.end());
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int err = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (err < 0 || ::dup2(err, 2) < 0 || ::chdir(folder_.c_str()) != 0 ||
                ::setenv("HOME", "/nonexistent", 1) != 0)
                ::_exit(120);
            std::vector<char*> argv;
            for (auto& word : line)
                argv.push_back(word.data());
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(121);
        }
        int status = 0;
        if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
            return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

  private:
    // A folder every user may pass through from the root on, where programs may run.
    static bool usableBase(const std::filesystem::path& base) {
        struct statvfs fsInfo {};
        if (::statvfs(base.c_str(), &fsInfo) != 0 || (fsInfo.f_flag & ST_NOEXEC) != 0)
            return false;
        for (std::filesystem::path p = base;; p = p.parent_path()) {
            struct stat st {};
            if (::stat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & S_IXOTH) == 0)
                return false;
            if (p == p.parent_path())
                return true;
        }
    }

    std::string reason_;
    std::filesystem::path folder_;
    std::filesystem::path copy_;
};

} // namespace tolvaran::test
