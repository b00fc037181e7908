/*
 * The constructor and destructor are defined here because the unique_ptr members need TBitmap as a
 * complete type.
 */
#include "viewer/commands/CommandState.h"

#include "platform/graphics/Bitmap.h"

TCommandState::TCommandState() = default;
TCommandState::~TCommandState() = default;
