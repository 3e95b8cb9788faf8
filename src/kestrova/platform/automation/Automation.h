#pragma once
// The driver of the headless UI, without any test framework: the demo host and the tests share it.

#include "kestrova/platform/automation/Actions.h"
#include "kestrova/platform/automation/Environment.h"
#include "kestrova/platform/automation/KeyboardLog.h"
#include "kestrova/platform/automation/TextInput.h"
#include "kestrova/platform/automation/Time.h"
#include "kestrova/platform/automation/ViewQuery.h"
