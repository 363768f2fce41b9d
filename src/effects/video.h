// video: frames of a video file streamed into one 512x512 texture and drawn
// full screen; the local time picks the frame. Owns the stream, its frame
// reader and the texture from openVideo until closeVideo, which releases all
// three. A file that cannot be opened is silent: gVideoError says why and the
// entry's own texture is drawn instead. One thread.
#pragma once

#include <cstdint>

#include "effects/effects.h"
#include "platform/d3d9/device.h"
#include "platform/video/video.h"

inline constexpr int kVideoTextureSize = 512;

extern VideoStream* gVideoStream;
extern VideoStreamInfo gVideoInfo;
extern VideoFrameReader* gVideoFrames;
extern Texture* gVideoTexture;
// 0 when the video is usable; else the failing call's code, or 1 when the
// frame reader or the texture could not be made.
extern int32_t gVideoError;

// Bytes from one packed source row to the next: 3 * width rounded up to 4.
int32_t videoSourceStride(int32_t width);
// The frame shown at local time t: fmod(t, 1) of the frame count, truncated
// (0 for an infinite or NaN t).
int32_t videoFramePosition(float t, uint32_t frameCount);
