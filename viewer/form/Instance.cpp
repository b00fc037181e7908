/*
 * Delivers the operating system's process id, cast to Integer, as instance number.
 */
#include "viewer/form/Instance.h"

#include <unistd.h>

Integer InstanceNumber() { return static_cast<Integer>(::getpid()); }
