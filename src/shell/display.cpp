/*
 * Creates and tears down the one display. The unique_ptrs here own the window and the device,
 * while gWindow and gDevice are plain views of them that must be set and cleared together. Both
 * create functions go through prepareDevice, so windowed and offscreen frames start from the same
 * states.
 */
#include "shell/display.h"

#include <memory>

#include "platform/d3d9/soft_device.h"

int32_t gQuit = 0;
Window* gWindow = nullptr;

namespace {

std::unique_ptr<Window> window;
std::unique_ptr<SoftDevice> device;
SoftDeviceConfig deviceConfig;

// Uses the configuration as it stands now; a later configureDevice call affects only the next
// device made.
void prepareDevice(FrameSink* sink) {
  device = std::make_unique<SoftDevice>(deviceConfig);
  device->setFrameSink(sink);
  gDevice = device.get();
  // States that hold for the whole run.
  gDevice->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  // Triangles are drawn whichever way they wind.
  gDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  gDevice->SetRenderState(D3DRS_LIGHTING, 0);
  for (uint32_t stage = 0; stage < 3; ++stage) {
    gDevice->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    gDevice->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    gDevice->SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
  }
  // Depth 1.0 is the far end, so anything nearer passes the first depth test.
  gDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
}

}  // namespace

void configureDevice(const SoftDeviceConfig& config) {
  deviceConfig = config;
}

bool createDisplay(int windowed, int width, int height, int depth, std::string* error) {
  // Frames are always 32 bits a pixel; the window shows them on any desktop.
  (void)depth;
  WindowConfig config;
  config.fullscreen = windowed == 0;
  config.width = width;
  config.height = height;
  window = Window::open(config, error);
  if (!window) return false;
  gWindow = window.get();
  prepareDevice(gWindow);
  return true;
}

void createOffscreenDisplay(FrameSink* sink) {
  prepareDevice(sink);
}

PolledEvent pumpMessages() {
  if (gWindow == nullptr) return {};
  PolledEvent polled = gWindow->pollEvent();
  // The close event is still returned, so the caller sees it as well as gQuit.
  if (polled.event == WindowEvent::kClose) gQuit = 1;
  return polled;
}

void releaseDisplay() {
  // The views go first, then the device, and the window last, since the device presents to it.
  gDevice = nullptr;
  device.reset();
  gWindow = nullptr;
  window.reset();
}

SoftDevice* displayDevice() {
  return device.get();
}
