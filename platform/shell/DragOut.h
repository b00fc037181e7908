#pragma once
// Dragging the shown file out of the window to a file manager or another program: the file's URI as
// text/uri-list (with the usual companions), copy only. Esc or the right button cancels the drag.

#include <string>

class QMimeData;
class QWidget;

// The data a drag of the file carries; the caller owns it.
QMimeData* FileDragData(const std::string& path);
// Runs the drag from source; true when a target took the file.
bool DragFileOut(QWidget* source, const std::string& path);
