#include "engine/Coding.h"

#include "engine/Cipher.h"
#include "engine/Errors.h"
#include "engine/NoChange.h"
#include "engine/RunDisplay.h"
#include "engine/RunSignals.h"
#include "engine/Translate.h"
#include "engine/WorkBuffer.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string>

namespace tolvaran {

namespace {

__extension__ typedef unsigned __int128 Wide; // j * 100 must not overflow for any file size

// The bar's position after byte j of a pass over bytes 0..last (last >= 1).
int PositionAfter(std::uint64_t j, std::uint64_t last) {
    return static_cast<int>(Wide{j} * 100 / last);
}

// The first byte after which the bar stands at `position` or more.
std::uint64_t FirstByteAt(int position, std::uint64_t last) {
    return static_cast<std::uint64_t>((Wide{static_cast<unsigned>(position)} * last + 99) / 100);
}

// Adds one to the decimal number at text[begin, end), moving `end` when it gains a digit.
void CountUp(std::string& text, std::size_t begin, std::size_t& end) {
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

Error EmptyCodeError() {
    return Error(Tr("Der Code ist leer: Eine Datei mit Inhalt braucht einen Code von mindestens "
                    "einem Zeichen"));
}

// An encryption that would leave a byte of a file of `length` bytes as it was.
void RefuseClearBytes(Direction direction, std::int32_t depth, std::string_view code,
                      std::uint64_t length) {
    if (direction != Direction::Encode)
        return;
    const CodedLength lengths[] = {length};
    const ClearBytes clear = FindClearBytes(code, depth, lengths);
    if (clear.any())
        throw ChoiceRefused(ClearBytesMessage(clear));
}

// Refused before any file is touched.
void CheckBeforeRun(Direction direction, std::int32_t depth, std::string_view code,
                    const std::string& source) {
    const std::optional<std::uint64_t> length = FileLength(source);
    if (!length)
        return;
    // There is no code byte to code the first byte with.
    if (code.empty() && *length > 0)
        throw EmptyCodeError();
    RefuseClearBytes(direction, depth, code, *length);
}

// Between passes: a close request ends the run before anything is written.
void StopIfAsked(RunDisplay* display) {
    if (display && display->closeRequested())
        throw RunStopped();
}

// All passes in one sweep, under one caption: each adds the same amount per byte.
void CodeInOneSweep(Direction direction, std::int32_t depth, std::string_view code,
                    RunDisplay* display) {
    if (display)
        display->showCaption(display->GetTitle() +
                             (direction == Direction::Encode
                                  ? Tr(" - Kodierung im Gange, bitte warten...")
                                  : Tr(" - Dekodierung im Gange, bitte warten...")));
    StopIfAsked(display);
    if (WorkBuffer.size() > 0)
        PassCoder(code, direction, static_cast<std::uint64_t>(depth)).apply(WorkBuffer.bytes(), 0);
    StopIfAsked(display);
}

// Pass by pass, each with its caption and the progress bar following it.
void CodeShowingPasses(Direction direction, std::int32_t depth, std::string_view code,
                       RunDisplay& display) {
    // TRANSLATORS: the window's caption during a run; %1 is the pass, %2 the depth.
    const std::string pattern = Tr(" - Durchlauf %1 von %2");
    const std::size_t numberAt = std::min(pattern.find("%1"), pattern.size());
    const std::string before = display.GetTitle() + pattern.substr(0, numberAt);
    const bool empty = WorkBuffer.size() == 0;
    // The pass number counts up in place in one caption string: a deep run over a small file
    // costs little more than showing its captions. Counted wider than the depth, so that the
    // largest one ends.
    std::string caption = before + Filled(pattern.substr(numberAt), {"0", std::to_string(depth)});
    std::size_t numberEnd = before.size() + 1;
    for (std::int64_t p = 1; p <= depth; ++p) {
        StopIfAsked(&display);
        CountUp(caption, before.size(), numberEnd);
        display.showPassCaption(caption);
        if (!empty)
            ShownPass(PassCoder(code, direction, 1), WorkBuffer.bytes(), display);
    }
    StopIfAsked(&display);
}

std::string RunFile(Direction direction, std::int32_t depth, std::string_view code,
                    const std::string& source, const std::string& target) {
    if (depth < 1)
        return {};
    CheckBeforeRun(direction, depth, code, source);

    RunDisplay* display = CurrentRunDisplay();
    // Without a display there is nothing to show and no window to minimise.
    const RunNeeds needs =
        display ? display->runNeeds() : RunNeeds{.showPasses = false, .minimise = false};
    if (needs.minimise)
        display->minimizeWindows();

    // Ctrl+C, kill or a log-out during the run leave no half-written file behind.
    const RunSignalScope signals;
    LoadWorkBuffer(source, target);
    try {
        // The file may have gained content since it was looked at.
        if (code.empty() && WorkBuffer.size() > 0)
            throw EmptyCodeError();
        RefuseClearBytes(direction, depth, code, WorkBuffer.size());
        if (needs.showPasses)
            CodeShowingPasses(direction, depth, code, *display);
        else
            CodeInOneSweep(direction, depth, code, display);
    } catch (...) {
        CloseWorkFiles();
        throw;
    }
    std::string note = SaveWorkBuffer(source, target, direction);

    if (!display)
        return note;
    display->showCaption(display->GetTitle());
    if (!needs.showPasses)
        display->showProgress(0);
    display->focusEditor();
    if (needs.minimise)
        display->restoreWindows();
    return note;
}

// Memory may run out anywhere in a run, not only for the work buffer; the user is told the
// same in every case.
std::string RunReportingMemory(Direction direction, std::int32_t depth, std::string_view code,
                               const std::string& source, const std::string& target) {
    try {
        return RunFile(direction, depth, code, source, target);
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
        const std::uint64_t first = FirstByteAt(wanted, last);
        coder.apply(data.subspan(next, first - next + 1), next);
        const int position = PositionAfter(first, last);
        display.showProgress(position);
        if (first == last)
            return;
        next = first + 1;
        wanted = position + 1;
    }
}

std::string EncodeFile(std::int32_t Depth, std::string_view Code, const std::string& Source,
                       const std::string& Target) {
    return RunReportingMemory(Direction::Encode, Depth, Code, Source, Target);
}

std::string DecodeFile(std::int32_t Depth, std::string_view Code, const std::string& Source,
                       const std::string& Target) {
    return RunReportingMemory(Direction::Decode, Depth, Code, Source, Target);
}

} // namespace tolvaran
