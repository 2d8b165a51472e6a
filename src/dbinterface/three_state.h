#pragma once
// The overrides of house settings that targets and connectors store (flatten on flat, ignore stop loss and take
// profit, positions only): a negative value follows the house setting, 0 is off, any other value is on.

inline bool three_state_on(int value, bool house_setting) { return value < 0 ? house_setting : value != 0; }
