// The display: the window (or full screen) and the software device that
// draws into it, or the device alone with its frames going to a capture sink.
// Owns the window and the device from createDisplay to releaseDisplay;
// sinks handed in stay the caller's. Main thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/d3d9/device.h"
#include "platform/window/window.h"

class SoftDevice;
struct SoftDeviceConfig;

// The quit flag: 0 while the show runs; set once by a close or the end of
// the timeline, never cleared.
extern int32_t gQuit;
// The display window; null until createDisplay made it, and in offscreen runs.
extern Window* gWindow;

// How the devices createDisplay and createOffscreenDisplay make are set up;
// the defaults until called.
void configureDevice(const SoftDeviceConfig& config);
// Opens a 640x480 window (windowed != 0) or the desktop's full screen and a
// software device presenting to it as gDevice, sets the whole-run device
// states and clears. False and `error` on failure.
bool createDisplay(int windowed, int width, int height, int depth, std::string* error);
// The same device with no window: Present hands frames to `sink` (may be null).
void createOffscreenDisplay(FrameSink* sink);
// Handles at most one window event. A close sets gQuit; keys for pause and
// seek are handed back for the caller to act on.
PolledEvent pumpMessages();
void releaseDisplay();

// The device behind gDevice, for reading the back buffer.
SoftDevice* displayDevice();
