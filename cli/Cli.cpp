#include "cli/Cli.h"

#include "cli/CliErrors.h"
#include "cli/CodeInput.h"
#include "cli/DepthHint.h"
#include "cli/FileChecks.h"
#include "cli/FindDepth.h"
#include "cli/InPlaceRun.h"
#include "cli/Messages.h"
#include "cli/Options.h"
#include "cli/Progress.h"
#include "cli/RecoverRun.h"
#include "cli/Signals.h"
#include "cli/StreamCoder.h"
#include "cli/Summary.h"
#include "cli/WrongDirection.h"
#include "engine/Errors.h"
#include "engine/NoChange.h"
#include "engine/RunSignals.h"
#include "engine/Translate.h"

#include <cerrno>
#include <iostream>
#include <new>
#include <optional>
#include <unistd.h>
#include <vector>

namespace tolvaran::cli {

namespace {

constexpr const char* kProgram = "tolvaran-cli: ";

void ReportFileError(const FileError& e) {
    std::cerr << kProgram << Describe(e) << std::endl;
}

// In place each file is its own target; a failure leaves that file as it was (or names where
// its coded content was kept), and the others are still coded. A summary ends a list in which
// some file did not go through.
int CodeFilesInPlace(const std::vector<std::string>& files, std::vector<HeldFile> held,
                     const PassCoder& coder, std::vector<std::uint8_t>& buffer, Progress& progress,
                     Direction direction) {
    const std::vector<InPlaceOutcome> outcomes =
        CodeInPlace(std::move(held), direction, coder, buffer, progress);
    progress.close();
    int status = 0;
    Summary summary;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        switch (outcomes[i].state) {
        case InPlaceOutcome::State::Coded:
            summary.coded(files[i]);
            if (outcomes[i].warning.empty())
                continue;
            std::cerr << kProgram << AboutFile(files[i], outcomes[i].warning) << std::endl;
            break;
        case InPlaceOutcome::State::JournalKept:
            std::cerr << kProgram << AboutFile(files[i], outcomes[i].message) << std::endl;
            summary.partly(files[i]);
            break;
        default:
            ReportFileError({files[i], outcomes[i].code,
                             outcomes[i].message == IoErrorText(outcomes[i].code)
                                 ? std::string()
                                 : outcomes[i].message,
                             outcomes[i].systemError});
            summary.left(files[i]);
            break;
        }
        status = 1;
    }
    summary.print(std::cerr);
    return status;
}

// An encryption that would leave a byte of a file as it was is refused before any is touched.
// A file in place that cannot be looked at now fails in its own run.
void RefuseClearBytes(const Options& options, const std::string& code,
                      const std::optional<TwoFiles>& twoFiles) {
    std::vector<CodedLength> lengths;
    if (twoFiles) {
        lengths.push_back(twoFiles->sourceLength());
    } else {
        for (const std::string& path : options.files)
            if (const std::optional<std::uint64_t> length = FileLength(path))
                lengths.push_back(length);
    }
    const ClearBytes clear = FindClearBytes(code, options.depth, lengths);
    if (clear.any())
        throw Refusal(ClearBytesMessage(clear) + ".");
}

std::string ObtainCode(const Options& options) {
    if (options.codeFile)
        return ReadCodeFromFile(*options.codeFile);
    if (options.codeFd)
        return ReadCodeFromFd(*options.codeFd);
    // In place, a typo garbles the only copy beyond repair: it is asked twice there too.
    return ReadCodeFromTerminal(options.direction == Direction::Encode || options.inPlace);
}

int Run(const Options& options) {
    if (options.findDepth) {
        if (const int status = CheckSearchedFiles(options))
            return status;
        return RunFindDepth(options, ObtainCode(options));
    }
    // In place, each file is held open from its checks on: what is coded is the file checked.
    std::vector<HeldFile> held;
    if (const int status = CheckFiles(options, held))
        return status;
    // A half-coded file is finished by recover first: a run on it would garble it for good.
    if (const int status = RefuseInterrupted(options.files, held))
        return status;
    // A batch that was ended before its end noted what it had coded: coding that a second
    // time in the same direction needs --again.
    if (const int status = RefuseCodedBefore(
            options.inPlace ? options.files : std::vector<std::string>{options.files[0]},
            options.direction == Direction::Encode, options.again))
        return status;
    // Held from before the code is asked for: what is coded is the file that was checked.
    std::optional<TwoFiles> twoFiles;
    if (!options.inPlace)
        twoFiles.emplace(options.files[0], options.files[1]);
    const std::string code = ObtainCode(options);
    if (options.direction == Direction::Encode)
        RefuseClearBytes(options, code, twoFiles);
    // A plain file decrypted or a coded one encrypted again is refused before it is scrambled.
    RefuseWrongDirection(options, code);
    if (options.direction == Direction::Decode && !HintAtOtherDepth(options, code))
        return 1;
    const PassCoder coder(code, options.direction, static_cast<std::uint64_t>(options.depth));

    std::vector<std::uint8_t> buffer;
    try {
        buffer.resize(kStreamBufferSize);
    } catch (const std::bad_alloc&) {
        std::cerr << kProgram << EOutOfMemory().what() << "." << std::endl;
        return 1;
    }
    Progress progress(!options.quiet && ::isatty(STDERR_FILENO));

    // A signal during the coding removes what is half-written and ends the program by it; what
    // it says stands on lines of its own, under the program's name.
    const std::string farewell = kProgram + std::string(Tr("abgebrochen.")) + "\n";
    const RunSignalScope signals(farewell.c_str(), {kProgram, &progress.lineOpen()});
    // One that came between the code entry and here was only noted: nothing is touched yet.
    if (InterruptArrived())
        throw Interrupted{};
    if (options.inPlace)
        return CodeFilesInPlace(options.files, std::move(held), coder, buffer, progress,
                                options.direction);
    try {
        CodeFile(*twoFiles, coder, buffer, progress);
    } catch (...) {
        progress.finish();
        throw;
    }
    return 0;
}

} // namespace

int RunCli(const std::vector<std::string>& args) {
    try {
        const Options options = ParseOptions(args);
        if (options.help || options.version) {
            std::cout << (options.help ? HelpText() : VersionText());
            return 0;
        }
        if (options.recover)
            return Recover(options.files,
                           {[&options] {
                                // A wrong code is found before anything is written: asked once.
                                if (options.codeFile)
                                    return ReadCodeFromFile(*options.codeFile);
                                if (options.codeFd)
                                    return ReadCodeFromFd(*options.codeFd);
                                return ReadCodeFromTerminal(false);
                            },
                            // Part of the key, as the code: never assumed, asked when not given.
                            [&options] {
                                return options.depthGiven ? options.depth : ReadDepthFromTerminal();
                            }});
        return Run(options);
    } catch (const UsageError& e) {
        std::cerr << kProgram << e.what() << "\n" << UsageHint();
        return 2;
    } catch (const Refusal& e) {
        std::cerr << kProgram << e.what() << std::endl;
        return 2;
    } catch (const FileError& e) {
        ReportFileError(e);
        return 1;
    } catch (const Interrupted&) {
        std::cerr << kProgram << Tr("abgebrochen; nichts wurde kodiert.") << std::endl;
        // Dying by the signal, not exiting, lets a calling shell loop stop as well.
        DieBySignal(InterruptSignal());
    } catch (const std::bad_alloc&) {
        std::cerr << kProgram << EOutOfMemory().what() << "." << std::endl;
        return 1;
    } catch (const EOutOfMemory& e) {
        // The engine's own refusal (a buffer it maps itself), told as the one above.
        std::cerr << kProgram << e.what() << "." << std::endl;
        return 1;
    } catch (const std::exception& e) {
        std::cerr << kProgram << e.what() << std::endl;
        return 1;
    }
}

} // namespace tolvaran::cli
