/* Import plug-ins for Zelkor on Linux: the exports of a "*.spi" ELF shared object.
 *
 * A plug-in exports these functions with C linkage and default visibility:
 *
 *   GetPluginInfo   required: 0 gives the API version ("00IN" for import plug-ins), 1 the plug-in's name,
 *                   2, 4, 6, ... a pattern such as "*.jpg;*.jpeg" and 3, 5, 7, ... its description. The
 *                   text goes zero-terminated into buf; the result is its length, 0 when there is none.
 *   IsSupported     required: non-zero when the plug-in can decode; head points to 2048 bytes of data.
 *   GetPictureInfo  required: fills the picture-info record; 0 on success.
 *   GetPicture      required: 0 on success; *info receives a BITMAPINFO block (40-byte header and colour
 *                   table) and *bits the DIB bits (rows bottom-up, 4-byte aligned).
 *   GetPreview      optional: as GetPicture, a smaller picture.
 *
 * flag 0: buf is a zero-terminated file name and len the offset of the picture in the file.
 * flag 1: buf points to the data in memory and len is its length.
 *
 * Every block handed to the host (the two picture blocks and the text block of the picture-info record)
 * is allocated with malloc; the host frees it with free. Handles and the callback's data are pointer-sized.
 */
#ifndef ZELKOR_SUSIE_PLUGIN_H
#define ZELKOR_SUSIE_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SPI_SUCCESS 0
#define SPI_NOT_IMPLEMENTED (-1)
#define SPI_ABORTED 1
#define SPI_UNKNOWN_FORMAT 2
#define SPI_BROKEN_DATA 3
#define SPI_NO_MEMORY 4
#define SPI_MEMORY_ERROR 5
#define SPI_FILE_READ_ERROR 6
#define SPI_INTERNAL_ERROR 8

#pragma pack(push, 1)
typedef struct SusiePictureInfo {
  int32_t left;
  int32_t top;
  int32_t width;
  int32_t height;
  uint16_t x_density;
  uint16_t y_density;
  int16_t colorDepth;
  void* hInfo; /* a malloc'ed text, or null; freed by the host */
} SusiePictureInfo;
#pragma pack(pop)

/* Called while decoding: 0 to go on, 1 to stop. data is the value the host passed to GetPicture. */
typedef int32_t (*SusieProgressProc)(int32_t num, int32_t denom, intptr_t data);

typedef int32_t (*SusieGetPluginInfo)(int32_t infoNo, char* buf, int32_t bufLen);
typedef int32_t (*SusieIsSupported)(const char* fileName, const void* head);
typedef int32_t (*SusieGetPictureInfo)(const char* buf, int32_t len, uint32_t flag, SusiePictureInfo* info);
typedef int32_t (*SusieGetPicture)(const char* buf, int32_t len, uint32_t flag, void** info, void** bits,
                                   SusieProgressProc progress, intptr_t data);
typedef int32_t (*SusieGetArchiveInfo)(const char* buf, int32_t len, uint32_t flag, void** info);
typedef int32_t (*SusieGetFileInfo)(const char* buf, int32_t len, const char* fileName, uint32_t flag,
                                    void* info);
typedef int32_t (*SusieGetFile)(const char* src, int32_t len, char* dest, uint32_t flag,
                                SusieProgressProc progress, intptr_t data);
typedef int32_t (*SusieConfigurationDlg)(void* parent, int32_t fnc);

#ifdef __cplusplus
}
#endif

#endif
