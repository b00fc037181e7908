/*
 * Builds the texts shown for failures. The file messages put a name into a fixed sentence and
 * append a reason as it stands, which SystemReason can supply from an errno value. ExceptionText
 * turns a caught exception into one string.
 */
#include "platform/core/Exceptions.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/core/SystemReason.h"

namespace msg {
namespace {
std::string WithReason(std::string text, const std::string& reason) {
  return reason.empty() ? text : text + reason;
}
}  // namespace

std::string CannotCreateFile(const std::string& fileName, const std::string& reason) {
  return WithReason("ファイル \"" + fileName + "\" を作成できません。", reason);
}

std::string CannotOpenFile(const std::string& fileName, const std::string& reason) {
  return WithReason("ファイル \"" + fileName + "\" を開けません。", reason);
}

std::string FileReadError(const std::string& fileName, const std::string& reason) {
  // Without a file name the general stream message is used, so that no empty quotes appear.
  if (fileName.empty()) return WithReason(kReadError, reason);
  return WithReason("ファイル \"" + fileName + "\" の読み込みエラーです。", reason);
}

std::string FileWriteError(const std::string& fileName, const std::string& reason) {
  if (fileName.empty()) return WithReason(kWriteError, reason);
  return WithReason("ファイル \"" + fileName + "\" に書き込めません。", reason);
}

// Takes the errno value of the failed call; 0 gives an empty text, for which WithReason adds
// nothing.
std::string SystemReason(int err) {
  switch (err) {
    case 0:
      return {};
    case ENOSPC:
      return "ディスクの空き容量がありません。";
    case EDQUOT:
      return "ディスクの使用量の上限（クォータ）を超えています。";
    case EACCES:
    case EPERM:
      return "アクセス権がありません。";
    case EROFS:
      return "読み取り専用のファイルシステムです。";
    case EIO:
      return "入出力エラーが発生しました。";
    case EFBIG:
      return "ファイルが大きすぎます。";
    case ENOENT:
      return "ファイルまたはフォルダがありません。";
    case ENOTDIR:
      return "フォルダではないものがパスの途中にあります。";
    case EISDIR:
      return "フォルダです。";
    case ENAMETOOLONG:
      return "ファイル名が長すぎます。";
    default:
      break;
  }
  // Anything rarer by its symbolic name, which a search finds.
  const char* name = ::strerrorname_np(err);
  // The name is null for a number the C library does not know, and the number itself is shown
  // then.
  return "システムエラー（" + (name ? std::string(name) : std::to_string(err)) + "）";
}
}  // namespace msg

// Rethrows to recover the type. The handlers go from the special to the general, as bad_alloc
// would otherwise be caught as a std::exception; a null pointer gives an empty text.
std::string ExceptionText(std::exception_ptr e) {
  try {
    if (e) std::rethrow_exception(e);
  } catch (const Exception& ex) {
    return ex.Message();
  } catch (const std::bad_alloc&) {
    return msg::kOutOfMemory;
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "Unknown exception";
  }
  return {};
}
