#pragma once
// The JPEG save dialog.

#include <string>
#include <vector>

#include "tools/JpegTrials.h"
#include "tools/Preview.h"

class TFormJpg : public TPreviewDialog {
 public:
  TFormJpg();
  // The change handlers, connected once the starting quality is in place.
  void Wire();
  void ScrollBar1Change(TObject* sender);
  void Edit1KeyPress(TObject* sender, char32_t& key);
  void Edit1Change(TObject* sender);
  // Trials run on trials (set before Wire); a result comes back here.
  void SetTrials(TJpegTrials* trials) { trials_ = trials; }
  void TrialDone(const TTrialResult& r);
  // What the preview shows now.
  TTrialView CurrentView() const;
  void AskForView();

  TLabel Label1;
  TEdit Edit1;
  TScrollBar ScrollBar1;
  TLabel Label2, Label3;
  TButton BitBtn1, BitBtn2;

 private:
  TJpegTrials* trials_ = nullptr;
};

// "#,##0" with a comma every three digits, whatever the locale.
std::string FormatThousands(Int64 value);
// The size report: 123456 -> "123,456byte ( 120KB )".
std::string JpegSizeText(Int64 size);
// The trial's bytes in place of the target (temporary file and rename, the target's mode kept); raises
// the platform's write errors, which give the system's reason.
void WriteTrialOverTarget(const std::vector<Byte>& trial, const std::string& target);
