#pragma once
// The result box for a screen reader: its text, caret and selection.
namespace vantoril {

// Lets Qt's accessibility ask TEdit boxes through their own interface. Safe
// to call more than once: the factory is installed once.
void InstallEditAccessible();

}  // namespace vantoril
