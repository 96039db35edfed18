// The race's sound: engines, tyres, crashes and speech.
#pragma once

// Once per race frame after the views, once per replay frame.
void RaceSoundUpdate();
