#pragma once
// The alarm sound of a spectrum window: the shared controls' sound player,
// created on the first play, looping the wave file with its repeat delay.
#include <memory>

#include "app/display/ratealarm.h"

namespace display {

std::unique_ptr<AlarmSound> makePlayerSound();

} // namespace display
