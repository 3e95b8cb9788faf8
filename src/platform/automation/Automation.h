#pragma once
// The driver of the headless UI, without any test framework: the demo host and the tests share it.

#include "platform/automation/Actions.h"
#include "platform/automation/Environment.h"
#include "platform/automation/KeyboardLog.h"
#include "platform/automation/TextInput.h"
#include "platform/automation/Time.h"
#include "platform/automation/ViewQuery.h"
