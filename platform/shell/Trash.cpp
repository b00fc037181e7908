#include "platform/shell/Trash.h"

#include <QFile>
#include <QString>

bool MoveToTrash(const std::string& path) {
  if (path.empty()) return false;
  return QFile::moveToTrash(QString::fromStdString(path));
}

std::vector<std::string> MoveFilesToTrash(const std::vector<std::string>& paths) {
  std::vector<std::string> failed;
  for (const auto& p : paths)
    if (!MoveToTrash(p)) failed.push_back(p);
  return failed;
}
