// The --save-dir=DIR option: where the 'z' key keeps its picture and its line.
#pragma once

#include <string>

// Whether `dir` is a directory this process may create files in (it exists, is a
// directory, and may be written and searched). False with the reason in `error`.
bool usableSaveDirectory(const char* dir, std::string& error);

// Reads `arg` when it is "--save-dir=DIR" (or a bare "--save-dir"): `known` then true.
// A usable DIR goes into app.saveDirectory (pointing into `arg`); otherwise one
// "vokari: " line names the problem and the result is false. Any other `arg`: true,
// `known` false. GUI thread, before the picture starts.
bool readSaveDirectoryOption(const char* arg, bool& known);
