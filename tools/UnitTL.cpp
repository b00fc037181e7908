/*
 * Small helpers that keep no state between calls: process ids and number texts are computed here,
 * while activation, folder choice and clipboard work go to Qt and the platform layer.
 */
#include "tools/UnitTL.h"

#include <QFileDialog>
#include <QString>
#include <cstdio>

#include "common/Helpers.h"
#include "platform/graphics/Bitmap.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/Monitors.h"

namespace {
constexpr Integer kHandleBit = 0x40000000;
}

// Clearing the handle bit leaves a plain process id as it is: 0x400004D2 and 1234 both give 1234.
Integer ProcessOfWindowHandle(Integer handle) { return handle <= 0 ? 0 : handle & ~kHandleBit; }

void ActivateWindowHandle(Integer handle) {
  if (const Integer pid = ProcessOfWindowHandle(handle)) ActivateProcessWindow(pid);
}

bool ChooseFolder(std::string& folder) {
  const QString chosen =
      QFileDialog::getExistingDirectory(nullptr, QStringLiteral("フォルダを選択してください"));
  if (chosen.isEmpty()) return false;
  folder = chosen.toStdString();
  return true;
}

TColor PanelBackgroundColor() { return clBtnFace; }

void CopyBitmapFileToClipboard(const std::string& path) {
  try {
    TBitmap bitmap;
    bitmap.LoadFromFile(path);
    Clipboard().Assign(&bitmap);
    // Leaves before the error box, which only the exception path may reach.
    return;
  } catch (...) {
  }
  ShowErrorMessage("クリップボードに画像が入りません。");
}

std::string FormatSequenceNumber(Integer number, Integer total) {
  // Total 120 has three digits, so 7 becomes 007; a longer number is not cut.
  const int digits = static_cast<int>(std::to_string(total).size());
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*d", digits, number);
  return buf;
}
