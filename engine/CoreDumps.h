#pragma once
// A core dump writes a program's memory into a file that outlives the program, and a crash
// reporter may pass it on: with a code in memory that file would hold the code in the clear.
// Both programs keep themselves out of dumps from their start, before the first code is read.

namespace tolvaran {

// Marks this process not dumpable: a crash writes no core file, and no other process of the
// user may read its memory (ptrace, /proc/PID/mem). A program started from here is dumpable
// again (exec resets the mark). False when the system refused.
bool KeepOutOfCoreDumps() noexcept;

} // namespace tolvaran
