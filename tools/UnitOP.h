#pragma once
// The settings dialog: seven sheets of controls bound to keys of the settings file. Every binding is one
// row of OptionBindings(): the key, its control, the dialog's default, how a stored value opens the
// control and how the control is written back on OK.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/StdCtrls.h"
#include "tools/Frame.h"

class TBitmap;

enum class TOptionBind {
  CheckNonZero,  // checked for every stored value but 0; written 1 / 0
  CheckOnlyOne,  // checked only for 1; written 1 / 0
  Radio,         // the item whose value is stored, else OtherItem; written as the item's value
  Number,        // the number as text; written as the text's number, else NotANumber
  Text,          // the text as stored
};

struct TOptionBinding {
  const char* Key = "";
  const char* Control = "";
  TOptionBind Bind = TOptionBind::Text;
  Integer Default = 0;
  const char* TextDefault = "";
  std::vector<Integer> Values;     // Radio: each item's value in item order
  Integer OtherItem = 0;           // Radio: the item of a value that no item names
  Integer NotANumber = 0;          // Number: written when the text is no number
  bool PositiveOrDefault = false;  // Number: a stored value of 0 or less opens as the default
};

// Every key the dialog edits except the three background colour keys, in sheet order.
const std::vector<TOptionBinding>& OptionBindings();

// The glyph of the colour button: a square of side buttonHeight - 11 in clBtnFace with a square of
// side - 1 in the colour from its top-left corner. Nullptr when the button is too small for one.
std::unique_ptr<TBitmap> MakeColorGlyph(Integer buttonHeight, TColor color);

// The characters a file name stem may not hold.
bool IsRefusedNameChar(char32_t c);
// The full file name of the library module itself (the executable when linked statically).
std::string GetLibraryFileName();

class TFormOP : public TToolDialog {
 public:
  TFormOP();
  ~TFormOP() override;

  // Steps 3 and 4 of opening: every control from its key, the colour glyph, the enabled states.
  void ReadSettings();
  // The values OK writes, after the OK checks (which show their messages).
  std::vector<std::pair<std::string, std::string>> OkValues();

  void BitBtn4Click(TObject* sender);
  void BitBtn3Click(TObject* sender);
  void CheckBox9Click(TObject* sender);
  void CheckBox10Click(TObject* sender);
  void NameKeyPress(TObject* sender, char32_t& key);
  void DigitKeyPress(TObject* sender, char32_t& key);

  TPageControl PageControl1;
  TButton BitBtn1, BitBtn2, BitBtn3, BitBtn4;
  TColor DialogColor = 0;

 private:
  TTabSheet& Sheet(const char* name, const char* caption);
  TCheckBox& Check(TWinControl& parent, const char* name, const char* caption, Integer left, Integer top,
                   Integer width);
  TRadioGroup& Radio(TWinControl& parent, const char* name, const char* caption,
                     std::vector<std::string> items, TRect bounds, Integer columns = 1);
  TEdit& Edit(TWinControl& parent, const char* name, Integer maxLength, TRect bounds, bool digits);
  TLabel& Label(TWinControl& parent, const char* name, const char* caption, Integer left, Integer top,
                Integer width);
  TGroupBox& Group(TWinControl& parent, const char* name, const char* caption, TRect bounds);
  void ApplyGlyph();

  std::vector<std::unique_ptr<TControl>> owned_;
  std::map<std::string, TCheckBox*> checks_;
  std::map<std::string, TRadioGroup*> radios_;
  std::map<std::string, TEdit*> edits_;
  std::map<std::string, TLabel*> labels_;
};

// The export's body: 0 on OK, 1 on cancel.
Integer RunOptionDialog();
