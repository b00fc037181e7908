#pragma once
// The JPEG save dialog.

#include <string>

#include "tools/Preview.h"

class TFormJpg : public TPreviewDialog {
 public:
  TFormJpg();
  // The change handlers, connected once the starting quality is in place.
  void Wire();
  void ScrollBar1Change(TObject* sender);
  void Edit1KeyPress(TObject* sender, char32_t& key);
  void Edit1Change(TObject* sender);

  TLabel Label1;
  TEdit Edit1;
  TScrollBar ScrollBar1;
  TLabel Label2, Label3;
  TButton BitBtn1, BitBtn2;
};

// "#,##0" with a comma every three digits, whatever the locale.
std::string FormatThousands(Int64 value);
// The size report: 123456 -> "123,456byte ( 120KB )".
std::string JpegSizeText(Int64 size);
// The trial file's bytes in place of the target (temporary file and rename, the target's mode kept).
bool CopyTrialOverTarget(const std::string& trial, const std::string& target);
