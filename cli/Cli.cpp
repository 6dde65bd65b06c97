#include "cli/Cli.h"

#include "cli/CliErrors.h"
#include "cli/CodeInput.h"
#include "cli/InPlaceRun.h"
#include "cli/Options.h"
#include "cli/Progress.h"
#include "cli/Signals.h"
#include "cli/StreamCoder.h"
#include "engine/Errors.h"
#include "engine/RunSignals.h"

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

// In place each file is its own target; a failure leaves that file as it was (or names where
// its coded content was kept), and the others are still coded.
int codeFilesInPlace(const std::vector<std::string>& files, const PassCoder& coder,
                     std::vector<std::uint8_t>& buffer, Progress& progress) {
    const std::vector<InPlaceOutcome> outcomes = codeInPlace(files, coder, buffer, progress);
    int status = 0;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        if (outcomes[i].state == InPlaceOutcome::State::Coded)
            continue;
        status = 1;
        if (outcomes[i].state == InPlaceOutcome::State::JournalKept)
            std::cerr << kProgram << files[i] << ": " << outcomes[i].message << "." << std::endl;
        else
            reportFileError({files[i], outcomes[i].code});
    }
    return status;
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

    // A signal during the coding removes what is half-written and ends the program by it.
    const RunSignalScope signals(progress.enabled() ? "\ntolvaran-cli: abgebrochen.\n"
                                                    : "tolvaran-cli: abgebrochen.\n");
    if (options.inPlace)
        return codeFilesInPlace(options.files, coder, buffer, progress);
    try {
        codeFile(options.files[0], options.files[1], coder, buffer, progress);
    } catch (...) {
        progress.finish();
        throw;
    }
    return 0;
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
        // Dying by the signal, not exiting, lets a calling shell loop stop as well.
        DieBySignal(interruptSignal());
    } catch (const std::bad_alloc&) {
        std::cerr << kProgram << EOutOfMemory().what() << "." << std::endl;
        return 1;
    } catch (const std::exception& e) {
        std::cerr << kProgram << e.what() << std::endl;
        return 1;
    }
}

} // namespace tolvaran::cli
