/*
 * Declares the work behind the exports; each function takes the folders and returns 0 on success.
 */
#pragma once
#include "common/Folders.h"
#include "platform/core/Pascal.h"

namespace tl4standin {
Integer IconLoad(const TZelkorFolders& f);
Integer IconInformation(const TZelkorFolders& f);
Integer FolderSetUpIcon(const TZelkorFolders& f);
Integer GifAnimeSave(const TZelkorFolders& f);
}  // namespace tl4standin
