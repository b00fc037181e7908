#pragma once
// Three small windows of the library: the fill colour with its live work colour file (TFormRC), the
// grid settings (TFormGrid) and the read-only prompt text (TFormTX).

#include <string>

#include "platform/ui/Controls.h"
#include "platform/ui/StdCtrls.h"
#include "tools/Frame.h"

class QTimer;

class TFormRC : public TToolDialog {
 public:
  explicit TFormRC(std::string workColourFile);

  void ScrollBar1Change(TObject* sender);
  void Edit1Change(TObject* sender);
  void Edit1KeyPress(TObject* sender, char32_t& key);
  void Timer1Timer();
  void BitBtn3MouseDown(TObject*) { Picking = true; }
  void BitBtn3MouseUp(TObject*) { Picking = false; }

  TScrollBar ScrollBar1, ScrollBar2, ScrollBar3;
  TLabel Label1, Label2, Label3;
  TEdit Edit1, Edit2, Edit3;
  TButton BitBtn1, BitBtn2, BitBtn3;
  QTimer* Timer1 = nullptr;
  bool Picking = false;

 private:
  std::string workColourFile_;
};

class TFormGrid : public TToolDialog {
 public:
  TFormGrid();
  TLabel Label1;
  TEdit Edit1;
  TCheckBox CheckBox1;
  TButton BitBtn1, BitBtn2;
};

class TFormTX : public TToolDialog {
 public:
  TFormTX();
  void Layout();
  void UpdateCopyButton();
  void BitBtn1Click(TObject* sender);

  TMemo Memo1;
  TPanel Panel1;
  TButton BitBtn1, BitBtn2;

 protected:
  void Resize() override;
};

// The outer size of the prompt window: the stored size limited to the work area less 20 x 40, then
// raised to at least 280 x 200.
TSize PromptWindowSize(const TRect& workArea, Integer storedWidth, Integer storedHeight);

// Digits and backspace pass; anything else is discarded with the system beep.
void DigitOnlyKeyPress(char32_t& key);
