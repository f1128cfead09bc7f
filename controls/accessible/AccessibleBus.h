#pragma once
// The accessibility bus's questions that Qt's bridge would answer one
// character at a time, answered here at once for the result box.
//
// Qt's bridge works out the extents of a range of text by asking the box
// for every character's cell in it: a screen reader's question about the
// whole of a long password would keep the program busy for minutes. Once
// the bridge is on the bus, the object that takes the bus's calls for the
// program's accessible objects is wrapped: the range extents of a TEdit are
// its cells taken together (TEdit::RangeCell), in one step. The bridge
// leaves the bounded ranges of a text unanswered, so that the caller waits
// for its timeout: a TEdit answers that it has none. Every other call goes
// to the bridge as before.

namespace vantoril {

// Wraps the bridge whenever it comes onto the bus (now, when it is there
// already). Safe to call more than once.
void InstallAccessibleBus();

}  // namespace vantoril
