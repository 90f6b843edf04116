#pragma once

// What the save check decided for the action that asked: go on with it,
// or abandon it and leave the picture as it is (the user cancelled, or the
// save failed).
enum class LeaveDecision { GoOn, Abandon };
