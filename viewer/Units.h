#pragma once
// The viewer module's unit initialisation: registers the graphic classes with this module's picture
// registry. Explicit and idempotent; runs before the application object is set up.
void InitializeViewerUnits();
