/*
 * Runs the modal message, save and open boxes on Qt widgets and hands the results back as numeric
 * IDs, byte-string paths and filter indexes that count from 1. Each kind has its own hook slot,
 * and a hook that is set answers in place of the Qt dialog. File names are bytes to the callers
 * but text to Qt, so the save dialog puts a proposed name in escaped and swaps its bytes back in
 * when the user left it alone. Its callback can still change that name while the dialog runs.
 */
#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "platform/core/Files.h"
#include "platform/core/PathText.h"
#include "platform/core/Text.h"
#include "platform/ui/Application.h"

namespace {
TMessageBoxHook& Hook() {
  static TMessageBoxHook h;
  return h;
}
}  // namespace

TMessageBoxHook SetMessageBoxHook(TMessageBoxHook hook) {
  TMessageBoxHook old = Hook();
  Hook() = std::move(hook);
  return old;
}

Integer MessageBox(const std::string& text, const std::string& caption, Cardinal flags) {
  // Nobody is there to answer once the program was asked to stop.
  if (Application()->StopRequested()) return IDCANCEL;
  if (Hook()) return Hook()({text, caption, flags});
  // CR LF goes first: replacing the lone CRs before it would turn one CR LF into two line breaks.
  std::string shown = StringReplaceAll(StringReplaceAll(text, "\r\n", "\n"), "\r", "\n");
  QMessageBox box;
  box.setWindowTitle(ShownText(caption));
  box.setText(ShownText(shown));
  // The icon is a number in bits 4 to 7, not a set of flags: 0x30 is the warning, not error plus
  // question. Flags of 0x24 thus give the question icon here and Yes/No below.
  switch (flags & 0xF0) {
    case MB_ICONERROR:
      box.setIcon(QMessageBox::Critical);
      break;
    case MB_ICONQUESTION:
      box.setIcon(QMessageBox::Question);
      break;
    case MB_ICONWARNING:
      box.setIcon(QMessageBox::Warning);
      break;
    case MB_ICONINFORMATION:
      box.setIcon(QMessageBox::Information);
      break;
  }
  switch (flags & 0xF) {
    case MB_OKCANCEL:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      break;
    case MB_YESNO:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      break;
    default:
      box.setStandardButtons(QMessageBox::Ok);
      break;
  }
  // The e2e harness runs real viewers with nobody at the screen: it names a file that records each box,
  // and the box closes itself.
  if (const char* log = std::getenv("ZK_TEST_MESSAGE_LOG")) {
    if (FILE* f = std::fopen(log, "a")) {
      std::fprintf(f, "%s\t%s\n", caption.c_str(), StringReplaceAll(shown, "\n", "\\n").c_str());
      std::fclose(f);
    }
    // Fires inside exec's event loop; with the box as its context, the call is dropped if the box
    // is gone first.
    QTimer::singleShot(300, &box, [&box] { box.done(QMessageBox::Ok); });
  }
  const int answer = box.exec();
  // The stop can be requested while exec runs its event loop; the button is then ignored.
  if (Application()->StopRequested()) return IDCANCEL;
  switch (answer) {
    case QMessageBox::Cancel:
      return IDCANCEL;
    case QMessageBox::Yes:
      return IDYES;
    case QMessageBox::No:
      return IDNO;
    default:
      return IDOK;
  }
}

namespace {
TSaveDialogHook& SaveHook() {
  static TSaveDialogHook h;
  return h;
}

// "description|pattern|…" as Qt's name filters; a description that shows its pattern already keeps it.
QStringList NameFilters(const std::string& filter) {
  QStringList parts = QString::fromStdString(filter).split('|');
  QStringList out;
  // Parts are taken in pairs; a last description without a pattern is dropped.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString pattern = parts[i + 1].replace(';', ' ');
    out << (parts[i].contains("(" + pattern + ")") ? parts[i] : parts[i] + " (" + pattern + ")");
  }
  return out;
}
}  // namespace

namespace {
// Qt's file list writes sizes and dates in the system's locale (English under C.UTF-8); these columns
// follow the application's locale, Japanese as the interface is.
class TFileColumns : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;
  QVariant data(const QModelIndex& index, int role) const override {
    auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
    // Only the size (1) and the modification date (3) are rewritten; other columns and roles, and
    // a source that is no file system model, pass through.
    if (!files || role != Qt::DisplayRole || (index.column() != 1 && index.column() != 3))
      return QIdentityProxyModel::data(index, role);
    const QFileInfo info = files->fileInfo(mapToSource(index));
    if (index.column() == 1) return info.isDir() ? QString() : QLocale().formattedDataSize(info.size());
    return QLocale().toString(info.lastModified(), QLocale::ShortFormat);
  }
};
}  // namespace

TSaveDialogHook SetSaveDialogHook(TSaveDialogHook hook) {
  TSaveDialogHook old = SaveHook();
  SaveHook() = std::move(hook);
  return old;
}

std::string DialogNameText(std::string_view name) {
  std::string shown;
  for (char c : EscapeInvalidUtf8(name)) {
    // Through unsigned char, since a signed char would put the bytes of multibyte characters below
    // 0x20 and escape them. A tab, 0x09, becomes "\x09".
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b != 0x7F) {
      shown += c;
      continue;
    }
    static const char kHex[] = "0123456789ABCDEF";
    shown += "\\x";
    shown += kHex[b >> 4];
    shown += kHex[b & 15];
  }
  return shown;
}

std::string ChosenDialogPath(const std::string& selected, const std::string& proposedName) {
  // The name is compared in its escaped form, the one the box showed. With the single byte 0x8E
  // proposed, a selected "/d/\x8E" gives "/d/" plus that byte; an edited name is taken as typed.
  if (proposedName.empty() || ExtractFileName(selected) != DialogNameText(proposedName)) return selected;
  return ExtractFilePath(selected) + proposedName;
}

std::string DialogFolder(std::string folder) {
  // Climbs one level per round. Trailing slashes go first, or ExtractFilePath could hand back the
  // same folder and the loop would not end. The result may be empty; Execute then sets no
  // directory.
  while (!folder.empty() && !IsValidUtf8(folder)) {
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    folder = ExtractFilePath(folder);
  }
  return folder;
}

void TSaveDialog::SetFileNameText(const std::string& text) {
  if (auto* d = static_cast<QFileDialog*>(open_)) {
    // Must follow the name box, since ChosenDialogPath compares the two.
    proposed_ = text;
    d->selectFile(QString::fromStdString(DialogNameText(text)));
  } else {
    FileName = text;
  }
}

std::string TSaveDialog::CurrentFileName() const {
  if (auto* d = static_cast<QFileDialog*>(open_)) {
    const QStringList files = d->selectedFiles();
    return files.isEmpty() ? std::string() : ChosenDialogPath(PathFromQString(files.front()), proposed_);
  }
  return FileName;
}

bool TSaveDialog::Execute() {
  if (SaveHook()) return SaveHook()(*this);
  QFileDialog d;
  d.setOption(QFileDialog::DontUseNativeDialog);
  d.setOption(QFileDialog::DontConfirmOverwrite);
  d.setProxyModel(new TFileColumns(&d));
  d.setAcceptMode(QFileDialog::AcceptSave);
  d.setFileMode(QFileDialog::AnyFile);
  if (!Title.empty()) d.setWindowTitle(QString::fromStdString(Title));
  const QStringList filters = NameFilters(Filter);
  d.setNameFilters(filters);
  // An index outside the list leaves Qt's own choice of filter.
  if (FilterIndex >= 1 && FilterIndex <= filters.size()) d.selectNameFilter(filters[FilterIndex - 1]);
  std::string dir = ExtractFilePath(FileName);
  if (dir.empty()) dir = InitialDir;
  dir = DialogFolder(dir);
  if (!dir.empty()) d.setDirectory(PathToQString(dir));
  proposed_ = ExtractFileName(FileName);
  if (!proposed_.empty()) d.selectFile(QString::fromStdString(DialogNameText(proposed_)));
  QObject::connect(&d, &QFileDialog::filterSelected, [this, filters](const QString& f) {
    // Set before the callback, so that it sees the new type. indexOf gives -1 for no match, hence
    // 0.
    FilterIndex = static_cast<Integer>(filters.indexOf(f)) + 1;
    if (OnTypeChange) OnTypeChange(*this);
  });
  // Points at a local, so it is set just around exec and cleared on either outcome before d goes
  // away.
  open_ = &d;
  const bool ok = d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty();
  open_ = nullptr;
  // After a cancel FileName is unchanged, but FilterIndex may already have moved with the user's
  // picks.
  if (!ok) return false;
  FileName = ChosenDialogPath(PathFromQString(d.selectedFiles().front()), proposed_);
  FilterIndex = static_cast<Integer>(filters.indexOf(d.selectedNameFilter())) + 1;
  return true;
}

namespace {
TOpenDialogHook& OpenHook() {
  static TOpenDialogHook h;
  return h;
}

// Qt reads a filter's patterns from its last parentheses, separated by blanks: a description whose
// parentheses list the same patterns with ";" shows them with blanks; any other gets them appended.
QStringList OpenNameFilters(const std::string& filter) {
  QStringList parts = QString::fromStdString(filter).split('|');
  QStringList out;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns = parts[i + 1].split(';', Qt::SkipEmptyParts);
    QString desc = parts[i];
    const qsizetype open = desc.lastIndexOf('('), close = desc.lastIndexOf(')');
    bool shown = false;
    if (open >= 0 && close > open) {
      QStringList listed = desc.mid(open + 1, close - open - 1).split(';', Qt::SkipEmptyParts);
      // Sorted copies make the comparison ignore order while the description keeps its own: "Sound
      // (*.wav;*.mp3)" with the patterns "*.mp3;*.wav" is shown as "Sound (*.wav *.mp3)".
      QStringList a = listed, b = patterns;
      a.sort();
      b.sort();
      if (a == b) {
        desc = desc.left(open + 1) + listed.join(' ') + desc.mid(close);
        shown = true;
      }
    }
    out << (shown ? desc : desc + " (" + patterns.join(' ') + ")");
  }
  return out;
}
}  // namespace

TOpenDialogHook SetOpenDialogHook(TOpenDialogHook hook) {
  TOpenDialogHook old = OpenHook();
  OpenHook() = std::move(hook);
  return old;
}

bool TOpenDialog::Execute() {
  if (OpenHook()) return OpenHook()(*this);
  QFileDialog d;
  d.setOption(QFileDialog::DontUseNativeDialog);
  d.setProxyModel(new TFileColumns(&d));
  d.setAcceptMode(QFileDialog::AcceptOpen);
  d.setFileMode(QFileDialog::ExistingFile);
  if (!Title.empty()) d.setWindowTitle(QString::fromStdString(Title));
  const QStringList filters = OpenNameFilters(Filter);
  d.setNameFilters(filters);
  if (FilterIndex >= 1 && FilterIndex <= filters.size()) d.selectNameFilter(filters[FilterIndex - 1]);
  // FileName only gives the starting folder here; no name is proposed, so the chosen path needs no
  // ChosenDialogPath.
  std::string dir = ExtractFilePath(FileName);
  if (dir.empty()) dir = InitialDir;
  dir = DialogFolder(dir);
  if (!dir.empty()) d.setDirectory(PathToQString(dir));
  const bool ok = d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty();
  if (!ok) return false;
  FileName = PathFromQString(d.selectedFiles().front());
  FilterIndex = static_cast<Integer>(filters.indexOf(d.selectedNameFilter())) + 1;
  return true;
}
