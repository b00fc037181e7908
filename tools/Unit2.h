#pragma once
// The five adjustment dialogs (brightness and contrast, colour balance, hue and saturation, gamma,
// raster operation): one family that differs only in its row of TAdjustment.

#include <memory>
#include <string>
#include <vector>

#include "tools/Preview.h"

enum class TAdjustment { LightContrast, ColorBalance, HsvChange, GammaRevise, RastaOperation };

// The names of the raster-operation dialog's nine operations, in list order (codes by
// kernel::RasterOperationByName).
const std::vector<std::string>& RasterOperationNames();
// Selects the first item whose text equals text exactly; false and nothing changed when none does.
bool SelectComboItemByText(TComboBox& combo, const std::string& text);

class TAdjustDialog : public TPreviewDialog {
 public:
  explicit TAdjustDialog(TAdjustment kind);
  ~TAdjustDialog() override;

  void ScrollBar1Change(TObject* sender);
  void Edit1KeyPress(TObject* sender, char32_t& key);
  void Edit1Change(TObject* sender);
  void ComboBox1Change(TObject* sender);
  void RefreshPreview() override { ScrollBar1Change(nullptr); }
  // The keys OK writes into the tool result file.
  std::vector<std::pair<std::string, std::string>> ResultValues() const;

  TAdjustment Kind;
  std::vector<std::unique_ptr<TScrollBar>> ScrollBars;
  std::vector<std::unique_ptr<TEdit>> Edits;
  std::vector<std::unique_ptr<TLabel>> Labels;
  std::unique_ptr<TComboBox> ComboBox1;
  TButton BitBtn1, BitBtn2;
};

// The export body shared by the five dialogs: 0 on OK, 1 otherwise.
Integer RunAdjustment(TAdjustment kind, const std::string& toolImage);
