#pragma once
// Saving helpers that other parts of the viewer call.

#include <string>

class TGraphic;

// The graphic's file written to a temporary file beside fileName and renamed over it (the old file's
// permissions kept); raises the writer's exceptions, and the old file is then untouched.
void SaveGraphicSafely(TGraphic& graphic, const std::string& fileName);
// The file exists and cannot be opened for reading and writing, or another process holds it locked.
bool IsFileInUse(const std::string& name);
