/*
 * Gives typed access to one settings file and holds the table of known keys with their defaults
 * and bounds. The plain read and write functions open the file on each call and keep file errors
 * from their callers: a read returns the default and a write is logged. The functions that take
 * just a key name go through the table, pick the default of the viewer or the library, and bound
 * the value unless that reader takes it as stored. Keys that hold a file's path are encoded on
 * writing as text and decoded by ReadSettingText.
 */
#include "common/Settings.h"

#include "common/PathSetting.h"

#include <QLoggingCategory>
#include <exception>

#include "common/Folders.h"
#include "common/WorkFiles.h"
#include "platform/core/IniFile.h"
#include "platform/core/PathText.h"
#include "platform/core/Text.h"

namespace {
// Decides which defaults ReadSetting(name) uses, so a library has to call SetSettingsModule before
// its first read.
TSettingsModule gModule = TSettingsModule::Viewer;
Q_LOGGING_CATEGORY(lcSettings, "zelkor.settings")

// A write that failed is dropped, but not silently: the reason goes to the log.
void LogFailedWrite(std::string_view key, const char* reason) {
  qCWarning(lcSettings).noquote() << "cannot write"
                                  << QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())) << "to"
                                  << QString::fromStdString(Folders().SettingsFile) << ":" << reason;
}
// Call this from inside a catch block only: it rethrows the exception in flight to learn its
// reason, and without one the bare throw would end the program.
void LogFailedWrite(std::string_view key) {
  try {
    throw;
  } catch (const std::exception& e) {
    LogFailedWrite(key, e.what());
  } catch (...) {
    LogFailedWrite(key, "unknown error");
  }
}
}  // namespace

void SetSettingsModule(TSettingsModule m) { gModule = m; }
TSettingsModule SettingsModule() { return gModule; }

Integer ReadIniInteger(std::string_view section, std::string_view key, Integer def) {
  try {
    return TIniFile(Folders().SettingsFile).ReadInteger(section, key, def);
  } catch (...) {
    return def;
  }
}

// Returns the text as stored, even for a path key, though WriteIniString encodes those. Such a
// value has to pass through PathFromSettingValue, as ReadSettingText does.
std::string ReadIniString(std::string_view section, std::string_view key, std::string_view def) {
  try {
    return TIniFile(Folders().SettingsFile).ReadString(section, key, def);
  } catch (...) {
    return std::string(def);
  }
}

void WriteIniInteger(std::string_view section, std::string_view key, Integer value) {
  try {
    TIniFile(Folders().SettingsFile).WriteInteger(section, key, value);
  } catch (...) {
    LogFailedWrite(key);
  }
}

namespace {
// The rule of a key that holds a file's path: such keys are written and read through PathSettingValue.
constexpr const char kPathRule[] = "a file's path, stored as PathSettingValue";
// The rule belongs to the main section; a key of the same name in another section is written
// unchanged. In the table, DllFileName is the key that has it.
bool IsPathKey(std::string_view section, std::string_view key) {
  if (section != zk::kSection) return false;
  const TSettingKey* k = FindSettingKey(key);
  return k && k->Rule == kPathRule;
}
}  // namespace

// An ordinary path is stored as it is, while one that plain ini text may not carry faithfully
// becomes a file URI: "/a/b.bmp" stays, but with a trailing space it is encoded. A path that
// itself begins with "file:" is encoded too, or reading would take it for a URI.
std::string PathSettingValue(std::string_view path) {
  if (path.empty()) return {};
  // The cast matters where char is signed: bytes of UTF-8 letters would be negative and count as
  // blanks.
  const auto low = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  // The empty path has returned already, so front and back exist. The size test keeps a lone quote
  // mark from being matched with itself.
  bool plain =
      !low(path.front()) && !low(path.back()) && !StartsText("file:", path) &&
      !(path.size() >= 2 && (path.front() == '"' || path.front() == '\'') && path.back() == path.front());
  for (char c : path) plain = plain && static_cast<unsigned char>(c) >= 0x20 && c != 0x7F;
  return plain ? std::string(path) : FileUriOfPath(path);
}

// The inverse of PathSettingValue. A text that begins with "file:" but is no valid URI gives an
// empty path, not the raw text.
std::string PathFromSettingValue(std::string_view value) {
  if (!StartsText("file:", value)) return std::string(value);
  return PathOfFileUri(value).value_or(std::string());
}

void WriteIniString(std::string_view section, std::string_view key, std::string_view value) {
  try {
    TIniFile(Folders().SettingsFile)
        .WriteString(section, key, IsPathKey(section, key) ? PathSettingValue(value) : std::string(value));
  } catch (...) {
    LogFailedWrite(key);
  }
}

// Works on a copy because path values are encoded in place, then hands all pairs over in a single
// WriteStrings call. On failure the log names just the first key, and the caller learns of it from
// false.
bool WriteIniValues(std::string_view section,
                    const std::vector<std::pair<std::string, std::string>>& values) {
  try {
    std::vector<std::pair<std::string, std::string>> stored = values;
    for (auto& [key, value] : stored)
      if (IsPathKey(section, key)) value = PathSettingValue(value);
    TIniFile(Folders().SettingsFile).WriteStrings(section, stored);
    return true;
  } catch (...) {
    LogFailedWrite(values.empty() ? std::string_view("(no key)") : std::string_view(values.front().first));
    return false;
  }
}

namespace {
using T = TSettingType;
using C = TClamp;
// No separate default for the library, so SettingDefault falls back to the common one.
constexpr std::optional<Integer> kSame = std::nullopt;

using R = TSettingReader;

// The values are positional and must follow the field order of TSettingKey. A and B mean different
// things for each clamp kind; ClampSetting shows which.
TSettingKey I(const char* name, Integer def, C clamp = C::None, Integer a = 0, Integer b = 0,
              bool back = false, std::optional<Integer> lib = kSame, const char* rule = "") {
  return {name, T::Integer, def, lib, "", clamp, a, b, back, rule};
}
// A key some readers take as stored.
TSettingKey AsStored(TSettingKey k, unsigned readers, const char* rule) {
  k.AsStoredBy = readers;
  k.Rule = rule;
  return k;
}
TSettingKey S(const char* name, const char* def, const char* rule = "") {
  return {name, T::Text, 0, kSame, def, C::None, 0, 0, false, rule};
}
TSettingKey P(const char* name) { return S(name, "", kPathRule); }

std::vector<TSettingKey> BuildTable() {
  std::vector<TSettingKey> t = {
      // Display and view
      I("CgOnlyMode", 1),
      AsStored(I("CgExtendMode", 1, C::OnlyOne, 0, 0, false, 0), static_cast<unsigned>(R::MenuChecks),
               "the smoothing menu mark is set by 1, cleared by 0 and left by anything else"),
      I("BackGroundColorR", 192, C::Range, 0, 255),
      I("BackGroundColorG", 192, C::Range, 0, 255),
      I("BackGroundColorB", 192, C::Range, 0, 255),
      I("GifStartMode", 1, C::OnlyOne),
      I("DisplayManual", 1, C::OnlyOne),
      I("ZoomBoxSize", 300, C::Special, 0, 0, false, kSame,
        "-1 no cap, 0 half the monitor height, above 0 a cap in pixels; side rounded down to a multiple of "
        "20"),
      I("ZoomBoxPositionDefault", 0),
      I("ZoomBoxCenterLine", 1, C::OnlyOne),
      I("ZoomBoxScale", 5, C::Special, 0, 0, false, kSame, "0 or more as is; -1 -> 0.5; below -1 -> 1.0"),
      I("ZoomBoxShiftKey", 1, C::UnsignedAbove, 2, 1, false, 0),
      // Buttons and panels
      I("BtnMode", 1, C::UnsignedAbove, 1, 1),
      I("BtnPosition", 1, C::UnsignedAbove, 1, 1),
      I("BtnFollowY", 1, C::UnsignedAbove, 1, 1),
      // Bounded: the panels are laid out at this scale, and 50000 % cost a gigabyte of buttons.
      I("BtnZoom", 100, C::Range, 50, 400),
      I("ChangeButton", 2, C::UnsignedAbove, 3, 2),
      I("SystemButton", 2, C::UnsignedAbove, 3, 2),
      I("BtnFileChange", 1, C::OnlyOne),
      I("ScreenShotBtnOff", 1, C::OnlyOne),
      // Keyboard, mouse and wheel
      I("CurSorMode", 4),
      AsStored(I("CtrlSMode", 1, C::UnsignedAbove, 1, 1), static_cast<unsigned>(R::OptionsResult),
               "after the settings dialog any change of the stored value moves the Ctrl+S shortcut"),
      I("CgSelectDefault", 0),
      I("MouseMoveMode", 1, C::UnsignedAbove, 1, 1),
      I("MouseWheelMode", 1, C::UnsignedAbove, 1, 1),
      I("WheelZoomDirection", 0),
      I("MouseWheelClickWait", 2, C::Special, 0, 0, false, kSame,
        "1 -> 3 polls, 3 -> 19 polls, else 8 polls of 30 ms"),
      AsStored(I("WheelRotationLock", 0, C::OnlyOne), static_cast<unsigned>(R::MenuChecks),
               "the wheel lock menu marks follow 0 and 1 and are left by anything else"),
      I("WheelRotationLockAll", 0, C::OnlyOne),
      I("WindowCursorMove", 9, C::Range, 1, 500, true),
      I("WindowCursorMoveShift", 1, C::Range, 1, 500, true),
      I("WindowCursorMoveSide", 40, C::Range, 1, 500, true),
      // Files, saving and lists
      I("FileSortType", 0, C::UnsignedAbove, 1, 0),
      I("FileTurnType", 0, C::UnsignedAbove, 1, 0),
      I("NewFileNameMode", 5, C::Range, 0, 10),
      S("NewFileNameInc3", "image"),
      I("NewFileNameInc3Count", 1, C::Above, 999, 1),
      S("NewFileNameInc5", "img"),
      I("NewFileNameInc5Count", 1, C::Above, 99999, 1),
      I("SaveAsToNewName", 0, C::OnlyOne),
      S("SaveFileExt", ".bmp", "anything but a BMP, JPEG, PNG or GIF extension -> \".bmp\""),
      I("SaveNameJoint", 1, C::OnlyOne),
      I("SaveNameReplace", 1, C::OnlyOne),
      AsStored(I("JpegQuality", 75, C::Range, 1, 100), static_cast<unsigned>(R::Library),
               "the libraries show the stored quality and bound it where they use it"),
      I("GridSpace", 40),
      I("GridNo", 1),
      I("FillRectColorR", 0, C::Range, 0, 255),
      I("FillRectColorG", 0, C::Range, 0, 255),
      I("FillRectColorB", 0, C::Range, 0, 255),
      I("GifCutOverWrite", 1),
      I("UseExplorerThumbnail", 1),
      I("UseExplorerSizesOn", 1),
      I("UseExplorerSize", 200),
      // Slideshow
      I("SlideShowType", 0, C::UnsignedAbove, 8, 0),
  };
  // The clamp works on one key at a time and turns -1 or -2 into 1. The rule across all eight keys
  // is recorded here as text and is not applied by ReadSetting.
  static const char* const kRandom[] = {"SlideShowRandom1a", "SlideShowRandom2a", "SlideShowRandom3a",
                                        "SlideShowRandom4a", "SlideShowRandom5a", "SlideShowRandom6a",
                                        "SlideShowRandom7a", "SlideShowRandom8a"};
  for (const char* k : kRandom)
    t.push_back(I(k, 1, C::MinusOneTwo, 1, 0, false, kSame,
                  "when none of the eight is 1, all are written back as 1"));
  std::vector<TSettingKey> rest = {
      I("SlideShowTime", 7, C::Below, 1, 7),
      I("SlideShow1lapMessage", 0, C::MinusOneTwo, 0),
      I("SlideShowAlwaysStop", 0, C::MinusOneTwo, 0),
      // Library windows
      I("SDPromptWidth", 600, C::Special, 0, 0, false, kSame, "at most the work area less 20, at least 280"),
      I("SDPromptHeight", 400, C::Special, 0, 0, false, kSame, "at most the work area less 40, at least 200"),
      I("FileListWidth", 700),
      I("FileListHeight", 540),
      I("FileListImageSize", 137),
      I("FileListShortFileName", 0),
      // Hand-over keys
      I("MonitorNo", 0),
      I("ZelkorNo", 0),
      P("DllFileName"),
      I("FileChangeOpenType", 0),
      I("ClipboardFileList", 0),
      I("DllSlideShowHistory", 0),
      I("DllSlideShowHistoryW", 0, C::None, 0, 0, false, 1920),
      I("DllSlideShowHistoryH", 0, C::None, 0, 0, false, 1080),
      I("CopyOpen", 0),
      I("CopyOpenLeft", 0),
      I("CopyOpenTop", 0),
      I("CopyOpenOldWidth", 0),
      I("CopyOpenOldHeight", 0),
      I("CopyOpenOldZoomMode", 0),
      I("IconIndex", 0),
  };
  t.insert(t.end(), rest.begin(), rest.end());
  return t;
}
}  // namespace

// Built on first use and never changed afterwards, so the pointers and references handed out by
// FindSettingKey and Require stay valid.
const std::vector<TSettingKey>& SettingKeys() {
  static const std::vector<TSettingKey> table = BuildTable();
  return table;
}

// The match is exact, including letter case. An unknown name gives null, which IsPathKey relies on
// for keys outside the table.
const TSettingKey* FindSettingKey(std::string_view name) {
  for (const auto& k : SettingKeys())
    if (name == k.Name) return &k;
  return nullptr;
}

Integer ClampSetting(const TSettingKey& key, Integer v) {
  switch (key.Clamp) {
    case C::None:
    case C::Special:
      // Special keys come back unbounded; their rule is text in the table, and the code that uses
      // the value has to apply it.
      return v;
    case C::OnlyOne:
      return v == 1 ? 1 : 0;
    case C::UnsignedAbove:
      // The unsigned comparison catches negative values as well. With A = 3 and B = 2, as for
      // ChangeButton, 0 to 3 pass, while 4 and -1 both give 2.
      return static_cast<Cardinal>(v) > static_cast<Cardinal>(key.A) ? key.B : v;
    case C::Range:
      // Values outside go to the nearer bound, not to the default: BtnZoom turns 30 into 50 and
      // 900 into 400.
      return v < key.A ? key.A : (v > key.B ? key.B : v);
    case C::Above:
      // Too large a value restarts at B: NewFileNameInc3Count turns 1000 into 1. Negative values
      // pass through.
      return v > key.A ? key.B : v;
    case C::Below:
      // Too small a value takes B, not the bound: SlideShowTime turns 0 into 7 but keeps 1.
      return v < key.A ? key.B : v;
    case C::MinusOneTwo:
      return (v == -1 || v == -2) ? key.A : v;
  }
  return v;
}

namespace {
// An unknown name is a mistake in the calling code, so it raises, unlike file errors, which the
// ini functions absorb.
const TSettingKey& Require(std::string_view name) {
  const TSettingKey* k = FindSettingKey(name);
  if (!k) throw EInvalidOperation("unknown settings key " + std::string(name));
  return *k;
}
}  // namespace

// CgExtendMode, for example, defaults to 1 in the viewer and 0 in the library. The default is also
// what a read returns when the file cannot be read.
Integer SettingDefault(const TSettingKey& key, TSettingsModule module) {
  return (module == TSettingsModule::Library && key.LibraryDefault) ? *key.LibraryDefault : key.Default;
}

// Only the Viewer and Library readers can follow from the module; code that reads as MenuChecks or
// OptionsResult must use the overload that names its reader.
Integer ReadSetting(std::string_view name) {
  return ReadSetting(name,
                     gModule == TSettingsModule::Library ? TSettingReader::Library : TSettingReader::Viewer);
}

Integer ReadSetting(std::string_view name, TSettingReader reader) {
  const TSettingKey& k = Require(name);
  const TSettingsModule module =
      reader == TSettingReader::Library ? TSettingsModule::Library : TSettingsModule::Viewer;
  const Integer raw = ReadIniInteger(zk::kSection, k.Name, SettingDefault(k, module));
  // This test comes before clamping and writing back. A stored JpegQuality of 150 reaches the
  // Library reader as 150, while the Viewer reader gets 100.
  if (k.AsStoredBy & static_cast<unsigned>(reader)) return raw;
  const Integer v = ClampSetting(k, raw);
  // Reading such a key also writes it, even when the value was in range or missing. A stored
  // WindowCursorMove of 0 returns 1 and puts 1 in the file; if that write fails, the bounded value
  // is still returned.
  if (k.WrittenBack) WriteIniInteger(zk::kSection, k.Name, v);
  return v;
}

// Skips the clamp and the write-back for every key, so the caller must cope with any integer. The
// default follows the module passed in, not the one set for the process.
Integer ReadStoredSetting(std::string_view name, TSettingsModule module) {
  const TSettingKey& k = Require(name);
  return ReadIniInteger(zk::kSection, k.Name, SettingDefault(k, module));
}

// Text has no clamp: the extension rule of SaveFileExt, for instance, is left to the caller. Path
// keys are decoded here, which undoes the encoding of WriteIniString.
std::string ReadSettingText(std::string_view name) {
  const TSettingKey& k = Require(name);
  const std::string value = ReadIniString(zk::kSection, k.Name, k.TextDefault);
  return k.Rule == kPathRule ? PathFromSettingValue(value) : value;
}

// The value is stored without bounding it; bounds apply when it is read. Require runs first, so a
// misspelled name raises and adds no stray key to the file.
void WriteSetting(std::string_view name, Integer value) {
  WriteIniInteger(zk::kSection, Require(name).Name, value);
}
