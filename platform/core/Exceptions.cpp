#include "platform/core/Exceptions.h"

#include <new>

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
  if (fileName.empty()) return WithReason(kReadError, reason);
  return WithReason("ファイル \"" + fileName + "\" の読み込みエラーです。", reason);
}

std::string FileWriteError(const std::string& fileName, const std::string& reason) {
  if (fileName.empty()) return WithReason(kWriteError, reason);
  return WithReason("ファイル \"" + fileName + "\" に書き込めません。", reason);
}
}  // namespace msg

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
