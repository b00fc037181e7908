#pragma once
// The number that names this viewer among the others: the process id. Work files, hand-overs and the
// messages between viewers carry it.

#include "platform/core/Pascal.h"

Integer InstanceNumber();
