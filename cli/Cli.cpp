#include "cli/Cli.h"

#include "cli/CliErrors.h"
#include "cli/CodeInput.h"
#include "cli/FileChecks.h"
#include "cli/Messages.h"
#include "cli/Options.h"
#include "cli/Progress.h"
#include "cli/Signals.h"
#include "cli/StreamCoder.h"
#include "cli/Summary.h"
#include "engine/Errors.h"
#include "engine/NoChange.h"

#include <cerrno>
#include <iostream>
#include <new>
#include <unistd.h>

namespace tolvaran::cli {

namespace {

constexpr const char* kProgram = "tolvaran-cli: ";

void reportFileError(const FileError& e) {
    std::cerr << kProgram << describe(e) << std::endl;
}

std::string obtainCode(const Options& options) {
    if (options.codeFile)
        return readCodeFromFile(*options.codeFile);
    if (options.codeFd)
        return readCodeFromFd(*options.codeFd);
    // In place, a typo garbles the only copy beyond repair: it is asked twice there too.
    return readCodeFromTerminal(options.direction == Direction::Encode || options.inPlace);
}

int run(const Options& options) {
    if (const int status = checkFiles(options))
        return status;
    const std::string code = obtainCode(options);
    if (ChangesNoByte(code, options.depth))
        throw Refusal(NoChangeMessage(options.direction) + ".");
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
    Summary summary;
    const std::size_t count = options.inPlace ? options.files.size() : 1;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& source = options.files[i];
        const std::string& target = options.inPlace ? source : options.files[1];
        try {
            codeFile(source, target, coder, buffer, progress);
            summary.coded(source);
        } catch (const FileError& e) {
            progress.finish();
            reportFileError(e);
            summary.left(source);
            status = 1;
        } catch (...) {
            progress.finish();
            for (std::size_t j = i; j < count; ++j)
                summary.left(options.files[j]);
            summary.print(std::cerr);
            throw;
        }
    }
    summary.print(std::cerr);
    return status;
}

} // namespace

int runCli(const std::vector<std::string>& args) {
    try {
        const Options options = parseOptions(args);
        if (options.help || options.version) {
            std::cout << (options.help ? helpText() : versionText());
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
