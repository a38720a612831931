#pragma once
// How deep a script's recursion may go on its thread's stack. The lexer,
// parser and evaluator bound nesting and chain lengths by counts; the stack
// itself is the last bound, for recursion whose depth a count cannot know
// (procedure calls inside deep expressions, sanitizer builds with larger
// frames, threads with smaller stacks).

namespace vb {

// The lowest frame address this thread's recursion may reach: the end of its
// stack plus a reserve for the work between two checks (a built-in, a call
// into the host, unwinding an error), a quarter of the stack below where the
// thread first asked. Null when the thread's stack is unknown.
const char *stackFloor();

// True when the calling frame lies below `floor`.
inline bool stackShort(const char *floor)
{
    return floor && static_cast<const char *>(__builtin_frame_address(0)) < floor;
}

} // namespace vb
