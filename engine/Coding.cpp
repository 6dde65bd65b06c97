#include "engine/Coding.h"

#include "engine/Cipher.h"
#include "engine/Errors.h"
#include "engine/NoChange.h"
#include "engine/RunDisplay.h"
#include "engine/RunSignals.h"
#include "engine/WorkBuffer.h"

#include <new>
#include <optional>
#include <string>

namespace tolvaran {

namespace {

__extension__ typedef unsigned __int128 Wide; // j * 100 must not overflow for any file size

// The bar's position after byte j of a pass over bytes 0..last (last >= 1).
int positionAfter(std::uint64_t j, std::uint64_t last) {
    return static_cast<int>(Wide{j} * 100 / last);
}

// The first byte after which the bar stands at `position` or more.
std::uint64_t firstByteAt(int position, std::uint64_t last) {
    return static_cast<std::uint64_t>((Wide{static_cast<unsigned>(position)} * last + 99) / 100);
}

// Adds one to the decimal number at text[begin, end), moving `end` when it gains a digit.
void countUp(std::string& text, std::size_t begin, std::size_t& end) {
    std::size_t i = end;
    while (i > begin && text[i - 1] == '9')
        text[--i] = '0';
    if (i > begin) {
        ++text[i - 1];
    } else {
        text.insert(begin, 1, '1');
        ++end;
    }
}

Error emptyCodeError() {
    return Error("Der Code ist leer: Eine Datei mit Inhalt braucht einen Code von mindestens "
                 "einem Zeichen");
}

// An encryption that would leave a byte of a file of `length` bytes as it was.
void refuseClearBytes(Direction direction, std::int32_t Depth, std::string_view Code,
                      std::uint64_t length) {
    if (direction != Direction::Encode)
        return;
    const CodedLength lengths[] = {length};
    const ClearBytes clear = FindClearBytes(Code, Depth, lengths);
    if (clear.any())
        throw Error(ClearBytesMessage(clear));
}

// Refused before any file is touched.
void checkBeforeRun(Direction direction, std::int32_t Depth, std::string_view Code,
                    const std::string& Source) {
    const std::optional<std::uint64_t> length = FileLength(Source);
    if (!length)
        return;
    // There is no code byte to code the first byte with.
    if (Code.empty() && *length > 0)
        throw emptyCodeError();
    refuseClearBytes(direction, Depth, Code, *length);
}

// Between passes: a close request ends the run before anything is written.
void stopIfAsked(RunDisplay* display) {
    if (display && display->closeRequested())
        throw RunStopped();
}

// All passes in one sweep, under one caption: each adds the same amount per byte.
void codeInOneSweep(Direction direction, std::int32_t Depth, std::string_view Code,
                    RunDisplay* display) {
    if (display)
        display->showCaption(display->GetTitle() +
                             (direction == Direction::Encode
                                  ? " - Kodierung im Gange, bitte warten..."
                                  : " - Dekodierung im Gange, bitte warten..."));
    stopIfAsked(display);
    if (WorkBuffer.size() > 0)
        PassCoder(Code, direction, static_cast<std::uint64_t>(Depth)).apply(WorkBuffer.bytes(), 0);
    stopIfAsked(display);
}

// Pass by pass, each with its caption and the progress bar following it.
void codeShowingPasses(Direction direction, std::int32_t Depth, std::string_view Code,
                       RunDisplay& display) {
    const std::string before = display.GetTitle() + " - Durchlauf ";
    const bool empty = WorkBuffer.size() == 0;
    // The pass number counts up in place in one caption string: a deep run over a small file
    // costs little more than showing its captions. Counted wider than the depth, so that the
    // largest one ends.
    std::string caption = before + "0 von " + std::to_string(Depth);
    std::size_t numberEnd = before.size() + 1;
    for (std::int64_t p = 1; p <= Depth; ++p) {
        stopIfAsked(&display);
        countUp(caption, before.size(), numberEnd);
        display.showPassCaption(caption);
        if (!empty)
            ShownPass(PassCoder(Code, direction, 1), WorkBuffer.bytes(), display);
    }
    stopIfAsked(&display);
}

void runFile(Direction direction, std::int32_t Depth, std::string_view Code,
             const std::string& Source, const std::string& Target) {
    if (Depth < 1)
        return;
    checkBeforeRun(direction, Depth, Code, Source);

    RunDisplay* display = CurrentRunDisplay();
    // Without a display there is nothing to show and no window to minimise.
    const RunNeeds needs =
        display ? display->runNeeds() : RunNeeds{.showPasses = false, .minimise = false};
    if (needs.minimise)
        display->minimizeWindows();

    // Ctrl+C, kill or a log-out during the run leave no half-written file behind.
    const RunSignalScope signals;
    LoadWorkBuffer(Source, Target);
    try {
        // The file may have gained content since it was looked at.
        if (Code.empty() && WorkBuffer.size() > 0)
            throw emptyCodeError();
        refuseClearBytes(direction, Depth, Code, WorkBuffer.size());
        if (needs.showPasses)
            codeShowingPasses(direction, Depth, Code, *display);
        else
            codeInOneSweep(direction, Depth, Code, display);
    } catch (...) {
        CloseWorkFiles();
        throw;
    }
    SaveWorkBuffer(Source, Target, direction);

    if (!display)
        return;
    display->showCaption(display->GetTitle());
    if (!needs.showPasses)
        display->showProgress(0);
    display->focusEditor();
    if (needs.minimise)
        display->restoreWindows();
}

// Memory may run out anywhere in a run, not only for the work buffer; the user is told the
// same in every case.
void runReportingMemory(Direction direction, std::int32_t Depth, std::string_view Code,
                        const std::string& Source, const std::string& Target) {
    try {
        runFile(direction, Depth, Code, Source, Target);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
}

} // namespace

// The bar is set once for each position it takes, right after the first byte that reaches
// it; the bytes in between are coded in one piece each, so the display costs nothing per byte.
void ShownPass(const PassCoder& coder, std::span<std::uint8_t> data, RunDisplay& display) {
    if (data.empty())
        return;
    const std::uint64_t last = data.size() - 1;
    if (last == 0) {
        // One byte: it is all of the file, so the bar shows it whole.
        coder.apply(data, 0);
        display.showProgress(100);
        return;
    }
    std::uint64_t next = 0;
    int wanted = 0;
    for (;;) {
        const std::uint64_t first = firstByteAt(wanted, last);
        coder.apply(data.subspan(next, first - next + 1), next);
        const int position = positionAfter(first, last);
        display.showProgress(position);
        if (first == last)
            return;
        next = first + 1;
        wanted = position + 1;
    }
}

void EncodeFile(std::int32_t Depth, std::string_view Code, const std::string& Source,
                const std::string& Target) {
    runReportingMemory(Direction::Encode, Depth, Code, Source, Target);
}

void DecodeFile(std::int32_t Depth, std::string_view Code, const std::string& Source,
                const std::string& Target) {
    runReportingMemory(Direction::Decode, Depth, Code, Source, Target);
}

} // namespace tolvaran
