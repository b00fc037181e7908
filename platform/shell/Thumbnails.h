#pragma once
// The desktop's thumbnails: the freedesktop thumbnail cache ($XDG_CACHE_HOME/thumbnails/<size>/<MD5 of
// the file URI>.png, valid while its Thumb::URI and Thumb::MTime match the file) and the icon theme's
// file-type icons. Images come back as pf24bit bitmaps with transparent parts over black, which is what
// blitting the shell's premultiplied thumbnails gave.

#include <map>
#include <string>
#include <vector>

#include "platform/graphics/Bitmap.h"

// The cache's size classes and the largest edge each holds.
enum TThumbnailCacheSize { tcsNormal = 128, tcsLarge = 256, tcsXLarge = 512, tcsXXLarge = 1024 };

// CacheHome() + "/thumbnails/"; empty when there is no cache home.
std::string ThumbnailCacheFolder();

// The file URIs a thumbnailer may have used for an absolute path: GLib's escaping first, then Qt's when it
// differs (Qt keeps ";", "[" and "]").
std::vector<std::string> ThumbnailUris(const std::string& absolutePath);

// The text chunks (tEXt, zTXt, iTXt) before a cached PNG's image data, UTF-8, first of each key kept;
// the walk ends at a chunk longer than the rest of the stream. The thumbnail keys contain "::", which
// Qt's reader cannot hand out before decoding the pixels.
std::map<std::string, std::string> ReadThumbnailTexts(TStream& stream);

// ThumbnailCacheFolder() + "<size name>/<md5 of uri>.png"; empty when there is no cache folder.
std::string ThumbnailCacheFileName(const std::string& uri, TThumbnailCacheSize size);

// The cached thumbnail of that size class, when one is valid for the file (URI equal, modification time
// equal in whole seconds) and no larger than the class allows.
bool LoadCachedThumbnail(const std::string& absolutePath, TThumbnailCacheSize size, TBitmap& out);

// The icon theme's icon for the file's type (its MIME type's icon, then the generic one), at most
// width x height.
bool LoadFileTypeIcon(const std::string& absolutePath, Integer width, Integer height, TBitmap& out);

// Decodes an image file through the image service into a pf24bit bitmap over black; false when nothing
// decodes it or it is not a regular file. maxWidth and maxHeight (when above 0) refuse larger images from
// their header, before any pixel is decoded.
bool LoadImageForThumbnail(const std::string& path, TBitmap& out, Integer maxWidth = 0,
                           Integer maxHeight = 0);
