// A test fixture that installs a RecordingDevice as gDevice for one test.
#pragma once

#include <gtest/gtest.h>

#include "platform/d3d9/recording_device.h"

class RecordingDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { gDevice = &device; }
  void TearDown() override { gDevice = nullptr; }

  RecordingDevice device;
};
