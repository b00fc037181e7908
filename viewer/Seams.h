#pragma once
// Calls into parts of the viewer that are not built yet go through seams declared here, in namespace
// seam, each with the default written beside it: the least its caller needs. The issue that builds the
// real code removes the seam and calls the code directly. None is left.
