#include "cli/Cli.h"

#include "cli/CliErrors.h"
#include "cli/CodeInput.h"
#include "cli/Options.h"
#include "cli/Progress.h"
#include "cli/Signals.h"
#include "cli/StreamCoder.h"
#include "engine/Errors.h"

#include <cerrno>
#include <iostream>
#include <new>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tolvaran::cli {

namespace {

constexpr const char* kProgram = "tolvaran-cli: ";

void reportFileError(const FileError& e) {
    std::cerr << kProgram << e.path << ": " << IoErrorText(e.code) << "." << std::endl;
}

// Everything that can be checked before the code is asked for, so that a mistyped name does
// not cost the user two code entries. Returns false after reporting missing sources.
bool checkFiles(const Options& options) {
    bool ok = true;
    std::set<std::pair<dev_t, ino_t>> seen;
    for (std::size_t i = 0; i < (options.inPlace ? options.files.size() : 1); ++i) {
        const std::string& source = options.files[i];
        struct stat st {};
        if (::stat(source.c_str(), &st) != 0) {
            reportFileError({source, IoErrorCodeFromErrno(errno, source)});
            ok = false;
            continue;
        }
        if (!seen.insert({st.st_dev, st.st_ino}).second)
            throw Refusal("Die Datei " + source +
                          " ist mehrfach angegeben; sie würde mehrfach kodiert.");
    }
    if (ok && !options.inPlace) {
        struct stat target {};
        if (::stat(options.files[1].c_str(), &target) == 0 &&
            seen.count({target.st_dev, target.st_ino}))
            throw Refusal("QUELLE und ZIEL sind dieselbe Datei: zum Kodieren einer Datei in "
                          "sich selbst --in-place verwenden.");
    }
    return ok;
}

std::string obtainCode(const Options& options) {
    if (options.codeFile)
        return readCodeFromFile(*options.codeFile);
    if (options.codeFd)
        return readCodeFromFd(*options.codeFd);
    return readCodeFromTerminal(options.direction == Direction::Encode);
}

int run(const Options& options) {
    if (!checkFiles(options))
        return 1;
    const std::string code = toCipherCode(obtainCode(options));
    const PassCoder coder(code, options.direction, static_cast<std::uint64_t>(options.depth));

    std::vector<std::uint8_t> buffer;
    try {
        buffer.resize(kStreamBufferSize);
    } catch (const std::bad_alloc&) {
        std::cerr << kProgram << EOutOfMemory().what() << "." << std::endl;
        return 1;
    }
    Progress progress(!options.quiet && ::isatty(STDERR_FILENO));

    // In place each file is its own target; a failure leaves that file as it was, and the
    // others are still coded.
    int status = 0;
    const std::size_t count = options.inPlace ? options.files.size() : 1;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& source = options.files[i];
        const std::string& target = options.inPlace ? source : options.files[1];
        try {
            codeFile(source, target, coder, buffer, progress);
        } catch (const FileError& e) {
            progress.finish();
            reportFileError(e);
            status = 1;
        } catch (...) {
            progress.finish();
            throw;
        }
    }
    return status;
}

} // namespace

int runCli(const std::vector<std::string>& args) {
    try {
        const Options options = parseOptions(args);
        if (options.help) {
            std::cout << helpText();
            return 0;
        }
        return run(options);
    } catch (const UsageError& e) {
        std::cerr << kProgram << e.what() << "\n" << usageHint();
        return 2;
    } catch (const Refusal& e) {
        std::cerr << kProgram << e.what() << std::endl;
        return 2;
    } catch (const FileError& e) {
        reportFileError(e);
        return 1;
    } catch (const Interrupted&) {
        std::cerr << kProgram << "abgebrochen; die Datei in Arbeit blieb unverändert." << std::endl;
        return 128 + interruptSignal();
    } catch (const std::bad_alloc&) {
        std::cerr << kProgram << EOutOfMemory().what() << "." << std::endl;
        return 1;
    } catch (const std::exception& e) {
        std::cerr << kProgram << e.what() << std::endl;
        return 1;
    }
}

} // namespace tolvaran::cli
